// The message boxes as the user sees them: titles, icons, buttons, answers,
// and Esc.
#include "fixtures/BoxAnswerer.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Collects what one box showed, so a case can compare it field by field with its expected SeenBox.
// Instruction and Message stay empty when the box has no label of that name, and HasIcon is false
// when it has no "lbIcon" label.
struct SeenBox {
    QString Title;
    QString Instruction; // empty when the box has none
    QString Message;
    bool HasIcon = false;
    QStringList Buttons;
};

// Runs Show while a timer inspects the box that comes up and then acts on it.
int WithBox(const std::function<int()>& Show, SeenBox& Seen,
            const std::function<void(QWidget*)>& Act)
{
    // The zero-delay timer can only fire once Show has opened its modal box and that box runs its
    // own event loop. So the lambda runs while WithBox's frame is still alive, which is why it can
    // capture Seen and Act by reference.
    QTimer::singleShot(0, [&] {
        QWidget* Box = QApplication::activeModalWidget();
        // With no modal widget up, nothing is read and Act is not called, so Seen keeps its
        // defaults.
        if (Box == nullptr)
            return;
        Seen.Title = Box->windowTitle();
        if (auto* Instruction = Box->findChild<QLabel*>("lbInstruction"))
            Seen.Instruction = Instruction->text();
        if (auto* Message = Box->findChild<QLabel*>("lbMessage"))
            Seen.Message = Message->text();
        Seen.HasIcon = Box->findChild<QLabel*>("lbIcon") != nullptr;
        // Button texts are appended in findChildren order, so the expected lists also fix the
        // order, as in {"YES", "CANCEL"}.
        for (QPushButton* Button : Box->findChildren<QPushButton*>())
            Seen.Buttons << Button->text();
        Act(Box);
    });
    return Show();
}

void Press(QWidget* Box, const char* Name)
{
    QTest::mouseClick(Box->findChild<QPushButton*>(Name), Qt::LeftButton);
}

TEST(MessageBoxes, EachKindShowsItsTitleIconAndButtons)
{
    struct Case {
        std::function<int()> Show;
        const char* Press;
        int Answer;
        SeenBox Expected;
    };
    // Each case pairs a box kind with the button pressed and the answer that press returns. The
    // warning with "Install \r\nanyway?\r\n" is expected to show "Install \nanyway?": the CR LF
    // becomes LF and the trailing line end is dropped.
    const Case Cases[] = {
        {[] { return ShowPlainBox("download failed."); },
         "btnOK",
         mrOk,
         {"Corvantis Web Installer", "", "download failed.", false, {"OK"}}},
        {[] { return ShowInformationBox("No file: x."); },
         "btnOK",
         mrOk,
         {"Corvantis Web Installer", "", "No file: x.", true, {"OK"}}},
        {[] { return ShowTaskWarning("Install \r\nanyway?\r\n", bbYesCancel); },
         "btnYes",
         mrYes,
         {"Corvantis Web Installer", "Warning", "Install \nanyway?", true, {"YES", "CANCEL"}}},
        {[] { return ShowTaskWarning("Install anyway?", bbYesCancel); },
         "btnCancel",
         mrCancel,
         {"Corvantis Web Installer", "Warning", "Install anyway?", true, {"YES", "CANCEL"}}},
        {[] { return ShowTaskWarning("Not found.", bbOk); },
         "btnOK",
         mrOk,
         {"Corvantis Web Installer", "Warning", "Not found.", true, {"OK"}}},
        {[] { return ShowTaskInfo("Zenith fix was applied."); },
         "btnOK",
         mrOk,
         {"Corvantis Web Installer", "", "Zenith fix was applied.", true, {"OK"}}},
    };
    // Counts boxes across the cases, so the pictures are numbered message-box-1.png to
    // message-box-6.png in case order.
    int Shot = 0;
    for (const Case& C : Cases) {
        SeenBox Seen;
        const int Answer = WithBox(C.Show, Seen, [&](QWidget* Box) {
            // Pictures of the boxes for review, not compared.
            const QString Folder = QStringLiteral(CV_TEST_BINARY_DIR) + "/screenshots";
            QDir().mkpath(Folder);
            Box->grab().save(Folder + QString("/message-box-%1.png").arg(++Shot));
            // The picture is taken before the press, while the box is still open.
            Press(Box, C.Press);
        });
        EXPECT_EQ(Answer, C.Answer) << C.Expected.Message.toStdString();
        EXPECT_EQ(Seen.Title, C.Expected.Title);
        EXPECT_EQ(Seen.Instruction, C.Expected.Instruction);
        EXPECT_EQ(Seen.Message, C.Expected.Message);
        EXPECT_EQ(Seen.HasIcon, C.Expected.HasIcon) << C.Expected.Message.toStdString();
        EXPECT_EQ(Seen.Buttons, C.Expected.Buttons);
    }
}

// A box offering CANCEL answers mrCancel to Esc. An OK-only box, whether warning or plain, answers
// mrOk.
TEST(MessageBoxes, EscAnswersCancelWhereThereIsOneElseOk)
{
    // Seen is only needed by WithBox's signature here; none of its fields are checked.
    SeenBox Seen;
    auto Esc = [](QWidget* Box) { QTest::keyClick(Box, Qt::Key_Escape); };
    EXPECT_EQ(WithBox([] { return ShowTaskWarning("x", bbYesCancel); }, Seen, Esc), mrCancel);
    EXPECT_EQ(WithBox([] { return ShowTaskWarning("x", bbOk); }, Seen, Esc), mrOk);
    EXPECT_EQ(WithBox([] { return ShowPlainBox("x"); }, Seen, Esc), mrOk);
}

// What a box was asked to show stays readable from the box itself, line ends
// as given: the test answerer hands exactly that to the tests.
TEST(MessageBoxes, BoxKeepsWhatItWasAskedToShow)
{
    std::vector<TBoxRequest> Seen;
    {
        TBoxAnswerer Answerer([&](const TBoxRequest& Request) {
            Seen.push_back(Request);
            return mrCancel;
        });
        // The answerer returns mrCancel for both requests. The information box has no CANCEL, so
        // its answer comes back as mrOk.
        EXPECT_EQ(ShowTaskWarning("Sure?\r\nReally?", bbYesCancel), mrCancel);
        EXPECT_EQ(ShowInformationBox("Info"), mrOk) << "a box without CANCEL closes as Esc does";
    }

    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].Kind, TBoxKind::TaskWarning);
    // For a task warning the recorded caption is the instruction "Warning", not the window title
    // that the information request below carries.
    EXPECT_EQ(Seen[0].Caption, "Warning");
    // The request keeps the text's CR LF as passed, unlike the label the box displays.
    EXPECT_EQ(Seen[0].Text, "Sure?\r\nReally?");
    EXPECT_EQ(Seen[0].Buttons, bbYesCancel);
    EXPECT_EQ(Seen[1].Kind, TBoxKind::Information);
    EXPECT_EQ(Seen[1].Caption, "Corvantis Web Installer");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
