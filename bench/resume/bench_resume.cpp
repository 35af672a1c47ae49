// How much a resumed download costs the network: the site cuts the first
// transfer of a 256 MiB setup at 90 %; the next fetch asks for the rest. The
// figure is all the bytes fetched over the file's size (1.00 is ideal).
#include "bench/FetchBench.h"
#include "installer/SetupFetch.h"
#include "web/uWWW.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

constexpr std::uint32_t FileSize = 256u << 20;
constexpr std::uint32_t CutAt = FileSize / 10 * 9;
constexpr double RatioTarget = 1.01;

class TSilentView : public TInstallUi::TTransfer {
public:
    bool Progress(std::uint64_t) override { return false; }
    bool Pulse() override { return false; }
    bool Cancelled() override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    const TestCertificates& Certificates = TestCertificates::Trusted();
    TForkedSite Site(Certificates, "/exes/big_setup.exe", FileSize, CutAt);
    if (Site.Port() == 0) {
        std::fprintf(stderr, "resume: the server did not start\n");
        return 2;
    }
    const std::string Url = Site.Root() + "exes/big_setup.exe";
    const TFetchRequest Request{Url, "big_setup.exe", FileSize, DigestOfServed(FileSize)};

    QCoreApplication App(argc, argv);
    TDownloadsFolder Downloads;
    thttpAccess Web(Site.Root(), "", "", {.CaFile = Certificates.CaFile});
    TSilentView View;
    // One attempt each: the cut ends the first install, the second resumes.
    const TFetchResult Cut =
        FetchIntoFolder(Web, Downloads.Folder, Request, View, TRetryPolicy{.Attempts = 1});
    const TFetchResult Rest =
        FetchIntoFolder(Web, Downloads.Folder, Request, View, TRetryPolicy{.Attempts = 1});
    if (Cut.End != TFetchResult::TEnd::Failed || Rest.End != TFetchResult::TEnd::Done) {
        std::fprintf(stderr, "resume: expected a cut, then the rest (%s)\n",
                     (Cut.Why + " / " + Rest.Why).c_str());
        return 1;
    }
    const double Ratio = static_cast<double>(Cut.Fetched + Rest.Fetched) / FileSize;
    std::printf("first install: %llu bytes, then cut; next install: %llu bytes\n",
                static_cast<unsigned long long>(Cut.Fetched),
                static_cast<unsigned long long>(Rest.Fetched));
    std::printf("resume: cut at 90 %% of 256 MiB: bytes fetched / file size %.3f (target <= "
                "%.2f)\n",
                Ratio, RatioTarget);
    return Ratio > RatioTarget ? 1 : 0;
}
