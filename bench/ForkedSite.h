// The benchmarks' web server: a file of a given size served over HTTPS from a
// child process, so that the server's copy of the body counts neither against
// the benchmark's memory nor its processor. Create it before any thread or Qt
// application exists (it forks). It answers ranges as a web server does for a
// static file (ETag, 206, 416); with CutFirstAt, its first GET sends only that
// many bytes and closes the connection.
#pragma once

#include "fixtures/TestSite.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class TForkedSite {
public:
    TForkedSite(const TestCertificates& Certificates, const std::string& Path, std::uint32_t Size,
                std::uint32_t CutFirstAt = 0)
    {
        int PortPipe[2];
        if (pipe(PortPipe) != 0 || pipe(FStop) != 0)
            return;
        FPid = fork();
        if (FPid == 0) {
            close(PortPipe[0]);
            close(FStop[1]);
            Serve(Certificates, Path, Size, CutFirstAt, PortPipe[1], FStop[0]);
        }
        close(PortPipe[1]);
        close(FStop[0]);
        if (FPid < 0 || read(PortPipe[0], &FPort, sizeof FPort) != sizeof FPort)
            FPort = 0;
        close(PortPipe[0]);
    }
    ~TForkedSite()
    {
        close(FStop[1]);
        if (FPid > 0)
            waitpid(FPid, nullptr, 0);
    }
    TForkedSite(const TForkedSite&) = delete;
    TForkedSite& operator=(const TForkedSite&) = delete;

    int Port() const { return FPort; } // 0 when the server did not start
    pid_t Pid() const { return FPid; }
    std::string Root() const { return "https://127.0.0.1:" + std::to_string(FPort) + "/"; }

    // Bytes From..From+Length of the file the site serves.
    static std::string Piece(std::uint64_t From, std::size_t Length)
    {
        std::string Bytes(Length, '\0');
        for (std::uint64_t I = (From + 4095) / 4096 * 4096; I < From + Length; I += 4096)
            Bytes[static_cast<std::size_t>(I - From)] = static_cast<char>(I >> 12);
        return Bytes;
    }

private:
    // Serves the file until the stop pipe's other end closes.
    [[noreturn]] static void Serve(const TestCertificates& Certificates, const std::string& Path,
                                   std::uint32_t Size, std::uint32_t CutFirstAt, int PortOut,
                                   int Stop)
    {
        auto Body = std::make_shared<const std::string>(Piece(0, Size));
        {
            TestSite Site(Certificates);
            auto Gets = std::make_shared<std::atomic<int>>(0);
            Site.Serve(Path, [Body, Gets, CutFirstAt](const TestRequest& Request) {
                if (Request.Method == "GET" && CutFirstAt > 0 && (*Gets)++ == 0)
                    return TestReply::Ok(Body->substr(0, CutFirstAt))
                        .AnnounceLength(Body->size())
                        .WithHeader("ETag", "\"bench\"")
                        .ThenClose();
                return RangedReply(Request, Body, "\"bench\"");
            });
            const int Number = Site.Port();
            if (write(PortOut, &Number, sizeof Number) != sizeof Number)
                _exit(1);
            char C = 0;
            while (read(Stop, &C, 1) > 0) {
            }
        }
        _exit(0);
    }

    pid_t FPid = -1;
    int FPort = 0;
    int FStop[2] = {-1, -1};
};
