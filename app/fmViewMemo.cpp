/*
 * Builds and runs a modal viewer that shows text from a string, a file or a program resource in a
 * read-only memo. ShowViewMemo creates the form, InitView loads the text through LoadSource and
 * MemoText, sets the memo's colours and font, and sizes and centres the window; exec then shows
 * it. The constructor lays out the memo, the white button strip and the Esc shortcut, and
 * BuildActions adds the edit and search actions, the context menu and the signals that keep
 * UpdateActions' enabled states current. Searching goes through one find dialog made on first use,
 * and FSearchFromStart tells its next Find Next whether to start at the document's edge.
 */
#include "app/fmViewMemo.h"

#include "app/FindDialog.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "support/Resources.h"
#include "widgets/Colors.h"
#include "widgets/Fonts.h"
#include "widgets/MessageBoxes.h"
#include "widgets/QtAnsi.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextCursor>
#include <algorithm>
#include <memory>

namespace {

// The memo's font: 13 points of character cell (internal leading included),
// that is 17 pixels at 96 dots per inch.
QFont MemoFont()
{
    // Shrinks the pixel size one step at a time until the font's line height fits 17 pixels, never
    // below 8. If the face at 17 px were, say, 19 high, it would try 16, then 15, stopping at the
    // first that is 17 or less.
    constexpr int CellPixels = 17;
    QFont Font = MakeFont(TFontFace::LucidaConsole, CellPixels);
    while (Font.pixelSize() > 8 && QFontMetrics(Font).height() > CellPixels)
        Font.setPixelSize(Font.pixelSize() - 1);
    return Font;
}

// The text as a Windows memo shows it: ANSI bytes up to the first NUL, CR LF
// (or a lone CR) as line breaks.
QString MemoText(const std::string& Ansi)
{
    // When there is no NUL, find gives npos and substr keeps the whole string.
    const std::string Shown = Ansi.substr(0, Ansi.find('\0'));
    QString Text = AnsiToQString(Shown);
    // CR LF is replaced before lone CRs; the other way round, each CR LF would turn into two line
    // breaks. "a\r\nb\rc" becomes "a\nb\nc".
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Text;
}

// Returns the raw ANSI bytes for the source. A text is returned as given and a resource is read by
// name; a file that does not exist gives an empty text, while one that exists but cannot be read
// throws EFOpenError. A Kind outside the three cases also gives an empty text.
std::string LoadSource(TViewMemoSource Kind, const std::string& Source)
{
    switch (Kind) {
    case vmText:
        return Source;
    case vmFile: {
        if (!FileExists(Source))
            return {};
        std::optional<std::string> Content = ReadWholeFile(Source);
        if (!Content)
            throw EFOpenError(Source, SysErrorMessage(ERROR_ACCESS_DENIED));
        return *Content;
    }
    case vmResource:
        return ReadRCData(Source);
    }
    return {};
}

} // namespace

TViewMemoForm::TViewMemoForm(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("ViewMemoForm");
    setWindowTitle("ViewMemoForm");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setModal(true);
    setAutoFillBackground(true);
    QPalette Navy = palette();
    Navy.setColor(QPalette::Window, clNavy);
    setPalette(Navy);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    // Selection stays possible from mouse and keyboard, so Copy and Find work on read-only text.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The memo's own context menu is replaced by PopupMenu1, shown from the
    // customContextMenuRequested handler.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    pnButtons = new QWidget(this);
    pnButtons->setObjectName("pnButtons");
    pnButtons->setAutoFillBackground(true);
    QPalette White = pnButtons->palette();
    White.setColor(QPalette::Window, clWhite);
    pnButtons->setPalette(White);

    BtnOK = new QPushButton("OK", pnButtons);
    BtnOK->setObjectName("BtnOK");
    BtnOK->setGeometry(0, 8, 75, 25);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);

    // The form sees Esc before any of its controls.
    auto* Escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window context, so Esc closes the dialog whichever control has focus.
    Escape->setContext(Qt::WindowShortcut);
    connect(Escape, &QShortcut::activated, this, [this] { FormKeyPress(); });

    BuildActions();
    resize(562, 294);
}

TViewMemoForm::~TViewMemoForm() = default;

