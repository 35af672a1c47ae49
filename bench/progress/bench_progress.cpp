// Downloads a 256 MiB product file the way an install does: size request,
// progress window shown (offscreen), transfer with the window's progress and
// pulse hooks servicing the event queue, window destroyed. The replacement-file
// download takes exactly that path and keeps the data in memory, so the disk
// does not enter the figure. The peer is the curl command line fetching the
// same address from the same server and keeping the bytes, as we do: a file in
// /dev/shm, removed after each round. The bare transfer (no window, no
// hooks) is timed too, to show what the window itself costs, and curl
// writing to /dev/null, which keeps nothing, for information. The server runs in a child process,
// so its copy of the file counts neither against our memory nor our processor.
#include "app/WindowInstallUi.h"
#include "bench/ForkedSite.h"
#include "fixtures/FakePrefix.h"
#include "installer/Installer.h"
#include "web/uWWW.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t FileSize = 256u << 20;
constexpr int Rounds = 15;
constexpr double RatioTarget = 1.05;
constexpr const char* KeptFile = "/dev/shm/cvsetup-bench-progress.bin";
constexpr long PeakTargetMiB = 330;

double Seconds(Clock::duration Elapsed)
{
    return std::chrono::duration<double>(Elapsed).count();
}

} // namespace

int main(int argc, char** argv)
{
    const TestCertificates& Certificates = TestCertificates::Trusted();
    TForkedSite Server(Certificates, "/exes/zenith.exe", FileSize);
    if (Server.Port() == 0) {
        std::fprintf(stderr, "progress: the server did not start\n");
        return 2;
    }
    const std::string Root = Server.Root();
    const std::string Url = Root + "exes/zenith.exe";

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    TFakePrefix Prefix; // the downloads folder lives in a prefix of its own
    // Its catalog request finds nothing, which costs nothing here.
    TInstaller Config(
        TInstallerSettings{.SiteRoot = Root, .Transport = {.CaFile = Certificates.CaFile}});

    double Ours = 1e9;
    double Bare = 1e9;           // the transfer alone, for telling where time goes
    double Theirs = 1e9;         // curl keeping the bytes: the peer
    double TheirsDropping = 1e9; // curl -o /dev/null, for information
    bool Failed = false;
    for (int Round = 0; Round < Rounds && !Failed; ++Round) {
        {
            const auto Start = Clock::now();
            const TDownloadResult Result = Config.Web->Download(Url);
            Bare = std::min(Bare, Seconds(Clock::now() - Start));
        }
        {
            std::string Data;
            const auto Start = Clock::now();
            TWindowInstallUi Ui;
            const bool Whole = Config.DownloadFix(Data, Ui);
            const double Took = Seconds(Clock::now() - Start);
            if (!Whole || Data.size() != FileSize) {
                std::fprintf(stderr, "progress: the download gave %zu bytes\n", Data.size());
                Failed = true;
            }
            Ours = std::min(Ours, Took);
        }
        {
            const auto Start = Clock::now();
            const int Status = RunTestProgram(
                {"curl", "-s", "-o", KeptFile, "--cacert", Certificates.CaFile, Url});
            const double Took = Seconds(Clock::now() - Start);
            std::remove(KeptFile);
            if (Status != 0) {
                std::fprintf(stderr, "progress: curl failed with status %d\n", Status);
                Failed = true;
            }
            Theirs = std::min(Theirs, Took);
        }
        {
            const auto Start = Clock::now();
            RunTestProgram({"curl", "-s", "-o", "/dev/null", "--cacert", Certificates.CaFile, Url});
            TheirsDropping = std::min(TheirsDropping, Seconds(Clock::now() - Start));
        }
        std::printf("round %d: ours %.3f s, bare transfer %.3f s, curl keeping the bytes %.3f s\n",
                    Round + 1, Ours, Bare, Theirs);
        std::fflush(stdout);
    }
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    const long PeakMiB = Usage.ru_maxrss / 1024;
    const double Ratio = Ours / Theirs;
    std::printf("best of %d: ours %.3f s (%.0f MiB/s), bare transfer %.3f s (window and "
                "hooks add %.1f %%), curl keeping the bytes %.3f s\n",
                Rounds, Ours, FileSize / 1048576.0 / Ours, Bare, (Ours / Bare - 1) * 100, Theirs);
    std::printf("for information: vs curl -o /dev/null (%.3f s, keeps nothing): ratio %.2f\n",
                TheirsDropping, Ours / TheirsDropping);
    std::printf("progress: vs curl keeping the bytes: ratio %.2f (target <= %.2f), peak %ld MiB "
                "(target <= %ld)\n",
                Ratio, RatioTarget, PeakMiB, PeakTargetMiB);
    return Failed || Ratio > RatioTarget || PeakMiB > PeakTargetMiB ? 1 : 0;
}
