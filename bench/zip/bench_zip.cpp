// Benchmark of the ZIP reader, measured against Info-ZIP's unzip and tail in
// the same run (wall time, best of several rounds, page cache warm):
//   bench_zip make-members <folder> <count> <bytes>  text files for zip to pack
//   bench_zip make-noarchive <file> <bytes>           bytes that are no archive
//   bench_zip run <archive> <noarchive>               measures and prints ratios
// "run" extracts every member with tQelZipFile against "unzip -p archive" to
// /dev/null, and lets Open refuse the file that is no archive against "tail -c"
// of the third of it that Open searches. Exits 1 when a target is missed.
#include "platform/Errors.h"
#include "support/QelZip.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr double ExtractTarget = 1.00;
constexpr double RejectTarget = 1.50;

struct TRandom {
    std::uint64_t State;
    std::uint64_t Next()
    {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return State;
    }
};

// Text of words from a large vocabulary with numbers between: deflate packs it
// to roughly half, as it would a folder of documents.
void MakeMembers(const std::string& Folder, int Count, std::size_t Bytes)
{
    std::filesystem::create_directories(Folder);
    TRandom Random{0x9E3779B97F4A7C15ull};
    std::vector<std::string> Words(8192);
    for (std::string& Word : Words) {
        const std::size_t Length = 2 + Random.Next() % 9;
        for (std::size_t I = 0; I < Length; ++I)
            Word += static_cast<char>('a' + Random.Next() % 26);
    }
    std::string Text;
    for (int M = 0; M < Count; ++M) {
        Text.clear();
        while (Text.size() < Bytes) {
            const std::uint64_t R = Random.Next();
            Text += Words[R % Words.size()];
            if ((R >> 20) % 7 == 0) {
                Text += ' ';
                Text += std::to_string((R >> 32) % 100000);
            }
            Text += (R >> 40) % 13 == 0 ? "\r\n" : " ";
        }
        char Name[32];
        std::snprintf(Name, sizeof Name, "/m%04d.txt", M);
        std::ofstream(Folder + Name, std::ios::binary)
            .write(Text.data(), static_cast<std::streamsize>(Text.size()));
    }
}

// Random bytes without an end record signature anywhere.
void MakeNoArchive(const std::string& File, std::size_t Bytes)
{
    TRandom Random{0xD1B54A32D192ED03ull};
    std::vector<std::uint64_t> Words(Bytes / 8);
    for (std::uint64_t& Word : Words)
        Word = Random.Next();
    char* Data = reinterpret_cast<char*>(Words.data());
    for (std::size_t I = 0; I + 4 <= Words.size() * 8; ++I) {
        if (std::memcmp(Data + I, "PK\x05\x06", 4) == 0)
            Data[I] = 'Q';
    }
    std::ofstream(File, std::ios::binary)
        .write(Data, static_cast<std::streamsize>(Words.size() * 8));
}

double Seconds(const std::function<void()>& Work)
{
    const auto Start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Runs a program with its output to /dev/null and waits for it.
void RunQuiet(const std::vector<std::string>& Args)
{
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t Pid = 0;
    const int Error = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    int Status = 0;
    if (Error != 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) ||
        WEXITSTATUS(Status) != 0)
        throw std::runtime_error(Args[0] + " failed");
}

// The best of Rounds wall times of each, the two taken in turn.
std::pair<double, double> BestOf(int Rounds, const std::function<void()>& Ours,
                                 const std::function<void()>& Peer)
{
    double BestOurs = 1e30, BestPeer = 1e30;
    for (int R = 0; R < Rounds; ++R) {
        BestOurs = std::min(BestOurs, Seconds(Ours));
        BestPeer = std::min(BestPeer, Seconds(Peer));
    }
    return {BestOurs, BestPeer};
}

int Run(const std::string& Archive, const std::string& NoArchive)
{
    std::uint64_t Extracted = 0;
    int Members = 0;
    auto ExtractAll = [&] {
        tQelZipFile Zip;
        if (!Zip.Open(nullptr, Archive, 0))
            throw std::runtime_error("the archive does not open");
        std::string Content;
        Extracted = 0;
        for (int I = 0; I < Zip.Count(); ++I) {
            Zip.ExtractFile(I, Content);
            Extracted += Content.size();
        }
        Members = Zip.Count();
    };
    auto Unzip = [&] { RunQuiet({"unzip", "-p", Archive}); };

    const auto Size = static_cast<std::int64_t>(std::filesystem::file_size(NoArchive));
    const std::int64_t Third = Size - (Size / 3) * 2 - ((Size % 3) * 2) / 3;
    auto Reject = [&] {
        tQelZipFile Zip;
        if (Zip.Open(nullptr, NoArchive, 0))
            throw std::runtime_error("a file that is no archive opened");
    };
    auto Tail = [&] { RunQuiet({"tail", "-c", std::to_string(Third), NoArchive}); };

    // Warm the page cache and the allocator first.
    ExtractAll();
    Unzip();
    Reject();
    Tail();

    const auto [OursX, UnzipX] = BestOf(5, ExtractAll, Unzip);
    std::printf("extract: %d members, %.1f MiB out of %.1f MiB: tQelZipFile %.3f s, unzip -p "
                "%.3f s\n",
                Members, Extracted / 1048576.0, std::filesystem::file_size(Archive) / 1048576.0,
                OursX, UnzipX);
    const auto [OursR, TailR] = BestOf(15, Reject, Tail);
    std::printf("reject: %.0f MiB, last third %.1f MiB: Open %.4f s, tail -c %.4f s\n",
                Size / 1048576.0, Third / 1048576.0, OursR, TailR);

    const double ExtractRatio = OursX / UnzipX;
    const double RejectRatio = OursR / TailR;
    std::printf("zip: extract ratio %.2f (target <= %.2f), reject ratio %.2f (target <= %.2f)\n",
                ExtractRatio, ExtractTarget, RejectRatio, RejectTarget);
    return ExtractRatio <= ExtractTarget && RejectRatio <= RejectTarget ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string Command = argc > 1 ? argv[1] : "";
        if (Command == "make-members" && argc == 5)
            MakeMembers(argv[2], std::stoi(argv[3]), std::stoul(argv[4]));
        else if (Command == "make-noarchive" && argc == 4)
            MakeNoArchive(argv[2], std::stoul(argv[3]));
        else if (Command == "run" && argc == 4)
            return Run(argv[2], argv[3]);
        else {
            std::fprintf(stderr, "usage: bench_zip make-members <folder> <count> <bytes> | "
                                 "make-noarchive <file> <bytes> | run <archive> <noarchive>\n");
            return 2;
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_zip: %s\n", E.what());
        return 2;
    }
    return 0;
}
