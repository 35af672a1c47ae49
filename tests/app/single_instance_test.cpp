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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another user: "nobody" on most systems.
constexpr uid_t OtherUser = 65534;

// lstat describes a link itself rather than its target, so a linked folder shows up as a link. The
// record starts zeroed, so if the call fails every field reads zero.
struct stat LStat(const QString& Path)
{
    struct stat Info {};
    ::lstat(QFile::encodeName(Path).constData(), &Info);
    return Info;
}

// Makes a folder with exactly Mode (whatever the umask); answers its path.
QString MakeFolder(const QString& Path, mode_t Mode)
{
    ::mkdir(QFile::encodeName(Path).constData(), 0700);
    ::chmod(QFile::encodeName(Path).constData(), Mode);
    // mkdir's mode is cut by the umask, hence the chmod; a folder that already exists still gets
    // Mode.
    return Path;
}

// A folder named after the effective uid under the given temporary folder. The log checks below
// expect the program to fall back to this folder for its socket.
QString PrivateTemporaryFolder(const QString& Temp)
{
    return Temp + "/cvsetup-" + QString::number(::geteuid());
}

// Sets an environment variable for one scope.
class TScopedEnv {
public:
    // FHad is kept apart from FOld because qgetenv answers an empty array both for an unset and
    // for an empty variable. The destructor unsets only what was unset before.
    TScopedEnv(const char* Name, const QString& Value)
        : FName(Name), FHad(qEnvironmentVariableIsSet(Name)), FOld(qgetenv(Name))
    {
        qputenv(Name, QFile::encodeName(Value));
    }
    ~TScopedEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    // Held as a pointer, so the name must outlive the object; the tests pass string literals.
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

TEST(SingleInstance, KeysAreSafeBoundedAndFollowTheName)
{
    // A short name comes back whole behind "cvsetup-".
    EXPECT_EQ(TSingleInstance::KeyFor("c~_setup-files_cvsetup.exe"),
              "cvsetup-c~_setup-files_cvsetup.exe");
    // With 120 extra characters, the key is cut to 41 characters and keeps the tail "_cvsetup".
    // The same name always gives the same key, and one added character gives another.
    const std::string Long = "z~_home_someone_" + std::string(120, 'x') + "_cvsetup";
    const QString LongKey = TSingleInstance::KeyFor(Long);
    EXPECT_EQ(LongKey.size(), 41);
    EXPECT_TRUE(LongKey.endsWith("_cvsetup"));
    EXPECT_EQ(LongKey, TSingleInstance::KeyFor(Long));
    EXPECT_NE(LongKey, TSingleInstance::KeyFor(Long + "2"));
    // With a limit of 20, "cvsetup-" (8) plus a 12-character name fits exactly and comes back
    // whole. One more character switches to the longer form, whose size is 8 + 16 + 1 + 13 = 38.
    EXPECT_EQ(TSingleInstance::KeyFor("c~_a_cvsetup", 20), "cvsetup-c~_a_cvsetup");
    EXPECT_EQ(TSingleInstance::KeyFor("c~_ab_cvsetup", 20).size(), 8 + 16 + 1 + 13);
    // A slash never reaches the key, and the key differs from the one for the same name with an
    // underscore in its place, so the slash is not simply swapped for an underscore.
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
    // Records each RaiseRequested that the first copy emits when another copy asks.
    QSignalSpy Raised(&First, &TSingleInstance::RaiseRequested);

    // The same path in other letter case is the same instance.
    TSingleInstance Second(SafeObjectName("z:\\tmp\\test folder\\cvsetup"));
    // The name is held, so Acquire fails; AskFirstToRaise answers true once the request is handed
    // over.
    EXPECT_FALSE(Second.Acquire());
    EXPECT_TRUE(Second.AskFirstToRaise());
    // QTRY_COMPARE runs the event loop so that the first copy's server can take the request. On
    // it, the window leaves its minimized state and stays shown.
    QTRY_COMPARE(Raised.count(), 1);
    EXPECT_FALSE(Window.isMinimized());
    EXPECT_TRUE(Window.isVisible());

    // Another folder is another instance.
    TSingleInstance Other(SafeObjectName("z:\\tmp\\other\\cvsetup"));
    EXPECT_TRUE(Other.Acquire());

    // Once the first copy ends, the name is free again.
    First.Release();
    // Release freed the name, so a new holder of the same name gets it.
    TSingleInstance Third(Name);
    EXPECT_TRUE(Third.Acquire());
}

TEST(SingleInstance, LockOrSocketOfAnotherUserIsNotHonoured)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    QTemporaryDir Runtime(QDir::tempPath() + "/cvr-XXXXXX");
    ASSERT_TRUE(Runtime.isValid());
    // An owner-only folder is fit to be a runtime folder. XDG_RUNTIME_DIR points there for this
    // scope, so the server's socket lands inside it.
    MakeFolder(Runtime.path(), 0700);
    TScopedEnv Env("XDG_RUNTIME_DIR", Runtime.path());
    const std::string Name = SafeObjectName("Z:\\Tmp\\Setup\\CVSETUP");
    TSingleInstance First(Name);
    ASSERT_TRUE(First.Acquire());
    ASSERT_TRUE(First.ServerName().startsWith(Runtime.path() + "/"));
    QSignalSpy Raised(&First, &TSingleInstance::RaiseRequested);

