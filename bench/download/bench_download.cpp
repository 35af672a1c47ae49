// Downloads a 256 MiB file from a loopback HTTPS server with DownloadToString,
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

// What the installer's callbacks do: the per-block one moves the bar every
// fiftieth of the total and reads the cancel flag; the pulse services the
// event queue.
struct {
    std::uint32_t NextStep = 0;
    std::uint32_t BarMoves = 0;
    bool Cancelled = false;
} Window;

void WindowProgress(const std::string&, std::uint32_t Done, std::uint32_t Total, bool& Cancel)
{
    if (Done >= Window.NextStep || Done == Total) {
        Window.NextStep = Done + Total / 50;
        ++Window.BarMoves;
    }
    Cancel = Window.Cancelled;
}

void WindowPulse(bool& Cancel)
{
    QCoreApplication::processEvents();
    Cancel = Window.Cancelled;
}

double Seconds(Clock::duration Elapsed)
{
    return std::chrono::duration<double>(Elapsed).count();
}

// Processor time (user and system) of this process or of its reaped children.
double ProcessorSeconds(int Who)
{
    rusage usage{};
    getrusage(Who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the server process so far, from /proc.
double ServerSeconds(pid_t Server)
{
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(Server) + "/stat").c_str(), "r");
    if (!stat)
        return 0;
    char text[1024] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // Fields after the command name (which may hold spaces): state is field 3,
    // utime and stime are fields 14 and 15.
    const char* after = std::strrchr(text, ')');
    unsigned long user = 0;
    unsigned long system = 0;
    if (read == 0 || !after ||
        std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2)
        return 0;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct TTiming {
    double Wall;
    double Processor;
};

template <typename Work> TTiming Timed(int Who, Work&& Run)
{
    const auto start = Clock::now();
    const double processor = ProcessorSeconds(Who);
    Run();
    return {Seconds(Clock::now() - start), ProcessorSeconds(Who) - processor};
}

} // namespace

int main(int argc, char** argv)
{
    const TestCertificates& certificates = TestCertificates::Trusted();
    TForkedSite site(certificates, "/exes/big.bin", FileSize);
    if (site.Port() == 0) {
        std::fprintf(stderr, "download: the server did not start\n");
        return 2;
    }
    const pid_t server = site.Pid();
    const std::string url = site.Root() + "exes/big.bin";

    QCoreApplication app(argc, argv);
    tAbstractWebAccess::SetTransport({certificates.CaFile, 30, 1, 60});
    thttpAccess web(site.Root(), "", "");
    web.OnProgress = WindowProgress;
    web.OnPulse = WindowPulse;

    double ours = 1e9;
    double theirs = 1e9;         // curl keeping the bytes: the peer
    double theirsDropping = 1e9; // curl -o /dev/null, for information
    bool failed = false;
    for (int round = 0; round < Rounds && !failed; ++round) {
        const double serverBefore = ServerSeconds(server);
        // The download ends when the call returns; dropping the file is no part of it.
        std::string content;
        const TTiming mine = Timed(RUSAGE_SELF, [&] {
            Window = {};
            web.DownloadToString(url, content);
        });
        if (content.size() != FileSize) {
            std::fprintf(stderr, "download: DownloadToString gave %zu bytes\n", content.size());
            failed = true;
        }
        std::string().swap(content);
        const double serverOurs = ServerSeconds(server) - serverBefore;
        const TTiming peer = Timed(RUSAGE_CHILDREN, [&] {
            const int status = RunTestProgram(
                {"curl", "-s", "-o", KeptFile, "--cacert", certificates.CaFile, url});
            if (status != 0) {
                std::fprintf(stderr, "download: curl failed with status %d\n", status);
                failed = true;
            }
        });
        std::remove(KeptFile);
        const double serverTheirs = ServerSeconds(server) - serverBefore - serverOurs;
        const TTiming dropping = Timed(RUSAGE_CHILDREN, [&] {
            RunTestProgram({"curl", "-s", "-o", "/dev/null", "--cacert", certificates.CaFile, url});
        });
        ours = std::min(ours, mine.Wall);
        theirs = std::min(theirs, peer.Wall);
        theirsDropping = std::min(theirsDropping, dropping.Wall);
        std::printf("round %d: ours %.3f s (processor %.3f s, server's %.2f s), curl %.3f s "
                    "(processor %.3f s, server's %.2f s)\n",
                    round + 1, mine.Wall, mine.Processor, serverOurs, peer.Wall, peer.Processor,
                    serverTheirs);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peakMiB = usage.ru_maxrss / 1024;
    const double ratio = ours / theirs;
    std::printf("best of %d: ours %.3f s (%.0f MiB/s), curl keeping the bytes %.3f s\n", Rounds,
                ours, FileSize / 1048576.0 / ours, theirs);
    std::printf("for information: vs curl -o /dev/null (%.3f s, keeps nothing): ratio %.2f\n",
                theirsDropping, ours / theirsDropping);
    std::printf("download: vs curl keeping the bytes: ratio %.2f (target <= 1.00), peak %ld MiB "
                "(target <= 320)\n",
                ratio, peakMiB);
    return failed || ratio > 1.00 || peakMiB > 320 ? 1 : 0;
}
