/*
 * Builds a message box in three layers: a white content frame holding the icon, the optional
 * instruction and the message; a grey footer holding the buttons; and an outer layout that fixes
 * the dialog to its content's size. Every way of closing the box ends in Answer(), and exec()
 * returns the value Answer stored. Esc and the close box go through reject(), which gives
 * FEscapeAnswer.
 */
#include "widgets/TaskDialog.h"

#include "widgets/Fonts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Makes every line end a single LF and drops trailing line breaks: "A\r\nB\r\n" becomes "A\nB",
// and a lone CR also becomes LF.
QString NormalLineBreaks(QString Text)
{
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (Text.endsWith(QLatin1Char('\n')))
        Text.chop(1);
    return Text;
}

QLabel* IconLabel(QStyle::StandardPixmap Which, QWidget* Parent)
{
    auto* Icon = new QLabel(Parent);
    Icon->setObjectName("lbIcon");
    // A 32-pixel icon in a 40-pixel column, aligned to the top so it stays beside the first text
    // line.
    Icon->setPixmap(Parent->style()->standardIcon(Which).pixmap(32, 32));
    Icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    Icon->setFixedWidth(40);
    return Icon;
}

} // namespace

TTaskDialog::TTaskDialog(const TBoxRequest& Request, QWidget* Parent)
    : QDialog(Parent), FRequest(Request)
{
    const bool Task = Request.Kind == TBoxKind::TaskWarning || Request.Kind == TBoxKind::TaskInfo;
    // For the task kinds, the Caption is shown as the main instruction instead of the title, so
    // the window title is the application title.
    setWindowTitle(Task ? ApplicationTitle() : Request.Caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(true);
    setFont(MakeFont(TFontFace::SegoeUI, 13));

    auto* Content = new QFrame(this);
    Content->setObjectName("pnContent");
    Content->setAutoFillBackground(true);
    QPalette White = Content->palette();
    White.setColor(QPalette::Window, Qt::white);
    Content->setPalette(White);

    auto* Row = new QHBoxLayout(Content);
    Row->setContentsMargins(14, 14, 18, 16);
    Row->setSpacing(10);
    switch (Request.Kind) {
    case TBoxKind::Plain:
        break;
    case TBoxKind::Information:
    case TBoxKind::TaskInfo:
        Row->addWidget(IconLabel(QStyle::SP_MessageBoxInformation, this));
        break;
    case TBoxKind::TaskWarning:
        Row->addWidget(IconLabel(QStyle::SP_MessageBoxWarning, this));
        break;
    }

    auto* Texts = new QVBoxLayout;
    Texts->setSpacing(8);
    // The large blue instruction appears only for TaskWarning, and only when its caption is not
    // empty.
    if (Request.Kind == TBoxKind::TaskWarning && !Request.Caption.isEmpty()) {
        auto* Instruction = new QLabel(Request.Caption, Content);
        Instruction->setObjectName("lbInstruction");
        Instruction->setFont(MakeFont(TFontFace::SegoeUI, 18));
        Instruction->setStyleSheet("color: #003399;");
        Texts->addWidget(Instruction);
    }
    auto* Message = new QLabel(NormalLineBreaks(Request.Text), Content);
    Message->setObjectName("lbMessage");
    Message->setTextFormat(Qt::PlainText);
    Message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Lines are kept as the caller broke them unless one is wider than a
    // comfortable box; then it wraps.
    const int Widest = Message->fontMetrics().size(0, Message->text()).width();
    // size(0, text) measures the widest line of the multi-line text. For example, a 700-pixel line
    // turns wrapping on and the box stays 520 pixels wide. A 100-pixel text is widened to the
    // 180-pixel minimum.
    Message->setWordWrap(Widest > 520);
    Message->setMinimumWidth(std::min(std::max(Widest, 180), 520));
    Texts->addWidget(Message);
    Texts->addStretch();
    Row->addLayout(Texts, 1);

    auto* Footer = new QFrame(this);
    Footer->setObjectName("pnFooter");
    Footer->setFrameShape(QFrame::NoFrame);
    Footer->setStyleSheet("#pnFooter { background: #F0F0F0; border-top: 1px solid #DFDFDF; }");
    auto* Buttons = new QHBoxLayout(Footer);
    Buttons->setContentsMargins(12, 10, 12, 10);
    Buttons->addStretch();
    auto AddButton = [&](const QString& Caption, const char* Name, int Result) {
        auto* Button = new QPushButton(Caption, Footer);
        Button->setObjectName(Name);
        Button->setMinimumWidth(75);
        // The button's Result is captured by value, and the dialog is the connection's context, so
        // a click always ends the box with that button's answer.
        connect(Button, &QPushButton::clicked, this, [this, Result] { Answer(Result); });
        Buttons->addWidget(Button);
        return Button;
    };
    // Any set other than bbYesCancel gets the single OK button.
    if (Request.Buttons == bbYesCancel) {
        AddButton(QStringLiteral("YES"), "btnYes", mrYes);
        QPushButton* Cancel = AddButton(QStringLiteral("CANCEL"), "btnCancel", mrCancel);
        // CANCEL is the default button and has the focus, so Enter gives mrCancel; FEscapeAnswer
        // makes Esc and the close box give mrCancel too.
        Cancel->setDefault(true);
        Cancel->setFocus();
        FEscapeAnswer = mrCancel;
    } else {
        QPushButton* Ok = AddButton(QStringLiteral("OK"), "btnOK", mrOk);
        Ok->setDefault(true);
        Ok->setFocus();
        FEscapeAnswer = mrOk;
    }

    auto* Outer = new QVBoxLayout(this);
    Outer->setContentsMargins(0, 0, 0, 0);
    Outer->setSpacing(0);
    Outer->addWidget(Content, 1);
    Outer->addWidget(Footer);
    // The dialog takes its layout's size and cannot be resized, which fits the fixed-size window
    // flag.
    Outer->setSizeConstraint(QLayout::SetFixedSize);
}

void TTaskDialog::Answer(int Result)
{
    FAnswer = Result;
    // FAnswer is what exec() returns; done() only ends the modal loop.
    done(Result);
}

void TTaskDialog::reject()
{
    // The path taken by Esc and the close box.
    Answer(FEscapeAnswer);
}

int TTaskDialog::exec()
{
    // Preset so that a box closed by any path that skips Answer still returns the escape answer
    // rather than 0.
    FAnswer = FEscapeAnswer;
    QDialog::exec();
    return FAnswer;
}