    // Our lock is held, but the socket now belongs to someone else: not asked.
    ASSERT_EQ(::chown(QFile::encodeName(First.ServerName()).constData(), OtherUser, OtherUser), 0);
    TSingleInstance Second(Name);
    EXPECT_FALSE(Second.Acquire());
    EXPECT_FALSE(Second.AskFirstToRaise(1000));
    // The short wait gives any late request time to arrive before the spy is read.
    QTest::qWait(200);
    EXPECT_EQ(Raised.count(), 0);

    // A lock file of someone else's does not stand for a running copy.
    ASSERT_EQ(::chown(QFile::encodeName(First.LockFilePath()).constData(), OtherUser, OtherUser),
              0);
    // A lock file owned by someone else is taken over, and the new lock file belongs to us.
    TSingleInstance Third(Name);
    EXPECT_TRUE(Third.Acquire());
    EXPECT_EQ(LStat(Third.LockFilePath()).st_uid, ::geteuid());
}

// The built program, started from copies in a temporary folder.
class InstallerProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runtime's folder is narrowed to owner-only; the rows below show that a folder others can
        // read is not used.
        ASSERT_TRUE(Runtime.isValid());
        ASSERT_TRUE(Temp.isValid());
        QFile::setPermissions(Runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A copy of the program at Folder (relative to the temporary folder).
    QString CopyTo(const QString& Folder)
    {
        // Each copy lives in its own folder under Programs and is always named cvsetup, so the
        // folder is what tells instances apart.
        const QString Dir = Programs.path() + "/" + Folder;
        QDir().mkpath(Dir);
        const QString Path = Dir + "/cvsetup";
        QFile::copy(CVSETUP_PROGRAM, Path);
        QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return Path;
    }

    // Starts Program (with Arguments) with RuntimePath as its runtime folder
    // (Runtime when empty) and Temp as its temporary folder.
    std::unique_ptr<QProcess> Start(const QString& Program, const QStringList& Arguments = {})
    {
        // Offscreen needs no display. The logging rule turns on the debug lines such as "listening
        // as" on the error output. TMPDIR moves the private fallback folder into Temp, and
        // WINEPREFIX points at the fake prefix.
        auto Process = std::make_unique<QProcess>();
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert("QT_QPA_PLATFORM", "offscreen");
        Env.insert("QT_LOGGING_RULES", "cvsetup.instance.debug=true");
        Env.insert("XDG_RUNTIME_DIR", RuntimePath.isEmpty() ? Runtime.path() : RuntimePath);
        Env.insert("TMPDIR", Temp.path());
        Env.insert("WINEPREFIX", QString::fromStdString(Prefix.Root()));
        Process->setProcessEnvironment(Env);
        // The error output is kept apart, so readAllStandardError reads only the log.
        Process->setProcessChannelMode(QProcess::SeparateChannels);
        Process->start(Program, Arguments);
        Process->waitForStarted(10000);
        return Process;
    }

    // Waits until the process has written Text to its error output.
    static bool WaitForLog(QProcess& Process, QByteArray& Log, const QByteArray& Text,
                           int TimeoutMs = 60000)
    {
        // Log grows across calls, so a later wait still sees earlier text. The wait ends early
        // when the process exits, and a last read catches output written just before it. With a
        // timeout of 0 the loop never runs and only what is already there is read.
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
        // kill gives the copy no chance to clean up; the next start in the first test shows the
        // name is free all the same.
        Process.kill();
        Process.waitForFinished(10000);
    }

    TFakePrefix Prefix;
    // Short names: the sockets' paths must fit within their limit.
    QTemporaryDir Runtime{QDir::tempPath() + "/cvr-XXXXXX"};
    QTemporaryDir Programs;
    QTemporaryDir Temp{QDir::tempPath() + "/cvt-XXXXXX"};
    // Empty means Runtime's own path.
    QString RuntimePath;
};

