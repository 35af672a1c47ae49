// Fetches a 512 MiB setup the way an install shows it: the progress window
// (offscreen) comes up, the transfer moves its bar and services the event
// queue from its pulse, and the setup streams into the downloads folder,
// hashed, made durable, verified and given its name. The peer does the same
// job by hand in the same folder, from the same server: curl -o FILE, sync
// FILE, sha256sum FILE. A timer that asks to run every millisecond measures
// the longest time the event queue waited while the window was up. The server
// runs in a child process, so its copy of the file counts neither against our
// memory nor our processor.
#include "app/WindowInstallUi.h"
#include "bench/FetchBench.h"
#include "installer/SetupFetch.h"
#include "web/uWWW.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint32_t FileSize = 512u << 20;
constexpr int Rounds = 7;
constexpr double RatioTarget = 1.05;
constexpr long PeakTargetMiB = 64;
constexpr double GapTargetMs = 50;

// The longest wait between two turns of the event loop while it runs.
class TGapMeter {
public:
    TGapMeter()
    {
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const auto Now = TBenchClock::now();
            if (FLast != TBenchClock::time_point{})
                Longest = std::max(Longest, Seconds(Now - FLast) * 1000);
            FLast = Now;
        });
        FTimer.start();
    }
    double Longest = 0;

private:
    QTimer FTimer;
    TBenchClock::time_point FLast{};
};

} // namespace

int main(int argc, char** argv)
{
    const TestCertificates& Certificates = TestCertificates::Trusted();
    TForkedSite Site(Certificates, "/exes/big_setup.exe", FileSize);
    if (Site.Port() == 0) {
        std::fprintf(stderr, "progress: the server did not start\n");
        return 2;
    }
    const std::string Url = Site.Root() + "exes/big_setup.exe";
    const TSha256 Digest = DigestOfServed(FileSize);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    TDownloadsFolder Downloads;
    thttpAccess Web(Site.Root(), "", "", {.CaFile = Certificates.CaFile});
    TWindowInstallUi Ui;

    double Ours = 1e9;
    double Theirs = 1e9;
    double Gap = 0; // the longest over all rounds
    bool Failed = false;
    for (int Round = 0; Round < Rounds && !Failed; ++Round) {
        double Mine = 0;
        double RoundGap = 0;
        {
            const auto Start = TBenchClock::now();
            TFetchResult Result;
            {
                const auto View = Ui.BeginTransfer("Big Setup", Url, FileSize);
                TGapMeter Meter;
                Result =
                    FetchIntoFolder(Web, Downloads.Folder, {Url, "big_setup.exe", FileSize, Digest},
                                    *View, TRetryPolicy{.Attempts = 1});
                QCoreApplication::processEvents(); // the last wait, up to the window's end
                RoundGap = Meter.Longest;
            }
            Mine = Seconds(TBenchClock::now() - Start);
            if (Result.End != TFetchResult::TEnd::Done) {
                std::fprintf(stderr, "progress: the fetch did not end whole: %s\n",
                             Result.Why.c_str());
                Failed = true;
            }
        }
        Downloads.Folder.DeleteFile("big_setup.exe");
        const double Peer = TimeCurlKeepingAndVerifying(
            Url, Certificates.CaFile, Downloads.HostFile("peer.bin"), HexOf(Digest));
        if (Peer < 0) {
            std::fprintf(stderr, "progress: curl, sync or sha256sum failed\n");
            Failed = true;
        }
        Ours = std::min(Ours, Mine);
        Theirs = std::min(Theirs, Peer);
        Gap = std::max(Gap, RoundGap);
        std::printf("round %d: ours %.3f s (longest event-loop gap %.0f ms), curl + sync + "
                    "sha256sum %.3f s\n",
                    Round + 1, Mine, RoundGap, Peer);
        std::fflush(stdout);
    }
    const long Peak = PeakMiB();
    const double Ratio = Ours / Theirs;
    std::printf("best of %d: ours %.3f s (%.0f MiB/s), curl + sync + sha256sum %.3f s\n", Rounds,
                Ours, FileSize / 1048576.0 / Ours, Theirs);
    std::printf("progress: vs curl keeping and verifying the bytes on disk: ratio %.2f (target <= "
                "%.2f), peak %ld MiB (target <= %ld), longest event-loop gap %.0f ms (target <= "
                "%.0f)\n",
                Ratio, RatioTarget, Peak, PeakTargetMiB, Gap, GapTargetMs);
    return Failed || Ratio > RatioTarget || Peak > PeakTargetMiB || Gap > GapTargetMs ? 1 : 0;
}
