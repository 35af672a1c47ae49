/*
 * Builds a modeless find dialog that has two forms, find and replace, and switches between them in
 * Open by hiding either the replace row and its buttons or the direction box. The owner reads
 * FindText and Flags when it searches, and is called through OnFindNext when Find Next is pressed.
 * Which buttons are enabled depends on two things together: whether the find field holds text, and
 * whether SetReplaceAllowed permitted replacing.
 */
#include "app/FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFindDialog::TFindDialog(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("FindDialog");
    // With CustomizeWindowHint, only the title and the close button are shown; there are no
    // minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    // Modeless, so the viewer behind it stays usable while the dialog is open.
    setModal(false);

    auto* Fields = new QGridLayout;
    auto* FindLabel = new QLabel("Fi&nd what:", this);
    edFind = new QLineEdit(this);
    edFind->setObjectName("edFind");
    FindLabel->setBuddy(edFind);
    Fields->addWidget(FindLabel, 0, 0);
    Fields->addWidget(edFind, 0, 1);
    FReplaceRow = new QWidget(this);
    auto* ReplaceLayout = new QHBoxLayout(FReplaceRow);
    ReplaceLayout->setContentsMargins(0, 0, 0, 0);
    auto* ReplaceLabel = new QLabel("Re&place with:", FReplaceRow);
    edReplace = new QLineEdit(FReplaceRow);
    edReplace->setObjectName("edReplace");
    ReplaceLabel->setBuddy(edReplace);
    ReplaceLayout->addWidget(ReplaceLabel);
    ReplaceLayout->addWidget(edReplace, 1);
    Fields->addWidget(FReplaceRow, 1, 0, 1, 2);

    cbMatchCase = new QCheckBox("Match &case", this);
    cbMatchCase->setObjectName("cbMatchCase");
    cbWholeWord = new QCheckBox("Match &whole word only", this);
    cbWholeWord->setObjectName("cbWholeWord");
    auto* Direction = new QGroupBox("Direction", this);
    FDirectionBox = Direction;
    rbUp = new QRadioButton("&Up", Direction);
    rbUp->setObjectName("rbUp");
    rbDown = new QRadioButton("&Down", Direction);
    rbDown->setObjectName("rbDown");
    // The search goes down unless the user picks Up.
    rbDown->setChecked(true);
    auto* DirectionLayout = new QHBoxLayout(Direction);
    DirectionLayout->addWidget(rbUp);
    DirectionLayout->addWidget(rbDown);
    auto* Options = new QVBoxLayout;
    Options->addWidget(cbWholeWord);
    Options->addWidget(cbMatchCase);
    auto* Lower = new QHBoxLayout;
    Lower->addLayout(Options);
    Lower->addWidget(Direction);

    auto* Buttons = new QVBoxLayout;
    btnFindNext = new QPushButton("&Find Next", this);
    btnFindNext->setObjectName("btnFindNext");
    btnFindNext->setDefault(true);
    btnReplace = new QPushButton("&Replace", this);
    btnReplace->setObjectName("btnReplace");
    btnReplaceAll = new QPushButton("Replace &All", this);
    btnReplaceAll->setObjectName("btnReplaceAll");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    Buttons->addWidget(btnFindNext);
    Buttons->addWidget(btnReplace);
    Buttons->addWidget(btnReplaceAll);
    Buttons->addWidget(btnCancel);
    Buttons->addStretch();

    auto* Left = new QVBoxLayout;
    Left->addLayout(Fields);
    Left->addLayout(Lower);
    auto* Outer = new QHBoxLayout(this);
    Outer->addLayout(Left, 1);
    Outer->addLayout(Buttons);

    // Keeps the buttons in step with every edit of the search text.
    connect(edFind, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(btnFindNext, &QPushButton::clicked, this, [this] {
        if (OnFindNext)
            OnFindNext();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
    // The field starts empty, so Find Next starts disabled.
    UpdateButtons();
}

void TFindDialog::Open(bool Replace, const QString& Initial)
{
    setWindowTitle(Replace ? "Replace" : "Find");
    FReplaceRow->setVisible(Replace);
    btnReplace->setVisible(Replace);
    btnReplaceAll->setVisible(Replace);
    FDirectionBox->setVisible(!Replace);
    FDirectionOffered = !Replace;
    // The replace form hides the direction box, so it is forced back to Down.
    if (Replace)
        rbDown->setChecked(true);
    // An empty Initial keeps the text of the last search.
    if (!Initial.isEmpty())
        edFind->setText(Initial);
    // Showing or hiding rows changes the size the dialog needs.
    adjustSize();
    show();
    raise();
    activateWindow();
    edFind->setFocus();
    // Selecting all lets the first keystroke replace the old text.
    edFind->selectAll();
}

QString TFindDialog::FindText() const
{
    return edFind->text();
}

QTextDocument::FindFlags TFindDialog::Flags() const
{
    QTextDocument::FindFlags Result;
    if (cbMatchCase->isChecked())
        Result |= QTextDocument::FindCaseSensitively;
    if (cbWholeWord->isChecked())
        Result |= QTextDocument::FindWholeWords;
    // Asked for by Find Next (F3) after the dialog has closed as well, so the
    // direction comes from the form last opened, not from what is on screen.
    if (FDirectionOffered && rbUp->isChecked())
        Result |= QTextDocument::FindBackward;
    return Result;
}

void TFindDialog::SetReplaceAllowed(bool Allowed)
{
    FReplaceAllowed = Allowed;
    UpdateButtons();
}

void TFindDialog::UpdateButtons()
{
    const bool HasText = !edFind->text().isEmpty();
    btnFindNext->setEnabled(HasText);
    // Replacing needs both search text and permission; in a read-only memo,
    // SetReplaceAllowed(false) keeps both replace buttons disabled.
    btnReplace->setEnabled(HasText && FReplaceAllowed);
    btnReplaceAll->setEnabled(HasText && FReplaceAllowed);
    edReplace->setEnabled(FReplaceAllowed);
}
