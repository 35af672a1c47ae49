// TPageControl: pages stacked in one place with no tabs; the program switches
// pages through ActivePageIndex. TTabSheet is a page with a background colour.
//
//   auto* Pages = new TPageControl(Form);
//   TTabSheet* Welcome = Pages->AddPage("tsPage0", clCream);
//   Pages->SetActivePageIndex(0);
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QColor>
#include <QStackedWidget>

class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(QWidget* Parent = nullptr);
    void SetColor(const QColor& Color);
    QColor Color() const;
};

class TPageControl : public QStackedWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* Parent = nullptr);

    // Appends a page with the given object name and background colour.
    TTabSheet* AddPage(const QString& ObjectName, const QColor& Color);
    TTabSheet* Page(int Index) const;
    int PageCount() const { return count(); }

    int ActivePageIndex() const { return currentIndex(); }
    // An index outside the pages is ignored.
    void SetActivePageIndex(int Index);

signals:
    void ActivePageChanged(int Index);
};
