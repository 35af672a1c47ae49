// TFindDialog: the small, modeless find (and replace) dialog of the text
// viewer. It asks its owner to search through OnFindNext; in a read-only
// memo its replace buttons stay disabled.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QDialog>
#include <QTextDocument>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFindDialog(QWidget* Owner);

    // Shows the find form (Replace false) or the replace form.
    void Open(bool Replace, const QString& Initial);

    QString FindText() const;
    QTextDocument::FindFlags Flags() const;
    void SetReplaceAllowed(bool Allowed);

    // Runs when "Find Next" is pressed.
    std::function<void()> OnFindNext;

    QLineEdit* edFind = nullptr;
    QLineEdit* edReplace = nullptr;
    QCheckBox* cbMatchCase = nullptr;
    QCheckBox* cbWholeWord = nullptr;
    QRadioButton* rbUp = nullptr;
    QRadioButton* rbDown = nullptr;
    QPushButton* btnFindNext = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnReplaceAll = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void UpdateButtons();

    QWidget* FReplaceRow = nullptr;
    QWidget* FDirectionBox = nullptr;
    bool FReplaceAllowed = false;
    // The form last opened let the user choose the direction (the replace
    // form searches down only).
    bool FDirectionOffered = true;
};