TEST_F(InstallerProcesses, SecondStartRaisesTheFirstAndEnds)
{
    const QString Program = CopyTo("Setup Files");
    auto First = Start(Program);
    QByteArray FirstLog;
    // The second copy is started only after the first has logged "listening as", so the two never
    // race for the name.
    ASSERT_TRUE(WaitForLog(*First, FirstLog, "listening as")) << FirstLog.toStdString();

    QElapsedTimer Clock;
    Clock.start();
    auto Second = Start(Program);
    // A second copy ends within 15 s with code 0: being second is not an error.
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

    // "Setup" and "SETUP" are two folders on a case-sensitive file system, yet they hold one
    // instance.
    auto Second = Start(CopyTo("SETUP"));
    ASSERT_TRUE(Second->waitForFinished(15000));
    EXPECT_EQ(Second->exitCode(), 0);
    EXPECT_TRUE(WaitForLog(*First, Log, "raise request received", 10000)) << Log.toStdString();
    Stop(*First);
}

// Root's copy holds the name in a "cvsetup-65534" it made in the temporary
// folder and opened to all, with a copy of its lock straight in the temporary
// folder too; the same program started as uid 65534 must still run.
TEST_F(InstallerProcesses, InstanceOfAnotherUserDoesNotStopTheProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the program as another user";
    // setpriv runs the copy under another uid.
    const QString Setpriv = QStandardPaths::findExecutable("setpriv");
    if (Setpriv.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is not installed";

    // What uid 65534 needs is readable to it; the temporary folder is like /tmp.
    const QString Program = CopyTo("shared");
    // 0755 lets uid 65534 pass into the folders and read the copy and the prefix; Temp gets 01777
    // so that any user may make entries in it.
    for (const QString& Path : {Programs.path(), Programs.path() + "/shared", Program,
                                QString::fromStdString(Prefix.Root())})
        ::chmod(QFile::encodeName(Path).constData(), 0755);
    ::chmod(QFile::encodeName(Temp.path()).constData(), 01777);

    // Theirs is exactly the private temporary folder uid 65534 would use, and root's copy is made
    // to treat it as its runtime folder, so root's lock and socket sit where the other copy would
    // look.
    const QString Theirs = MakeFolder(Temp.path() + "/cvsetup-" + QString::number(OtherUser), 0700);
    RuntimePath = Theirs;
    auto RootCopy = Start(Program);
    QByteArray RootLog;
    ASSERT_TRUE(WaitForLog(*RootCopy, RootLog, "listening as")) << RootLog.toStdString();
    const QStringList Files = QDir(Theirs).entryList(QDir::Files | QDir::System);
    // Two files, the lock and the socket; QDir::System is needed to list the socket.
    ASSERT_EQ(Files.size(), 2) << Files.join(' ').toStdString();
    for (const QString& File : Files)
        ::chmod(QFile::encodeName(Theirs + "/" + File).constData(), 0777);
    ::chmod(QFile::encodeName(Theirs).constData(), 0777);
    // The lock's copy also lies straight in Temp.
    const QString Lock = Files.filter(".lock").value(0);
    ASSERT_TRUE(QFile::copy(Theirs + "/" + Lock, Temp.path() + "/" + Lock));

    // --clear-groups drops root's extra groups as well.
    auto Other = Start(Setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", Program});
    QByteArray OtherLog;
    // The other copy logs that it runs unguarded and is still running a second later.
    EXPECT_TRUE(WaitForLog(*Other, OtherLog, "without the single-instance guard"))
        << OtherLog.toStdString();
    EXPECT_FALSE(Other->waitForFinished(1000)) << OtherLog.toStdString();
    Stop(*Other);
    // With a timeout of 0, this only checks what root's copy has already logged.
    EXPECT_FALSE(WaitForLog(*RootCopy, RootLog, "raise request received", 0));
    Stop(*RootCopy);

    const struct stat Folder = LStat(Theirs);
    // The folder is still root's and still 0777, so the other copy neither changed nor replaced
    // it.
    EXPECT_EQ(Folder.st_uid, 0u);
    EXPECT_EQ(Folder.st_mode & 07777, 0777u);
}

// A runtime folder that must not hold the lock, made under Base; answers its path.
struct TUnfitFolder {
    // Names the row in test names and printouts.
    const char* Name;
    std::function<QString(const QString& Base)> Make;
    // Rows that chown a folder run only as root.
    bool NeedsRoot = false;
};

// gtest prints parameters through PrintTo; without it a row, with its std::function, would be
// shown as raw bytes.
void PrintTo(const TUnfitFolder& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

// Gives each instantiated test its row's name; gtest accepts only letters, digits and underscores,
// which every row name here keeps to.
std::string RowName(const ::testing::TestParamInfo<TUnfitFolder>& Row)
{
    return Row.param.Name;
}

class InstanceWithUnfitRuntimeFolder : public InstallerProcesses,
                                       public ::testing::WithParamInterface<TUnfitFolder> {};

TEST_P(InstanceWithUnfitRuntimeFolder, UsesAPrivateTemporaryFolderAndStillRaisesTheFirst)
{
    if (GetParam().NeedsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    RuntimePath = GetParam().Make(Runtime.path());
    // Taken before the program starts, to show afterwards that it left the unfit folder alone.
    const struct stat Before = LStat(RuntimePath);
    const QString Program = CopyTo("Setup Files");
    const QString Private = PrivateTemporaryFolder(Temp.path());

    auto First = Start(Program);
    QByteArray Log;
    // The log quotes the server name, so this prefix proves the socket moved into the private
    // temporary folder.
    ASSERT_TRUE(WaitForLog(*First, Log, "listening as \"" + QFile::encodeName(Private) + "/"))
        << Log.toStdString();
    const struct stat Info = LStat(Private);
    // The private folder is a real folder, ours, and closed to everyone else.
    EXPECT_TRUE(S_ISDIR(Info.st_mode));
    EXPECT_EQ(Info.st_uid, ::geteuid());
    EXPECT_EQ(Info.st_mode & 0777, 0700u);

    // The second copy picks the same private folder, so the raise request still reaches the first.
    auto Second = Start(Program);
    ASSERT_TRUE(Second->waitForFinished(15000));
    EXPECT_EQ(Second->exitCode(), 0);
    EXPECT_TRUE(WaitForLog(*First, Log, "raise request received", 10000)) << Log.toStdString();
    Stop(*First);

    // The unfit folder is left as it was.
    const struct stat After = LStat(RuntimePath);
    EXPECT_EQ(After.st_mode, Before.st_mode);
    EXPECT_EQ(After.st_uid, Before.st_uid);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstanceWithUnfitRuntimeFolder,
    ::testing::Values(
        TUnfitFolder{"GroupWritable",
                     [](const QString& Base) { return MakeFolder(Base + "/run", 0770); }},
        TUnfitFolder{"ReadableByOthers",
                     [](const QString& Base) { return MakeFolder(Base + "/run", 0755); }},
        TUnfitFolder{"OwnedByAnotherUser",
                     [](const QString& Base) {
                         // Only root can chown, hence the true after this row.
                         const QString Folder = MakeFolder(Base + "/run", 0700);
                         ::chown(QFile::encodeName(Folder).constData(), OtherUser, OtherUser);
                         return Folder;
                     },
                     true},
        TUnfitFolder{"LinkToAPrivateFolder",
                     [](const QString& Base) {
                         // QFile::link makes a symbolic link on this platform; the folder behind
                         // it is private, and only the path through the link is given.
                         MakeFolder(Base + "/run", 0700);
                         QFile::link(Base + "/run", Base + "/link");
                         return Base + "/link";
                     }},
        TUnfitFolder{
            "TooLongForASocket",
            [](const QString& Base) { return MakeFolder(Base + "/" + QString(64, 'r'), 0700); }}),
    RowName);

// With no private folder to be had, the program runs unguarded rather than
// not at all, and leaves what it found alone.
class InstanceWithUnfitTemporaryFolder : public InstallerProcesses,
                                         public ::testing::WithParamInterface<TUnfitFolder> {};

TEST_P(InstanceWithUnfitTemporaryFolder, RunsWithoutTheGuard)
{
    // An open runtime folder is unfit, which pushes the program to the private temporary folder
    // that this row has spoiled.
    RuntimePath = MakeFolder(Runtime.path() + "/open", 0777);
    const QString Private = PrivateTemporaryFolder(Temp.path());
    // Each row must build exactly the folder the program would use.
    ASSERT_EQ(GetParam().Make(Temp.path()), Private);
    const struct stat Before = LStat(Private);
    const QString Program = CopyTo("Setup Files");

    auto First = Start(Program);
    QByteArray FirstLog;
    ASSERT_TRUE(WaitForLog(*First, FirstLog, "without the single-instance guard"))
        << FirstLog.toStdString();
    auto Second = Start(Program);
    QByteArray SecondLog;
    EXPECT_TRUE(WaitForLog(*Second, SecondLog, "without the single-instance guard"))
        << SecondLog.toStdString();
    // Unguarded, both copies keep running side by side.
    EXPECT_EQ(First->state(), QProcess::Running);
    EXPECT_EQ(Second->state(), QProcess::Running);
    Stop(*Second);
    Stop(*First);

    // The spoiled folder is left exactly as the row made it.
    const struct stat After = LStat(Private);
    EXPECT_EQ(After.st_mode, Before.st_mode);
    EXPECT_EQ(After.st_uid, Before.st_uid);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstanceWithUnfitTemporaryFolder,
    ::testing::Values(TUnfitFolder{"OpenToAll",
                                   [](const QString& Base) {
                                       // Right name and place, but open to everyone.
                                       return MakeFolder(PrivateTemporaryFolder(Base), 0777);
                                   }},
                      TUnfitFolder{"LinkToAPrivateFolder",
                                   [](const QString& Base) {
                                       MakeFolder(Base + "/real", 0700);
                                       // The name is a link to a private folder, and even so it is
                                       // not accepted.
                                       QFile::link(Base + "/real", PrivateTemporaryFolder(Base));
                                       return PrivateTemporaryFolder(Base);
                                   }}),
    RowName);

} // namespace
