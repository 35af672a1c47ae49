// The Wine prefix, made the first time the installer needs it: wineboot runs
// quietly while the user's side says so, and the downloads folder is found
// again in the new prefix.
#include "installer/Installer.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcPrefix, "cvsetup.prefix")

namespace {

std::string PrefixText()
{
    return Utf8ToAnsi(PrefixFolder());
}

} // namespace

const char PreparingWineText[] = "Preparing Wine for the Corvantis programs\x85";

TPrefixOutcome MakePrefixIfNone(TInstallUi& Ui, int WaitMs)
{
    if (PrefixReady())
        return TPrefixOutcome::Ready;

    const std::string Wine = FindProgramOnPath("wine");
    if (Wine.empty()) {
        qCWarning(lcPrefix, "no prefix in %s and no wine on PATH", PrefixFolder().c_str());
        Ui.Tell(TInstallUi::TMessage::Info,
                "Wine is not installed on this computer. The Corvantis programs are "
                "Windows programs and run in Wine: install the package \"wine\" (for "
                "example with: sudo apt install wine), then click INSTALL again.\r\n"
                "Nothing was downloaded.");
        return TPrefixOutcome::Failed;
    }

    // Wine makes the prefix folder itself, but not the folders above it.
    const QString Prefix = QString::fromStdString(PrefixFolder());
    QDir().mkpath(QFileInfo(Prefix).absolutePath());

    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("WINEPREFIX", Prefix);
    Env.insert("WINEDEBUG", "-all");
    // No offer to fetch Mono or Gecko: the Corvantis programs need neither.
    // The user's own overrides are kept after ours.
    const QString Own = Env.value("WINEDLLOVERRIDES");
    Env.insert("WINEDLLOVERRIDES",
               Own.isEmpty() ? QString("mscoree,mshtml=") : "mscoree,mshtml=;" + Own);
    // wineboot's own "updating" window would cover ours; without a display
    // it shows none.
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");

    // No buttons: wineboot cannot be interrupted halfway without leaving a
    // broken prefix behind.
    std::unique_ptr<TInstallUi::TWait> Waiting = Ui.BeginWait(PreparingWineText);

    // wineboot -i, then wineserver -w: the registry files are written only
    // when the wineserver ends, a few seconds after the last Wine program.
    std::vector<std::pair<std::string, QStringList>> Steps;
    if (const std::string Wineboot = FindProgramOnPath("wineboot"); !Wineboot.empty())
        Steps.push_back({Wineboot, {"-i"}});
    else
        Steps.push_back({Wine, {"wineboot", "-i"}});
    if (const std::string Server = FindProgramOnPath("wineserver"); !Server.empty())
        Steps.push_back({Server, {"-w"}});

    QDeadlineTimer Deadline(WaitMs);
    std::string Failure;
    for (const auto& [Program, Arguments] : Steps) {
        const std::string Name =
            QFileInfo(QString::fromStdString(Program)).fileName().toStdString();
        QProcess Step;
        Step.setProgram(QString::fromStdString(Program));
        Step.setArguments(Arguments);
        Step.setProcessEnvironment(Env);
        // No pipes: the wineserver outlives wineboot and would hold them open.
        Step.setStandardInputFile(QProcess::nullDevice());
        Step.setStandardOutputFile(QProcess::nullDevice());
        Step.setStandardErrorFile(QProcess::nullDevice());
        Step.setWorkingDirectory(QDir::rootPath());

        QEventLoop Loop;
        QTimer Limit;
        Limit.setSingleShot(true);
        QObject::connect(&Step, &QProcess::finished, &Loop, &QEventLoop::quit);
        QObject::connect(&Step, &QProcess::errorOccurred, &Loop, [&Loop](QProcess::ProcessError E) {
            if (E == QProcess::FailedToStart)
                Loop.quit();
        });
        QObject::connect(&Limit, &QTimer::timeout, &Loop, &QEventLoop::quit);
        qCInfo(lcPrefix, "making the prefix %s: %s %s", PrefixFolder().c_str(), Program.c_str(),
               Arguments.join(' ').toLocal8Bit().constData());
        Step.start();
        Limit.start(static_cast<int>(std::max<qint64>(0, Deadline.remainingTime())));
        if (Step.state() != QProcess::NotRunning || Step.error() != QProcess::FailedToStart)
            Loop.exec(QEventLoop::ExcludeUserInputEvents);
        Limit.stop();

        if (Step.state() != QProcess::NotRunning) {
            Step.kill();
            Step.waitForFinished(5000);
            Waiting.reset();
            qCWarning(lcPrefix, "%s did not finish within %d ms", Name.c_str(), WaitMs);
            Ui.Tell(TInstallUi::TMessage::Info,
                    "Wine did not finish preparing its folder " + PrefixText() + " within " +
                        std::to_string((WaitMs + 999) / 1000) +
                        " seconds.\r\nNothing was downloaded; click INSTALL to try again.");
            return TPrefixOutcome::Failed;
        }
        if (Step.error() == QProcess::FailedToStart)
            Failure = Name + " could not be started";
        else if (Step.exitStatus() != QProcess::NormalExit)
            Failure = Name + " stopped unexpectedly";
        else if (Step.exitCode() != 0)
            Failure = Name + " ended with code " + std::to_string(Step.exitCode());
        if (!Failure.empty())
            break;
    }
    if (Failure.empty() && !PrefixReady())
        Failure = "wineboot ended, but the folder holds no Wine prefix";
    Waiting.reset();
    if (!Failure.empty()) {
        qCWarning(lcPrefix, "%s", Failure.c_str());
        Ui.Tell(TInstallUi::TMessage::Info, "Wine could not prepare its folder " + PrefixText() +
                                                " (" + Failure + ").\r\nNothing was downloaded.");
        return TPrefixOutcome::Failed;
    }
    return TPrefixOutcome::Made;
}
