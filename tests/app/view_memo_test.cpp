// The text viewer: its sources, its size rules, closing, the OK button's place
// and the read-only context menu with find.
#include "AppFixture.h"
#include "app/FindDialog.h"
#include "app/fmViewMemo.h"
#include "platform/Errors.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <vector>

namespace {

// Runs each viewer through the AppTest fixture, whose WithModal helper and Boxes list of shown
// messages these tests use; Show bundles the common round of opening, inspecting and closing.
class ViewMemoTest : public AppTest {
protected:
    // Shows the viewer and answers what it held when it came up.
    struct Seen {
        QString Caption;
        QString Text;
        QSize Size;
    };
    // Opens the viewer with the fixed caption "Viewer" and, in the WithModal callback that gets
    // the open window, copies its title, the Memo1 text and its size before clicking BtnOK. That
    // click is how every caller closes the viewer, and the last check of
    // EscClosesFromAnyControlAndOkCloses depends on it.
    Seen Show(QWidget* Owner, TViewMemoSource Kind, const std::string& Source)
    {
        Seen Result;
        WithModal([&] { ShowViewMemo(Owner, "Viewer", Kind, Source); },
                  [&](QWidget* Viewer) {
                      Result.Caption = Viewer->windowTitle();
                      // Memo1 and BtnOK are looked up by object name, so renaming either in the
                      // form makes findChild return null here.
                      Result.Text = Viewer->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
                      Result.Size = Viewer->size();
                      QTest::mouseClick(Viewer->findChild<QPushButton*>("BtnOK"), Qt::LeftButton);
                  });
        return Result;
    }
};

TEST_F(ViewMemoTest, ShowsTextFileAndResourceSources)
{
    // The file holds one byte above 127 and CRLF line ends; the vmFile case expects that byte as a
    // single character and LF line ends, so the viewer reads files in a single-byte encoding, not
    // UTF-8.
    Prefix.WriteFile("c:\\notes\\Readme.txt", "caf\xe9\r\nline 2\r\n");
    struct Case {
        TViewMemoSource Kind;
        std::string Source;
        QString Expected;
    };
    // Covers each source kind: vmText turns CRLF into LF and keeps the empty middle line; vmFile
    // finds the file under a path in other letter case, and a missing file gives an empty memo
    // without throwing; a kind value outside the named ones also gives an empty memo.
    const Case Cases[] = {
        {vmText, "first\r\n\r\nthird", "first\n\nthird"},
        {vmFile, "C:\\NOTES\\readme.txt", QString::fromUtf8("caf\xc3\xa9\nline 2\n")},
        {vmFile, "c:\\notes\\missing.txt", ""},
        // A memo shows the text up to its first NUL: the ZIP archive's
        // signature and version bytes.
        {vmResource, "rctips", QString::fromLatin1("PK\x03\x04\x14", 5)},
        {static_cast<TViewMemoSource>(7), "whatever", ""},
    };
    for (const Case& C : Cases) {
        // Each case opens and closes its own viewer, so nothing carries from one source to the
        // next.
        const Seen Viewer = Show(nullptr, C.Kind, C.Source);
        // The caption is the one passed in, whatever the source.
        EXPECT_EQ(Viewer.Caption, "Viewer");
        EXPECT_EQ(Viewer.Text, C.Expected) << C.Source;
    }
}

// Unlike a missing file, an unknown resource name throws EResNotFound out of ShowViewMemo, and the
// scan below checks that no TViewMemoForm window was left behind.
TEST_F(ViewMemoTest, MissingResourceRaisesAndNothingIsShown)
{
    EXPECT_THROW(ShowViewMemo(nullptr, "x", vmResource, "NOSUCHRES"), EResNotFound);
    QApplication::processEvents();
    for (QWidget* Window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TViewMemoForm*>(Window), nullptr);
}

// Checks TViewMemoForm::ViewSize. With an owner, the width is the larger of the owner's width and
// a third of the screen width, and the height is the owner's. Without one, the viewer is a third
// of the screen wide and three quarters high. For 1366x767 that is 1366/3 = 455 and 767*3/4 = 575
// after integer division.
TEST_F(ViewMemoTest, SizeFollowsOwnerAndScreen)
{
    struct Case {
        std::optional<QSize> Owner;
        QSize Screen, Expected;
    };
    const Case Cases[] = {
        {QSize(627, 367), QSize(1920, 1080), QSize(640, 367)},
        {QSize(800, 500), QSize(1920, 1080), QSize(800, 500)},
        {std::nullopt, QSize(1920, 1080), QSize(640, 810)},
        {std::nullopt, QSize(1366, 767), QSize(455, 575)},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(TViewMemoForm::ViewSize(C.Owner, C.Screen), C.Expected);

    // And on this screen, with and without an owner.
    const QSize Screen = QGuiApplication::primaryScreen()->geometry().size();
    // Only the owner's size matters here; it is never shown.
    QWidget Owner;
    Owner.resize(300, 200);
    // The same rule on the real primary screen, reached through ShowViewMemo rather than ViewSize.
    EXPECT_EQ(Show(&Owner, vmText, "x").Size, QSize(std::max(300, Screen.width() / 3), 200));
    EXPECT_EQ(Show(nullptr, vmText, "x").Size, QSize(Screen.width() / 3, Screen.height() * 3 / 4));
}

// At each width the OK button stays 75x25, 8 pixels down a 38-pixel panel across the bottom,
// centred by integer halving: (562 - 75) / 2 = 243 and (563 - 75) / 2 = 244. Memo1 starts 10
// pixels in from the left and top and ends 10 pixels above the panel, so it is 242 high at a form
// height of 300.
TEST_F(ViewMemoTest, LayoutKeepsMarginsAndCentresOk)
{
    TViewMemoForm Form(nullptr);
    // InitView fills the form without a modal show, so the test can resize and inspect it
    // directly.
    Form.InitView(nullptr, "x", vmText, "text");
    Form.show();
    for (int Width : {562, 563, 640, 901}) {
        Form.resize(Width, 300);
        EXPECT_EQ(Form.BtnOK->geometry(), QRect((Width - 75) / 2, 8, 75, 25)) << Width;
        EXPECT_EQ(Form.pnButtons->geometry(), QRect(0, 300 - 38, Width, 38));
        EXPECT_EQ(Form.Memo1->geometry(), QRect(10, 10, Width - 10, 300 - 38 - 20));
    }
    EXPECT_TRUE(Form.Memo1->isReadOnly());
    // The memo shows white text on a dark blue base.
    EXPECT_EQ(Form.Memo1->palette().color(QPalette::Base), QColor(0, 0, 128));
    EXPECT_EQ(Form.Memo1->palette().color(QPalette::Text), QColor(255, 255, 255));
    // Either the requested font or the font actually resolved may report fixed pitch, since the
    // system can substitute another face.
    EXPECT_TRUE(Form.Memo1->font().fixedPitch() || QFontInfo(Form.Memo1->font()).fixedPitch());
}

// Escape must close the viewer whether focus is on the memo or the button. Closed is read inside
// the callback, right after the key, while the modal call is still running.
TEST_F(ViewMemoTest, EscClosesFromAnyControlAndOkCloses)
{
    for (const char* Control : {"Memo1", "BtnOK"}) {
        bool Closed = false;
        WithModal([&] { ShowViewMemo(nullptr, "x", vmText, "text"); },
                  [&](QWidget* Viewer) {
                      QWidget* Target = Viewer->findChild<QWidget*>(Control);
                      Target->setFocus();
                      QTest::keyClick(Target, Qt::Key_Escape);
                      Closed = !Viewer->isVisible();
                  });
        EXPECT_TRUE(Closed) << Control;
    }
    EXPECT_EQ(Show(nullptr, vmText, "x").Text, "x"); // OK (clicked by Show) closes
}

// The popup menu holds seven entries in a fixed order, and Replace is the only one without a
// shortcut. Select All, Delete and Find are form actions outside that menu.
TEST_F(ViewMemoTest, ContextMenuEntriesWorkOnTheReadOnlyMemo)
{
    TViewMemoForm Form(nullptr);
    Form.InitView(nullptr, "x", vmText, "alpha beta\r\nbeta gamma\r\n");
    // Original is the memo's own text with LF line ends, so later comparisons do not depend on the
    // CRLF input.
    const QString Original = Form.Memo1->toPlainText();

    QStringList Entries, Keys;
    for (QAction* Entry : Form.PopupMenu1->actions()) {
        Entries << Entry->text();
        Keys << Entry->shortcut().toString();
    }
    EXPECT_EQ(Entries, (QStringList{"&Undo", "Cu&t", "&Copy", "&Paste", "F&ind First", "Find &Next",
                                    "&Replace"}));
    EXPECT_EQ(Keys, (QStringList{"Ctrl+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+F", "F3", ""}));
    EXPECT_EQ(Form.EditSelectAll1->text(), "Select &All");
    EXPECT_EQ(Form.EditSelectAll1->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(Form.EditDelete1->text(), "&Delete");
    EXPECT_EQ(Form.EditDelete1->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(Form.SearchFind1->text(), "&Find...");
    EXPECT_EQ(Form.SearchFind1->shortcut(), QKeySequence("Ctrl+F"));

    // Select and copy work; actions that would change the text do nothing.
    Form.EditSelectAll1->trigger();
    // Copy after Select All puts the whole memo text on the clipboard.
    Form.EditCopy1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Original);
    // A known clipboard text means that a Paste which did act would show up in the memo.
    QGuiApplication::clipboard()->setText("pasted");
    for (QAction* Change : {Form.EditCut1, Form.EditPaste1, Form.EditDelete1, Form.EditUndo1}) {
        // The changing actions are disabled, and triggering them anyway leaves the text as it was,
        // as does typing into the focused memo.
        EXPECT_FALSE(Change->isEnabled()) << Change->text().toStdString();
        Change->trigger();
    }
    Form.Memo1->setFocus();
    QTest::keyClicks(Form.Memo1, "typed");
    EXPECT_EQ(Form.Memo1->toPlainText(), Original);

    // Find First searches from the top, Find Next goes on, the end is reported.
    Form.show();
    // Find First opens the form's find dialog in find-only mode, without the Replace button.
    Form.SearchFindFirst1->trigger();
    TFindDialog* Find = Form.FindDialog();
    ASSERT_NE(Find, nullptr);
    EXPECT_FALSE(Find->btnReplace->isVisible());
    Find->edFind->setText("beta");
    Find->btnFindNext->click();
    // "alpha " is six characters, so the first match starts at 6; after the LF at 10 the second
    // starts at 11.
    EXPECT_EQ(Form.Memo1->textCursor().selectionStart(), 6);
    Form.SearchFindNext1->trigger();
    EXPECT_EQ(Form.Memo1->textCursor().selectionStart(), 11);
    EXPECT_TRUE(Boxes.empty());
    // A third search has no match left, so one message box naming the sought text is recorded in
    // Boxes.
    Form.SearchFindNext1->trigger();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "Cannot find \"beta\"");

    // Replace shows the Replace buttons but keeps both disabled, so the read-only text stays
    // unchanged.
    Form.SearchReplace1->trigger();
    EXPECT_TRUE(Find->btnReplace->isVisible());
    EXPECT_FALSE(Find->btnReplace->isEnabled());
    EXPECT_FALSE(Find->btnReplaceAll->isEnabled());
    EXPECT_EQ(Form.Memo1->toPlainText(), Original);
}

// Each case sets its options by clicking them in a dialog opened with Ctrl+F, searches once from
// the dialog, closes it with Cancel and then presses F3, which must reuse the direction, case and
// whole-word choices. For example, down with match case finds "beta" at 0, then skips "Beta" at 9
// and finds 18, since whole words are not asked for.
TEST_F(ViewMemoTest, FindNextKeepsTheDialogsChoicesAfterItCloses)
{
    // Match starts: beta 0, Beta 9, beta 18 and 22 (not whole words), beta 27,
    // Beta 38.
    const std::string Text = "beta one\r\nBeta two\r\nbetabeta\r\nbeta three\r\nBeta four";
    struct Case {
        const char* Name;
        std::vector<const char*> Clicked; // options clicked in the dialog
        QString Sought;
        int First, Next; // found by the dialog's Find Next, then by F3
    };
    const Case Cases[] = {
        {"down", {}, "beta", 0, 9},
        {"up", {"rbUp"}, "beta", 38, 27},
        {"up, match case", {"rbUp", "cbMatchCase"}, "Beta", 38, 9},
        {"down, match case", {"cbMatchCase"}, "beta", 0, 18},
        {"up, whole word, match case", {"rbUp", "cbWholeWord", "cbMatchCase"}, "beta", 27, 0},
        {"down, whole word, match case", {"cbWholeWord", "cbMatchCase"}, "beta", 0, 27},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Boxes is cleared per case, so the final check sees only this case's messages.
        Boxes.clear();
        TViewMemoForm Form(nullptr);
        Form.InitView(nullptr, "x", vmText, Text);
        Form.show();
        // The window is activated and awaited so that the Ctrl+F and F3 key clicks reach the memo
        // and its shortcuts fire.
        Form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
        Form.Memo1->setFocus();
        QTest::keyClick(Form.Memo1, Qt::Key_F, Qt::ControlModifier);
        // The dialog is found as the form's child named FindDialog, the same object that the later
        // check sees stay hidden after F3.
        auto* Find = Form.findChild<TFindDialog*>("FindDialog");
        ASSERT_NE(Find, nullptr);
        ASSERT_TRUE(Find->isVisible());
        for (const char* Option : C.Clicked)
            QTest::mouseClick(Find->findChild<QAbstractButton*>(Option), Qt::LeftButton);
        QTest::keyClicks(Find->findChild<QLineEdit*>("edFind"), C.Sought);
        QTest::mouseClick(Find->findChild<QPushButton*>("btnFindNext"), Qt::LeftButton);
        EXPECT_EQ(Form.Memo1->textCursor().selectionStart(), C.First);

        QTest::mouseClick(Find->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        ASSERT_FALSE(Find->isVisible());
        // F3 goes to the memo after the dialog is hidden, so any match it finds comes from the
        // options the dialog kept.
        QTest::keyClick(Form.Memo1, Qt::Key_F3);
        EXPECT_FALSE(Find->isVisible()); // F3 searched on, it did not reopen the dialog
        EXPECT_EQ(Form.Memo1->textCursor().selectionStart(), C.Next);
        EXPECT_TRUE(Boxes.empty());
    }
}

} // namespace