void TViewMemoForm::BuildActions()
{
    ActionList1 = new QObject(this);
    ActionList1->setObjectName("ActionList1");
    // Each action is a child of ActionList1 and fires its key from anywhere in the window once
    // added to it.
    auto Make = [this](const char* Name, const QString& Caption, const QKeySequence& Keys,
                       auto Run) {
        auto* Action = new QAction(Caption, ActionList1);
        Action->setObjectName(Name);
        Action->setShortcut(Keys);
        Action->setShortcutContext(Qt::WindowShortcut);
        connect(Action, &QAction::triggered, this, Run);
        return Action;
    };
    // Undo, Cut, Paste and Delete do nothing while the memo is read-only; UpdateActions keeps them
    // disabled then as well.
    EditUndo1 = Make("EditUndo1", "&Undo", QKeySequence("Ctrl+Z"), [this] {
        if (!Memo1->isReadOnly())
            Memo1->undo();
    });
    EditCut1 = Make("EditCut1", "Cu&t", QKeySequence("Ctrl+X"), [this] {
        if (!Memo1->isReadOnly())
            Memo1->cut();
    });
    EditCopy1 = Make("EditCopy1", "&Copy", QKeySequence("Ctrl+C"), [this] { Memo1->copy(); });
    EditPaste1 = Make("EditPaste1", "&Paste", QKeySequence("Ctrl+V"), [this] {
        if (!Memo1->isReadOnly())
            Memo1->paste();
    });
    SearchFindFirst1 = Make("SearchFindFirst1", "F&ind First", QKeySequence("Ctrl+F"),
                            [this] { OpenFind(false, true); });
    SearchFindNext1 =
        Make("SearchFindNext1", "Find &Next", QKeySequence(Qt::Key_F3), [this] { FindNext(); });
    SearchReplace1 =
        Make("SearchReplace1", "&Replace", QKeySequence(), [this] { OpenFind(true, false); });
    EditSelectAll1 = Make("EditSelectAll1", "Select &All", QKeySequence("Ctrl+A"),
                          [this] { Memo1->selectAll(); });
    EditDelete1 = Make("EditDelete1", "&Delete", QKeySequence(Qt::Key_Delete), [this] {
        if (!Memo1->isReadOnly())
            Memo1->textCursor().removeSelectedText();
    });
    // SearchFind1 differs from SearchFindFirst1 only in that its search continues from the
    // selection instead of starting at the edge.
    SearchFind1 =
        Make("SearchFind1", "&Find...", QKeySequence("Ctrl+F"), [this] { OpenFind(false, false); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    for (QAction* Entry : {EditUndo1, EditCut1, EditCopy1, EditPaste1, SearchFindFirst1,
                           SearchFindNext1, SearchReplace1})
        PopupMenu1->addAction(Entry);
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    // For a scroll area the position comes in viewport coordinates, so it is mapped through the
    // viewport to place the menu at the click.
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        UpdateActions();
        PopupMenu1->popup(Memo1->viewport()->mapToGlobal(At));
    });

    // Keys reach the actions from anywhere in the window. "&Find..." shares
    // Ctrl+F with the menu's "Find First"; the menu entry owns the key, so the
    // two never compete for it.
    for (QAction* Entry : {EditUndo1, EditCut1, EditCopy1, EditPaste1, SearchFindFirst1,
                           SearchFindNext1, SearchReplace1, EditSelectAll1, EditDelete1})
        addAction(Entry);
    connect(Memo1, &QPlainTextEdit::selectionChanged, this, [this] { UpdateActions(); });
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { UpdateActions(); });
    // Sets the first states before any text is loaded.
    UpdateActions();
}

void TViewMemoForm::UpdateActions()
{
    // Editing actions need a writable memo; Copy, Cut and Delete need a selection; the search
    // actions and Select All need some text.
    const bool Editable = !Memo1->isReadOnly();
    const bool Selection = Memo1->textCursor().hasSelection();
    const bool HasText = !Memo1->document()->isEmpty();
    EditUndo1->setEnabled(Editable && Memo1->document()->isUndoAvailable());
    EditCut1->setEnabled(Editable && Selection);
    EditCopy1->setEnabled(Selection);
    EditPaste1->setEnabled(Editable && Memo1->canPaste());
    EditDelete1->setEnabled(Editable && Selection);
    EditSelectAll1->setEnabled(HasText);
    SearchFindFirst1->setEnabled(HasText);
    SearchFind1->setEnabled(HasText);
    SearchReplace1->setEnabled(HasText);
    SearchFindNext1->setEnabled(HasText);
}

void TViewMemoForm::InitView(QWidget* Owner, const std::string& Caption, TViewMemoSource Kind,
                             const std::string& Source)
{
    setWindowTitle(AnsiToQString(Caption));
    // Kept with Kind and Owner for later use; the text is loaded just below.
    FSource = Source;
    FKind = Kind;
    FOwner = Owner;

    const std::string Content = LoadSource(Kind, Source);

    QPalette Colors = Memo1->palette();
    Colors.setColor(QPalette::Base, clNavy);
    Colors.setColor(QPalette::Window, clNavy);
    Colors.setColor(QPalette::Text, clWhite);
    Memo1->setPalette(Colors);
    Memo1->setFont(MemoFont());
    Memo1->setPlainText(MemoText(Content));

    const QScreen* Screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 1024 by 768 stands in for the screen size and the window is not
    // moved.
    const QSize ScreenSize = Screen != nullptr ? Screen->geometry().size() : QSize(1024, 768);
    const std::optional<QSize> OwnerSize =
        Owner != nullptr ? std::optional<QSize>(Owner->size()) : std::nullopt;
    resize(ViewSize(OwnerSize, ScreenSize));
    // Lays the children out now; a window that is not yet shown would get its resize event only
    // later.
    FormResize();
    if (Screen != nullptr) {
        const QRect Area = Screen->geometry();
        move(Area.left() + (Area.width() - width()) / 2,
             Area.top() + (Area.height() - height()) / 2);
    }
}

