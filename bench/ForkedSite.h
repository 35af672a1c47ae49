// The benchmarks' web server: a file of a given size served over HTTPS from a
// child process, so that the server's copy of the body counts neither against
// the benchmark's memory nor its processor. Create it before any thread or Qt
// application exists (it forks).
#pragma once

#include "fixtures/TestSite.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class TForkedSite {
public:
    TForkedSite(const TestCertificates& Certificates, const std::string& Path, std::uint32_t Size)
    {
        int PortPipe[2];
        if (pipe(PortPipe) != 0 || pipe(FStop) != 0)
            return;
        FPid = fork();
        if (FPid == 0) {
            close(PortPipe[0]);
            close(FStop[1]);
            Serve(Certificates, Path, Size, PortPipe[1], FStop[0]);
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

private:
    // Serves the file until the stop pipe's other end closes.
    [[noreturn]] static void Serve(const TestCertificates& Certificates, const std::string& Path,
                                   std::uint32_t Size, int PortOut, int Stop)
    {
        auto Body = std::make_shared<std::string>(Size, '\0');
        for (std::size_t I = 0; I < Body->size(); I += 4096)
            (*Body)[I] = static_cast<char>(I >> 12);
        {
            TestSite Site(Certificates);
            Site.Serve(Path, TestReply::Shared(std::move(Body)));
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
