// The styled widgets: button clicks and handler swaps, levels of the bar,
// pages, clickable labels, and exceptions that leave a handler.
#include "fixtures/BoxAnswerer.h"
#include "platform/Errors.h"
#include "widgets/AdvProgressBar.h"
#include "widgets/AdvToolButton.h"
#include "widgets/ClickLabel.h"
#include "widgets/Colors.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PageControl.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// Every test gets an answerer that records each requested box in Boxes and answers mrOk, so a box
// raised during a test never waits for a user.
class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answerer lives in an optional so it can be created in SetUp and destroyed explicitly
        // in TearDown.
        Answerer.emplace([this](const TBoxRequest& Request) {
            Boxes.push_back(Request);
            return mrOk;
        });
    }
    void TearDown() override { Answerer.reset(); }

    std::vector<TBoxRequest> Boxes;
    std::optional<TBoxAnswerer> Answerer;
};

TEST_F(WidgetsTest, ButtonRunsItsHandlerFromMouseSpaceAndEnter)
{
    TAdvToolButton Button;
    Button.resize(133, 26);
    Button.show();
    std::vector<TAdvToolButton*> Senders;
    Button.OnClick = [&](TAdvToolButton* Sender) { Senders.push_back(Sender); };

    QTest::mouseClick(&Button, Qt::LeftButton);
    QTest::keyClick(&Button, Qt::Key_Space);
    QTest::keyClick(&Button, Qt::Key_Return);
    QTest::qWait(300); // Enter animates the press before it clicks
    QTest::keyClick(&Button, Qt::Key_Enter);
    QTest::qWait(300);

    // Mouse, Space, Return and Enter each ran the handler once, and each time the button passed
    // itself as Sender.
    EXPECT_EQ(Senders, std::vector<TAdvToolButton*>(4, &Button));
    EXPECT_EQ(Button.focusPolicy(), Qt::StrongFocus);
}

// A Pause button turns itself into a Resume button from inside its own
// handler and back; every click runs the handler that was set before it.
TEST_F(WidgetsTest, HandlerSwapsItselfWhileRunning)
{
    TAdvToolButton Button;
    std::vector<std::string> Ran;
    // Pause is declared before Resume because each handler installs the other. Resume captures
    // Pause by reference, so it copies the value Pause holds when Resume runs, which is set by
    // then.
    TAdvToolButton::TClickHandler Pause;
    TAdvToolButton::TClickHandler Resume = [&](TAdvToolButton* Sender) {
        Ran.push_back("resume");
        Sender->OnClick = Pause;
    };
    Pause = [&](TAdvToolButton* Sender) {
        Sender->OnClick = Resume;
        Ran.push_back("pause"); // the running handler outlives its replacement
    };
    Button.OnClick = Pause;

    Button.click();
    Button.click();
    Button.click();

    // The first click runs Pause, which installs Resume. The second runs Resume, which installs
    // Pause, and the third runs Pause again.
    EXPECT_EQ(Ran, (std::vector<std::string>{"pause", "resume", "pause"}));
}

// Two throws from the button and one from the label each become one plain box. Runs equal to 2
// shows the button still works after its first exception.
TEST_F(WidgetsTest, ExceptionLeavingAHandlerIsShownAndTheProgramGoesOn)
{
    TAdvToolButton Button;
    int Runs = 0;
    Button.OnClick = [&](TAdvToolButton*) {
        ++Runs;
        throw EOSError(2, "The system cannot find the file specified.");
    };
    TClickLabel Label;
    // This is the third box, Boxes[2], since the two button clicks come first.
    Label.OnClick = [] { throw std::runtime_error("Caf\xe9 closed"); };

    Button.click();
    Button.click();
    Label.Click();

    EXPECT_EQ(Runs, 2);
    ASSERT_EQ(Boxes.size(), 3u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Plain);
    EXPECT_EQ(Boxes[0].Caption, "Corvantis Web Installer");
    EXPECT_TRUE(Boxes[0].Text.startsWith("System Error.  Code: 2.\r\n"))
        << Boxes[0].Text.toStdString();
    // Messages are ANSI texts: the byte E9 is an e with an acute accent.
    EXPECT_EQ(Boxes[2].Text, QString::fromUtf8("Caf\xc3\xa9 closed"));
}

TEST_F(WidgetsTest, ButtonFillFollowsHoverAndPress)
{
    TAdvToolButton Button;
    const TAdvToolButton::TGradient Normal{clRed, clBlack}, Hot{clMaroon, clRed},
        Down{QColor(0xE9, 0x8C, 0x01), clRed};
    Button.SetGradients(Normal, Hot, Down);
    Button.resize(114, 26);
    Button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Button));

    // Sending Leave first puts the button in its normal state wherever the real mouse happens to
    // be.
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(&Button, &Leave);
    EXPECT_EQ(Button.CurrentGradient().From, Normal.From);
    QEnterEvent Enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&Button, &Enter);
    EXPECT_EQ(Button.CurrentGradient().From, Hot.From);
    QTest::mousePress(&Button, Qt::LeftButton);
    EXPECT_EQ(Button.CurrentGradient().From, Down.From);
    QTest::mouseRelease(&Button, Qt::LeftButton);
    QApplication::sendEvent(&Button, &Leave);
    // After release and leave the fill is back to Normal, here checked through its end colour.
    EXPECT_EQ(Button.CurrentGradient().To, Normal.To);
}