QSize TViewMemoForm::ViewSize(std::optional<QSize> OwnerSize, QSize ScreenSize)
{
    // Owner 627 by 367 on a 1920 by 1080 screen: max(627, 640) = 640 wide, 367 high. Without an
    // owner: 640 by 810.
    if (OwnerSize)
        return {std::max(OwnerSize->width(), ScreenSize.width() / 3), OwnerSize->height()};
    return {ScreenSize.width() / 3, ScreenSize.height() * 3 / 4};
}

void TViewMemoForm::resizeEvent(QResizeEvent* Event)
{
    // Called on every resize so the strip, memo and button follow the window's size.
    QDialog::resizeEvent(Event);
    FormResize();
}

void TViewMemoForm::FormResize()
{
    constexpr int Margin = 10;
    constexpr int PanelHeight = 38;
    // At 562 by 294 the strip is the bottom 38 pixels from y 256, the memo starts at (10, 10) and
    // is 236 high, and OK, 75 wide, sits at x 243.
    pnButtons->setGeometry(0, height() - PanelHeight, width(), PanelHeight);
    Memo1->setGeometry(Margin, Margin, std::max(0, width() - Margin),
                       std::max(0, height() - PanelHeight - 2 * Margin));
    BtnOK->move((pnButtons->width() - BtnOK->width()) / 2, 8);
}

void TViewMemoForm::FormKeyPress()
{
    // Reached only through the Esc shortcut; closing rejects the dialog, which ends exec.
    close();
}

bool TViewMemoForm::Search(const QString& Text, QTextDocument::FindFlags Flags, bool FromEdge)
{
    if (Text.isEmpty())
        return false;
    // Moves the cursor to the start, or to the end for a backward search, so find scans the whole
    // text; otherwise it goes on from the current cursor and selection.
    if (FromEdge) {
        QTextCursor Cursor = Memo1->textCursor();
        Cursor.movePosition(Flags.testFlag(QTextDocument::FindBackward) ? QTextCursor::End
                                                                        : QTextCursor::Start);
        Memo1->setTextCursor(Cursor);
    }
    return Memo1->find(Text, Flags);
}

void TViewMemoForm::OpenFind(bool Replace, bool FromStart)
{
    // The dialog is made once and kept as a child; later calls reuse it with its last search text.
    if (FFindDialog == nullptr) {
        FFindDialog = new TFindDialog(this);
        FFindDialog->OnFindNext = [this] {
            // The flag holds for one search only: after Find First the first Find Next starts at
            // the edge, and every later one goes on from the match just found.
            const bool FromStartNow = FSearchFromStart;
            FSearchFromStart = false;
            if (!Search(FFindDialog->FindText(), FFindDialog->Flags(), FromStartNow))
                ReportNotFound(FFindDialog->FindText());
        };
    }
    FSearchFromStart = FromStart;
    FFindDialog->SetReplaceAllowed(!Memo1->isReadOnly());
    // The selected text is passed as the starting search text.
    FFindDialog->Open(Replace, Memo1->textCursor().selectedText());
}

void TViewMemoForm::FindNext()
{
    // With no dialog yet, or no text to look for, F3 opens the plain Find dialog instead.
    if (FFindDialog == nullptr || FFindDialog->FindText().isEmpty()) {
        OpenFind(false, false);
        return;
    }
    if (!Search(FFindDialog->FindText(), FFindDialog->Flags(), false))
        ReportNotFound(FFindDialog->FindText());
}

void TViewMemoForm::ReportNotFound(const QString& Text)
{
    ShowPlainBox(QStringLiteral("Cannot find \"%1\"").arg(Text));
}

void ShowViewMemo(QWidget* Owner, const std::string& Caption, TViewMemoSource Kind,
                  const std::string& Source)
{
    // The unique_ptr destroys the form after exec returns, and also when InitView throws, so the
    // window is never left behind.
    auto Form = std::make_unique<TViewMemoForm>(Owner);
    Form->InitView(Owner, Caption, Kind, Source);
    Form->exec();
}
