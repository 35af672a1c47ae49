/*
 * TPageControl is a QStackedWidget whose pages are TTabSheets. AddPage creates a page, names it,
 * colours it and appends it. The stack's currentChanged signal is forwarded as ActivePageChanged.
 * TTabSheet holds its background colour in its palette.
 */
#include "widgets/PageControl.h"

#include <QPalette>

TTabSheet::TTabSheet(QWidget* Parent) : QWidget(Parent)
{
    // Without auto-fill, the Window colour that SetColor sets would never be painted behind the
    // page.
    setAutoFillBackground(true);
}

void TTabSheet::SetColor(const QColor& Color)
{
    QPalette Palette = palette();
    Palette.setColor(QPalette::Window, Color);
    setPalette(Palette);
}

QColor TTabSheet::Color() const
{
    return palette().color(QPalette::Window);
}

TPageControl::TPageControl(QWidget* Parent) : QStackedWidget(Parent)
{
    // Fires for every change of the current page, including the first page added to an empty
    // stack.
    connect(this, &QStackedWidget::currentChanged, this, &TPageControl::ActivePageChanged);
}

TTabSheet* TPageControl::AddPage(const QString& ObjectName, const QColor& Color)
{
    auto* Sheet = new TTabSheet(this);
    Sheet->setObjectName(ObjectName);
    Sheet->SetColor(Color);
    addWidget(Sheet);
    return Sheet;
}

TTabSheet* TPageControl::Page(int Index) const
{
    // Gives nullptr for an index outside the pages, and for a page that is not a TTabSheet.
    return qobject_cast<TTabSheet*>(widget(Index));
}

void TPageControl::SetActivePageIndex(int Index)
{
    if (Index >= 0 && Index < count())
        setCurrentIndex(Index);
}