TEST_F(WidgetsTest, ButtonWithActionTriggersItAndMayKeepItsCaption)
{
    QAction Cancel("CANCEL");
    int Triggered = 0;
    QObject::connect(&Cancel, &QAction::triggered, [&] { ++Triggered; });
    TAdvToolButton WithCaption, Done;
    // With the default second argument the button takes the action's text as its caption. With
    // false, as for Done, it keeps its own "DONE".
    WithCaption.SetAction(&Cancel);
    Done.setText("DONE");
    Done.SetAction(&Cancel, false);

    WithCaption.click();
    Done.click();

    EXPECT_EQ(Triggered, 2);
    EXPECT_EQ(WithCaption.text(), "CANCEL");
    EXPECT_EQ(Done.text(), "DONE");
}

TEST_F(WidgetsTest, ProgressBarLevelsFollowThePercentReached)
{
    struct Case {
        qint64 Max, Position;
        int Percent, Level;
    };
    // Percent truncates, so 699 of 1000 gives 69, still level 0. Levels change at 70, 90 and 100
    // percent. 2.9e9 of 4e9 is 72.5, giving 72 and level 1. An empty range gives 0.
    const Case Cases[] = {
        {1000, 0, 0, 0},
        {1000, 699, 69, 0},
        {1000, 700, 70, 1},
        {1000, 899, 89, 1},
        {1000, 900, 90, 2},
        {1000, 999, 99, 2},
        {1000, 1000, 100, 3},
        {1000, 5000, 100, 3}, // clamped into the range
        {1000, -5, 0, 0},
        {4'000'000'000, 2'900'000'000, 72, 1}, // a 32-bit byte count beyond INT_MAX
        {0, 0, 0, 0},                          // empty range
    };
    for (const Case& C : Cases) {
        TAdvProgressBar Bar;
        Bar.SetRange(0, C.Max);
        Bar.SetPosition(C.Position);
        EXPECT_EQ(Bar.Percent(), C.Percent) << C.Max << " " << C.Position;
        EXPECT_EQ(Bar.Level(), C.Level) << C.Max << " " << C.Position;
    }
}

TEST_F(WidgetsTest, ProgressBarRangeChangeKeepsPositionInside)
{
    TAdvProgressBar Bar;
    Bar.SetRange(0, 100);
    Bar.SetPosition(50);
    // Lowering the maximum below the position pulls the position down to 40. Widening the range
    // afterwards leaves it at 40.
    Bar.SetMax(40);
    EXPECT_EQ(Bar.Position(), 40);
    Bar.SetRange(0, 5'000'000);
    EXPECT_EQ(Bar.Position(), 40);
    EXPECT_EQ(Bar.LevelColors(2).Color, QColor(0xFF, 0xA9, 0x53));
    EXPECT_EQ(Bar.LevelColors(2).ColorTo, QColor(0xFF, 0xD3, 0xA8));
}

TEST_F(WidgetsTest, PageControlSwitchesOnlyToExistingPages)
{
    TPageControl Pages;
    TTabSheet* First = Pages.AddPage("tsPage0", clCream);
    Pages.AddPage("tsPage1", clBlue);
    Pages.SetActivePageIndex(1);
    EXPECT_EQ(Pages.ActivePageIndex(), 1);
    // Indices 2 and -1 name no page, so both calls leave page 1 active.
    Pages.SetActivePageIndex(2);
    Pages.SetActivePageIndex(-1);
    EXPECT_EQ(Pages.ActivePageIndex(), 1);
    Pages.SetActivePageIndex(0);
    EXPECT_EQ(Pages.currentWidget(), First);
    EXPECT_EQ(First->Color(), clCream);
}

TEST_F(WidgetsTest, ClickLabelAnswersMouseAndKeys)
{
    TClickLabel Label;
    Label.setText("Click for More Info.");
    Label.adjustSize();
    Label.show();
    int Clicks = 0;
    Label.OnClick = [&] { ++Clicks; };
    QTest::mouseClick(&Label, Qt::LeftButton);
    QTest::keyClick(&Label, Qt::Key_Return);
    QTest::keyClick(&Label, Qt::Key_Space);
    // A letter key is not a click, so only mouse, Return and Space count, giving 3.
    QTest::keyClick(&Label, Qt::Key_A);
    EXPECT_EQ(Clicks, 3);
}

} // namespace
