// Downloads a 256 MiB file from a loopback HTTPS server with Download,
// reporting progress the way the progress window does (bar moved every fiftieth,
// event queue serviced from the transfer's pulse), and with the curl command
// line from the same server, keeping the bytes as we do: a file in /dev/shm,
// removed after each round. curl writing to /dev/null is timed too, for
// information only: it keeps nothing. The server runs in a child process, so its copy of the file
// counts neither against our memory nor our processor.
#include "bench/ForkedSite.h"
#include "web/uWWW.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t FileSize = 256u << 20;
constexpr int Rounds = 15;
constexpr const char* KeptFile = "/dev/shm/cvsetup-bench-download.bin";

// What the installer's hooks do: the per-block one moves the bar every
// fiftieth of the total and reads the cancel request; the pulse services the
// event queue.
struct {
    std::uint64_t NextStep = 0;
    std::uint32_t BarMoves = 0;
    bool Cancelled = false;
} Window;

bool WindowProgress(std::uint64_t Done, std::uint64_t Total)
{
    if (Done >= Window.NextStep || Done == Total) {
        Window.NextStep = Done + Total / 50;
        ++Window.BarMoves;
    }
    return Window.Cancelled;
}

bool WindowPulse()
{
    QCoreApplication::processEvents();
    return Window.Cancelled;
}

double Seconds(Clock::duration Elapsed)
{
    return std::chrono::duration<double>(Elapsed).count();
}

// Processor time (user and system) of this process or of its reaped children.
double ProcessorSeconds(int Who)
{
    rusage Usage{};
    getrusage(Who, &Usage);
    return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the server process so far, from /proc.
double ServerSeconds(pid_t Server)
{
    std::FILE* Stat = std::fopen(("/proc/" + std::to_string(Server) + "/stat").c_str(), "r");
    if (!Stat)
        return 0;
    char Text[1024] = {};
    const std::size_t Read = std::fread(Text, 1, sizeof Text - 1, Stat);
    std::fclose(Stat);
    // Fields after the command name (which may hold spaces): state is field 3,
    // utime and stime are fields 14 and 15.
    const char* After = std::strrchr(Text, ')');
    unsigned long User = 0;
    unsigned long System = 0;
    if (Read == 0 || !After ||
        std::sscanf(After + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &User,
                    &System) != 2)
        return 0;
    return static_cast<double>(User + System) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct TTiming {
    double Wall;
    double Processor;
};

template <typename Work> TTiming Timed(int Who, Work&& Run)
{
    const auto Start = Clock::now();
    const double Processor = ProcessorSeconds(Who);
    Run();
    return {Seconds(Clock::now() - Start), ProcessorSeconds(Who) - Processor};
}

} // namespace

int main(int argc, char** argv)
{
    const TestCertificates& Certificates = TestCertificates::Trusted();
    TForkedSite Site(Certificates, "/exes/big.bin", FileSize);
    if (Site.Port() == 0) {
        std::fprintf(stderr, "download: the server did not start\n");
        return 2;
    }
    const pid_t Server = Site.Pid();
    const std::string Url = Site.Root() + "exes/big.bin";

    QCoreApplication App(argc, argv);
    thttpAccess Web(Site.Root(), "", "", {Certificates.CaFile, 30, 1, 60});
    const TTransferHooks Hooks{WindowProgress, WindowPulse};

    double Ours = 1e9;
    double Theirs = 1e9;         // curl keeping the bytes: the peer
    double TheirsDropping = 1e9; // curl -o /dev/null, for information
    bool Failed = false;
    for (int Round = 0; Round < Rounds && !Failed; ++Round) {
        const double ServerBefore = ServerSeconds(Server);
        // The download ends when the call returns; dropping the file is no part of it.
        TDownloadResult Result;
        const TTiming Mine = Timed(RUSAGE_SELF, [&] {
            Window = {};
            Result = Web.Download(Url, Hooks);
        });
        if (Result.Bytes.size() != FileSize) {
            std::fprintf(stderr, "download: Download gave %zu bytes (%s)\n", Result.Bytes.size(),
                         Result.Outcome.Describe().c_str());
            Failed = true;
        }
        std::string().swap(Result.Bytes);
        const double ServerOurs = ServerSeconds(Server) - ServerBefore;
        const TTiming Peer = Timed(RUSAGE_CHILDREN, [&] {
            const int Status = RunTestProgram(
                {"curl", "-s", "-o", KeptFile, "--cacert", Certificates.CaFile, Url});
            if (Status != 0) {
                std::fprintf(stderr, "download: curl failed with status %d\n", Status);
                Failed = true;
            }
        });
        std::remove(KeptFile);
        const double ServerTheirs = ServerSeconds(Server) - ServerBefore - ServerOurs;
        const TTiming Dropping = Timed(RUSAGE_CHILDREN, [&] {
            RunTestProgram({"curl", "-s", "-o", "/dev/null", "--cacert", Certificates.CaFile, Url});
        });
        Ours = std::min(Ours, Mine.Wall);
        Theirs = std::min(Theirs, Peer.Wall);
        TheirsDropping = std::min(TheirsDropping, Dropping.Wall);
        std::printf("round %d: ours %.3f s (processor %.3f s, server's %.2f s), curl %.3f s "
                    "(processor %.3f s, server's %.2f s)\n",
                    Round + 1, Mine.Wall, Mine.Processor, ServerOurs, Peer.Wall, Peer.Processor,
                    ServerTheirs);
    }
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    const long PeakMiB = Usage.ru_maxrss / 1024;
    const double Ratio = Ours / Theirs;
    std::printf("best of %d: ours %.3f s (%.0f MiB/s), curl keeping the bytes %.3f s\n", Rounds,
                Ours, FileSize / 1048576.0 / Ours, Theirs);
    std::printf("for information: vs curl -o /dev/null (%.3f s, keeps nothing): ratio %.2f\n",
                TheirsDropping, Ours / TheirsDropping);
    std::printf("download: vs curl keeping the bytes: ratio %.2f (target <= 1.00), peak %ld MiB "
                "(target <= 320)\n",
                Ratio, PeakMiB);
    return Failed || Ratio > 1.00 || PeakMiB > 320 ? 1 : 0;
}
