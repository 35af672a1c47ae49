// What the download benchmarks share: the downloads folder they fetch into,
// the digest of the file the forked site serves, and the peer, which does the
// same job the way a careful user does it by hand: curl -o FILE into the same
// folder, sync FILE, sha256sum FILE, and a comparison with the digest.
#pragma once

#include "bench/ForkedSite.h"
#include "catalog/Sha256Stream.h"
#include "fixtures/FakePrefix.h"
#include "platform/FolderHandle.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

using TBenchClock = std::chrono::steady_clock;

inline double Seconds(TBenchClock::duration Elapsed)
{
    return std::chrono::duration<double>(Elapsed).count();
}

// The digest of the forked site's file of Size bytes, computed a block at a
// time so that the figure of our peak memory does not hold the file.
inline TSha256 DigestOfServed(std::uint64_t Size)
{
    TSha256Stream Hash;
    for (std::uint64_t At = 0; At < Size; At += 1 << 20)
        Hash.Add(TForkedSite::Piece(
            At, static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, Size - At))));
    return Hash.Finish();
}

// The downloads folder of a prefix of its own, on the disk the installer
// writes to.
struct TDownloadsFolder {
    TFakePrefix Prefix;
    TFolderHandle Folder;

    TDownloadsFolder()
    {
        Prefix.WriteFile("c:\\downloads\\.made", "");
        Folder = TFolderHandle::Open("c:\\downloads");
    }
    std::string HostFile(const std::string& Name) const
    {
        return Prefix.HostFile("c:\\downloads\\" + Name);
    }
};

// The peer, timed: curl keeps the bytes in the same folder, sync makes them
// durable, sha256sum reads them back for their digest. Answers the seconds,
// or a negative number when a step failed or the digest differs.
inline double TimeCurlKeepingAndVerifying(const std::string& Url, const std::string& CaFile,
                                          const std::string& File, const std::string& Hex)
{
    const auto Start = TBenchClock::now();
    if (RunTestProgram({"curl", "-s", "-o", File, "--cacert", CaFile, Url}) != 0 ||
        RunTestProgram({"sync", File}) != 0)
        return -1;
    std::FILE* Sum = popen(("sha256sum '" + File + "'").c_str(), "r");
    char Line[256] = {};
    const bool Read = Sum != nullptr && std::fgets(Line, sizeof Line, Sum) != nullptr;
    if (Sum != nullptr)
        pclose(Sum);
    const double Took = Seconds(TBenchClock::now() - Start);
    std::remove(File.c_str());
    return Read && std::string(Line).rfind(Hex, 0) == 0 ? Took : -1;
}

// This process's peak resident memory so far, in MiB.
inline long PeakMiB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss / 1024;
}
