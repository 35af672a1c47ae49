// The download progress window: its controls, the throttle of the bar, the
// Pause/Resume/Cancel/close sequences driven by real clicks while the Pause
// wait loop runs, and a screenshot of a download in progress.
#include "widgets/AdvProgressBar.h"
#include "widgets/AdvToolButton.h"
#include "widgets/fmProgress.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

void Click(QWidget* Widget)
{
    QTest::mouseClick(Widget, Qt::LeftButton, {}, Widget->rect().center());
}

// Runs Action from the event loop after Ms milliseconds; used to click while
// the Pause wait loop holds the click that started it.
void Later(TProgressForm& Form, int Ms, std::function<void()> Action)
{
    QTimer::singleShot(Ms, &Form, std::move(Action));
}

// Ends a wait loop that the test failed to end, so a fault fails instead of hanging.
void Watchdog(TProgressForm& Form, bool& Fired)
{
    QTimer::singleShot(5000, &Form, [&Form, &Fired] {
        Fired = true;
        Form.btnCancelClick(nullptr);
    });
}

} // namespace

TEST(ProgressForm, ShowsTheDesignedWindow)
{
    TProgressForm Form;
    EXPECT_EQ(Form.windowTitle(), "Corvantis Web Installer");
    EXPECT_EQ(Form.size(), QSize(413, 172));
    EXPECT_TRUE(Form.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(Form.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(Form.Cancelled());
    EXPECT_FALSE(Form.Paused());

    struct Expected {
        const char* Name;
        QRect Place;
        QString Text;
    };
    const std::vector<Expected> Labels = {
        {"lbVersion", {330, 5, 75, 13}, "Version 1.0.0.1"},
        {"lbInstalling", {144, 5, 133, 30}, "Downloading"},
    };
    for (const Expected& E : Labels) {
        auto* Label = Form.findChild<QLabel*>(E.Name);
        ASSERT_NE(Label, nullptr) << E.Name;
        EXPECT_EQ(Label->geometry(), E.Place) << E.Name;
        EXPECT_EQ(Label->text(), E.Text) << E.Name;
    }
    auto* Bar = Form.findChild<TAdvProgressBar*>("pbar");
    ASSERT_NE(Bar, nullptr);
    EXPECT_EQ(Bar->geometry(), QRect(8, 80, 399, 18));
    EXPECT_EQ(Bar->Position(), 50);
    EXPECT_EQ(Bar->Level1Percent(), 70);
    EXPECT_EQ(Bar->Level2Percent(), 90);
    EXPECT_EQ(Bar->LevelColors(2).Color, QColor(0xFF, 0xA9, 0x53));
    auto* Pause = Form.findChild<TAdvToolButton*>("btnPause");
    auto* Cancel = Form.findChild<TAdvToolButton*>("btnCancel");
    ASSERT_NE(Pause, nullptr);
    ASSERT_NE(Cancel, nullptr);
    EXPECT_EQ(Pause->geometry(), QRect(62, 122, 114, 26));
    EXPECT_EQ(Cancel->geometry(), QRect(238, 122, 114, 26));
    EXPECT_EQ(Pause->text(), "Pause");
    EXPECT_EQ(Cancel->text(), "Cancel");

    Form.Prepare("Nova Analyzer", "https://downloads.corvantis.example/exes/nova_setup.exe", 3000);
    EXPECT_EQ(Form.lbDownloading->text(), "Nova Analyzer");
    EXPECT_EQ(Form.lbFilename->x(), 8);
    // The address fits the window: whole when it can, else its middle gives way.
    EXPECT_EQ(Form.lbFilename->toolTip(),
              "https://downloads.corvantis.example/exes/nova_setup.exe");
    EXPECT_LE(Form.lbFilename->geometry().right(), Form.width() - 8);
    EXPECT_TRUE(Form.lbFilename->text().endsWith("/exes/nova_setup.exe"));
    Form.SetFileText("https://h/exes/a.exe");
    EXPECT_EQ(Form.lbFilename->text(), "https://h/exes/a.exe");
    EXPECT_EQ(Bar->Min(), 0);
    EXPECT_EQ(Bar->Max(), 3000);
    EXPECT_EQ(Bar->Position(), 50); // the range changes, the position does not
}

TEST(ProgressForm, ThrottleMovesTheBarAboutFiftyTimes)
{
    struct Move {
        std::uint32_t Count;
        qint64 Position; // of the bar afterwards
    };
    struct Case {
        std::uint32_t Total;
        std::uint32_t Step;
        std::vector<Move> Moves;
    };
    const std::vector<Case> Cases = {
        // From the initial 50: an advance below the step is not drawn, one of
        // exactly the step is, and the last count always is.
        {5000000, 100000, {{80000, 50}, {100050, 100050}, {150000, 100050}, {5000000, 5000000}}},
        {5000000, 100000, {{100049, 50}, {100050, 100050}, {0, 0}}},
        // A count below the bar's position moves it back (the 50 is no count).
        {5000000, 100000, {{30, 30}, {90000, 30}, {100030, 100030}}},
        // Under 50 bytes the step is 0 and every block is drawn.
        {40, 0, {{10, 10}, {40, 40}}},
    };
    for (const Case& C : Cases) {
        TProgressForm Form;
        Form.Prepare("Nova Analyzer", "x", C.Total);
        EXPECT_EQ(Form.Total(), C.Total);
        EXPECT_EQ(Form.Step(), C.Step) << C.Total;
        for (const Move& S : C.Moves) {
            Form.UpdateProgress(S.Count);
            EXPECT_EQ(Form.pbar->Position(), S.Position) << C.Total << " count " << S.Count;
        }
    }
}

TEST(ProgressForm, SetTitleCentresTheTitle)
{
    TProgressForm Form;
    Form.SetTitle("Nova");
    const int ShortLeft = Form.lbDownloading->x();
    Form.SetTitle("Orbit Sets (4, 5, 6 and 10)");
    const int LongLeft = Form.lbDownloading->x();
    EXPECT_LT(LongLeft, ShortLeft);
    EXPECT_EQ(LongLeft, (Form.frameGeometry().width() - Form.lbDownloading->width()) / 2);
    EXPECT_EQ(Form.lbDownloading->width(),
              Form.lbDownloading->fontMetrics().horizontalAdvance("Orbit Sets (4, 5, 6 and 10)"));
}

TEST(ProgressForm, CloseRequests)
{
    // Close box first: the window hides and the download is cancelled.
    {
        TProgressForm Form;
        Form.show();
        EXPECT_TRUE(Form.close());
        EXPECT_FALSE(Form.isVisible());
        EXPECT_TRUE(Form.Cancelled());
    }
    // Cancel, then the close box: the close is refused, still cancelled.
    {
        TProgressForm Form;
        Form.show();
        Click(Form.btnCancel);
        EXPECT_TRUE(Form.Cancelled());
        EXPECT_TRUE(Form.isVisible());
        EXPECT_FALSE(Form.close());
        EXPECT_TRUE(Form.isVisible());
        EXPECT_TRUE(Form.Cancelled());
    }
}

TEST(ProgressForm, PauseTwiceResumesAndAThirdClickPausesAgain)
{
    TProgressForm Form;
    Form.show();
    bool TimedOut = false;
    Watchdog(Form, TimedOut);

    bool PausedDuringWait = false;
    Later(Form, 30, [&] {
        PausedDuringWait = Form.Paused();
        Click(Form.btnPause); // the second click runs ResumeClick
    });
    Click(Form.btnPause); // returns once the wait loop has ended
    EXPECT_TRUE(PausedDuringWait);
    EXPECT_FALSE(Form.Paused());
    EXPECT_FALSE(Form.Cancelled());
    EXPECT_EQ(Form.btnPause->text(), "Pause");

    bool PausedAgain = false;
    Later(Form, 30, [&] {
        PausedAgain = Form.Paused();
        Click(Form.btnPause);
    });
    Click(Form.btnPause);
    EXPECT_TRUE(PausedAgain);
    EXPECT_FALSE(Form.Paused());
    EXPECT_FALSE(TimedOut);
}

TEST(ProgressForm, CancelOrCloseWhilePausedEndsTheWait)
{
    for (const bool ByCloseBox : {false, true}) {
        TProgressForm Form;
        Form.show();
        bool TimedOut = false;
        Watchdog(Form, TimedOut);
        Later(Form, 30, [&] {
            if (ByCloseBox)
                Form.close();
            else
                Click(Form.btnCancel);
        });
        Click(Form.btnPause);
        EXPECT_FALSE(TimedOut);
        EXPECT_TRUE(Form.Cancelled());
        EXPECT_TRUE(Form.Paused()); // the wait ended without a resume
        // The button still resumes: a click now clears the flag at once.
        Click(Form.btnPause);
        EXPECT_FALSE(Form.Paused());
    }
}

TEST(ProgressForm, ShowsBytesAndTimeLeftAndLooksRightMidTransfer)
{
    TProgressForm Form;
    const std::uint32_t Total = 48 * 1024 * 1024;
    Form.Prepare("Orbit Sets (4, 5, 6 and 10)",
                 "https://downloads.corvantis.example/exes/orbit_setup.exe", Total);
    Form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Form.lbProgressInfo->text(), "0 bytes of 48.0 MB");

    QTest::qWait(1100); // an estimate needs a second of transfer behind it
    const std::uint32_t Done = Total / 4 + 1024 * 1024; // about 13 MB
    Form.UpdateProgress(Done);
    EXPECT_EQ(Form.pbar->Position(), Done);
    const QString Info = Form.lbProgressInfo->text();
    EXPECT_TRUE(Info.startsWith("13.0 MB of 48.0 MB, about ")) << Info.toStdString();
    EXPECT_TRUE(Info.endsWith(" s left")) << Info.toStdString();
    // The line fits the window between the bar and the buttons.
    EXPECT_LE(Form.lbProgressInfo->fontMetrics().horizontalAdvance(Info),
              Form.lbProgressInfo->width());
    EXPECT_GE(Form.lbProgressInfo->y(), Form.pbar->geometry().bottom());
    EXPECT_LT(Form.lbProgressInfo->geometry().bottom(), Form.btnPause->y());

    QCoreApplication::processEvents();
    const QString Folder = QStringLiteral(CV_TEST_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(Folder));
    EXPECT_TRUE(Form.grab().save(Folder + "/progress.png"));
}

// While a transfer waits to be tried again, the window says so where the
// sizes stand, fitting the window, and a 64-bit size (past 4 GB) reads right;
// once the wait is over, the sizes come back.
TEST(ProgressForm, SaysWhatHappensDuringAWaitThenShowsTheSizesAgain)
{
    TProgressForm Form;
    const std::uint64_t Total = 5ull * 1024 * 1024 * 1024;
    Form.Prepare("Nova Analyzer", "https://downloads.corvantis.example/exes/nova_setup.exe", Total);
    Form.show();
    Form.UpdateProgress(Total / 2);
    EXPECT_EQ(Form.lbProgressInfo->text(), "2.50 GB of 5.00 GB");

    const QString Waiting = "Connection lost - trying again in 4 s (attempt 2 of 4)";
    Form.SetStatus(Waiting.toStdString());
    EXPECT_EQ(Form.lbProgressInfo->text(), Waiting);
    EXPECT_LE(Form.lbProgressInfo->fontMetrics().horizontalAdvance(Waiting),
              Form.lbProgressInfo->width());
    QCoreApplication::processEvents();
    const QString Folder = QStringLiteral(CV_TEST_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(Folder));
    EXPECT_TRUE(Form.grab().save(Folder + "/progress-retry-wait.png"));

    Form.SetStatus("");
    EXPECT_EQ(Form.lbProgressInfo->text(), "2.50 GB of 5.00 GB");
}
