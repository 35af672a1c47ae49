// Fetches a 512 MiB setup from a loopback HTTPS server into a downloads
// folder the way an install does (streamed to a partial file, hashed as it
// arrives, made durable, checked against the catalog's digest, given its
// name), with a view that reports progress the way the progress window does
// (bar moved every fiftieth, event queue serviced from the transfer's pulse).
// The peer does the same job by hand in the same folder, from the same server:
// curl -o FILE, sync FILE, sha256sum FILE. The server runs in a child process,
// so its copy of the file counts neither against our memory nor our processor.
#include "bench/FetchBench.h"
#include "installer/SetupFetch.h"
#include "web/uWWW.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint32_t FileSize = 512u << 20;
constexpr int Rounds = 7;
constexpr double RatioTarget = 1.00;
constexpr long PeakTargetMiB = 48;

// What the window does with a transfer, without drawing it.
class TWindowLikeView : public TInstallUi::TTransfer {
public:
    explicit TWindowLikeView(std::uint64_t Total) : FTotal(Total) {}
    bool Progress(std::uint64_t Done) override
    {
        if (Done >= FNextStep || Done == FTotal)
            FNextStep = Done + FTotal / 50;
        return false;
    }
    bool Pulse() override
    {
        QCoreApplication::processEvents();
        return false;
    }
    bool Cancelled() override { return false; }

private:
    std::uint64_t FTotal;
    std::uint64_t FNextStep = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const TestCertificates& Certificates = TestCertificates::Trusted();
    TForkedSite Site(Certificates, "/exes/big_setup.exe", FileSize);
    if (Site.Port() == 0) {
        std::fprintf(stderr, "download: the server did not start\n");
        return 2;
    }
    const std::string Url = Site.Root() + "exes/big_setup.exe";
    const TSha256 Digest = DigestOfServed(FileSize);

    QCoreApplication App(argc, argv);
    TDownloadsFolder Downloads;
    thttpAccess Web(Site.Root(), "", "", {.CaFile = Certificates.CaFile});

    double Ours = 1e9;
    double Theirs = 1e9;
    bool Failed = false;
    for (int Round = 0; Round < Rounds && !Failed; ++Round) {
        TWindowLikeView View(FileSize);
        const auto Start = TBenchClock::now();
        const TFetchResult Result =
            FetchIntoFolder(Web, Downloads.Folder, {Url, "big_setup.exe", FileSize, Digest}, View,
                            TRetryPolicy{.Attempts = 1});
        const double Mine = Seconds(TBenchClock::now() - Start);
        Downloads.Folder.DeleteFile("big_setup.exe");
        if (Result.End != TFetchResult::TEnd::Done) {
            std::fprintf(stderr, "download: the fetch did not end whole: %s\n", Result.Why.c_str());
            Failed = true;
        }
        const double Peer = TimeCurlKeepingAndVerifying(
            Url, Certificates.CaFile, Downloads.HostFile("peer.bin"), HexOf(Digest));
        if (Peer < 0) {
            std::fprintf(stderr, "download: curl, sync or sha256sum failed\n");
            Failed = true;
        }
        Ours = std::min(Ours, Mine);
        Theirs = std::min(Theirs, Peer);
        std::printf("round %d: ours %.3f s, curl + sync + sha256sum %.3f s\n", Round + 1, Mine,
                    Peer);
        std::fflush(stdout);
    }
    const long Peak = PeakMiB();
    const double Ratio = Ours / Theirs;
    std::printf("best of %d: ours %.3f s (%.0f MiB/s), curl + sync + sha256sum %.3f s\n", Rounds,
                Ours, FileSize / 1048576.0 / Ours, Theirs);
    std::printf("download: vs curl keeping and verifying the bytes on disk: ratio %.2f (target <= "
                "%.2f), peak %ld MiB (target <= %ld)\n",
                Ratio, RatioTarget, Peak, PeakTargetMiB);
    return Failed || Ratio > RatioTarget || Peak > PeakTargetMiB ? 1 : 0;
}
