// One copy per program file: the name and key rules, the lock and the raise
// request within one process, and the built program started twice.
#include "app/SingleInstance.h"
#include "fixtures/FakePrefix.h"
#include "support/QelUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(SingleInstance, KeysAreSafeBoundedAndFollowTheName)
{
    EXPECT_EQ(TSingleInstance::KeyFor("c~_setup-files_cvsetup.exe"),
              "cvsetup-c~_setup-files_cvsetup.exe");
    const std::string Long = "z~_home_someone_" + std::string(120, 'x') + "_cvsetup";
    const QString LongKey = TSingleInstance::KeyFor(Long);
    EXPECT_EQ(LongKey.size(), 41);
    EXPECT_TRUE(LongKey.endsWith("_cvsetup"));
    EXPECT_EQ(LongKey, TSingleInstance::KeyFor(Long));
    EXPECT_NE(LongKey, TSingleInstance::KeyFor(Long + "2"));
    EXPECT_EQ(TSingleInstance::KeyFor("c~_a_cvsetup", 20), "cvsetup-c~_a_cvsetup");
    EXPECT_EQ(TSingleInstance::KeyFor("c~_ab_cvsetup", 20).size(), 8 + 16 + 1 + 13);
    const QString Odd = TSingleInstance::KeyFor("z~_tmp/x_caf\xe9");
    EXPECT_FALSE(Odd.contains('/'));
    EXPECT_NE(Odd, TSingleInstance::KeyFor("z~_tmp_x_caf\xe9"));
}

TEST(SingleInstance, SecondHolderOfTheNameRaisesTheFirstWindow)
{
    const std::string Name = SafeObjectName("Z:\\Tmp\\Test Folder\\CVSETUP");
    TSingleInstance First(Name);
    ASSERT_TRUE(First.Acquire());
    QWidget Window;
    Window.showMinimized();
    First.SetMainWindow(&Window);
    QSignalSpy Raised(&First, &TSingleInstance::RaiseRequested);

    // The same path in other letter case is the same instance.
    TSingleInstance Second(SafeObjectName("z:\\tmp\\test folder\\cvsetup"));
    EXPECT_FALSE(Second.Acquire());
    EXPECT_TRUE(Second.AskFirstToRaise());
    QTRY_COMPARE(Raised.count(), 1);
    EXPECT_FALSE(Window.isMinimized());
    EXPECT_TRUE(Window.isVisible());

    // Another folder is another instance.
    TSingleInstance Other(SafeObjectName("z:\\tmp\\other\\cvsetup"));
    EXPECT_TRUE(Other.Acquire());

    // Once the first copy ends, the name is free again.
    First.Release();
    TSingleInstance Third(Name);
    EXPECT_TRUE(Third.Acquire());
}

// The built program, started from copies in a temporary folder.
class InstallerProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Runtime.isValid());
        QFile::setPermissions(Runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A copy of the program at Folder (relative to the temporary folder).
    QString CopyTo(const QString& Folder)
    {
        const QString Dir = Programs.path() + "/" + Folder;
        QDir().mkpath(Dir);
        const QString Path = Dir + "/cvsetup";
        QFile::copy(CVSETUP_PROGRAM, Path);
        QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return Path;
    }

    std::unique_ptr<QProcess> Start(const QString& Program)
    {
        auto Process = std::make_unique<QProcess>();
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert("QT_QPA_PLATFORM", "offscreen");
        Env.insert("QT_LOGGING_RULES", "cvsetup.instance.debug=true");
        Env.insert("XDG_RUNTIME_DIR", Runtime.path());
        Env.insert("WINEPREFIX", QString::fromStdString(Prefix.Root()));
        Process->setProcessEnvironment(Env);
        Process->setProcessChannelMode(QProcess::SeparateChannels);
        Process->start(Program, {});
        Process->waitForStarted(10000);
        return Process;
    }

    // Waits until the process has written Text to its error output.
    static bool WaitForLog(QProcess& Process, QByteArray& Log, const QByteArray& Text,
                           int TimeoutMs = 60000)
    {
        QElapsedTimer Clock;
        Clock.start();
        while (!Log.contains(Text) && Clock.elapsed() < TimeoutMs) {
            if (Process.state() == QProcess::NotRunning)
                break;
            Process.waitForReadyRead(100);
            Log += Process.readAllStandardError();
        }
        Log += Process.readAllStandardError();
        return Log.contains(Text);
    }

    static void Stop(QProcess& Process)
    {
        Process.kill();
        Process.waitForFinished(10000);
    }

    TFakePrefix Prefix;
    QTemporaryDir Runtime;
    QTemporaryDir Programs;
};

TEST_F(InstallerProcesses, SecondStartRaisesTheFirstAndEnds)
{
    const QString Program = CopyTo("Setup Files");
    auto First = Start(Program);
    QByteArray FirstLog;
    ASSERT_TRUE(WaitForLog(*First, FirstLog, "listening as")) << FirstLog.toStdString();

    QElapsedTimer Clock;
    Clock.start();
    auto Second = Start(Program);
    ASSERT_TRUE(Second->waitForFinished(15000));
    EXPECT_EQ(Second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Second->exitCode(), 0);
    EXPECT_LT(Clock.elapsed(), 15000);
    EXPECT_TRUE(WaitForLog(*First, FirstLog, "raise request received", 10000))
        << FirstLog.toStdString();
    EXPECT_EQ(First->state(), QProcess::Running);

    // A copy in another folder runs side by side.
    auto Beside = Start(CopyTo("other"));
    QByteArray BesideLog;
    EXPECT_TRUE(WaitForLog(*Beside, BesideLog, "listening as")) << BesideLog.toStdString();
    EXPECT_EQ(Beside->state(), QProcess::Running);
    Stop(*Beside);

    // When the first copy has ended, the next start is a first copy again.
    Stop(*First);
    auto Next = Start(Program);
    QByteArray NextLog;
    EXPECT_TRUE(WaitForLog(*Next, NextLog, "listening as")) << NextLog.toStdString();
    EXPECT_EQ(Next->state(), QProcess::Running);
    Stop(*Next);
}

TEST_F(InstallerProcesses, PathInOtherLetterCaseIsTheSameInstance)
{
    auto First = Start(CopyTo("Setup"));
    QByteArray Log;
    ASSERT_TRUE(WaitForLog(*First, Log, "listening as")) << Log.toStdString();

    auto Second = Start(CopyTo("SETUP"));
    ASSERT_TRUE(Second->waitForFinished(15000));
    EXPECT_EQ(Second->exitCode(), 0);
    EXPECT_TRUE(WaitForLog(*First, Log, "raise request received", 10000)) << Log.toStdString();
    Stop(*First);
}

} // namespace
