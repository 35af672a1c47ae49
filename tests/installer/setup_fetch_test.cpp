// Fetching a setup into the downloads folder over a network that lets it down:
// a transfer cut and resumed, sites whose answer says the kept bytes are not
// of their file, transient failures tried again, a full disk and a cancel.
// The site is the loopback test site, the folder c:\dl of a fake Wine prefix.
//
// Whatever ends a fetch, the file's own name holds the site's verified bytes
// or nothing: the installer runs what it finds under that name.
#include "catalog/CatalogTrust.h"
#include "fixtures/FakePrefix.h"
#include "fixtures/TestSite.h"
#include "fixtures/WriteFault.h"
#include "installer/InstallUi.h"
#include "installer/SetupFetch.h"
#include "platform/FolderHandle.h"
#include "web/uWWW.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using TEnd = TFetchResult::TEnd;

const std::string SetupName = "setup.exe";
constexpr std::uint64_t SetupSize = 200000;
constexpr std::uint64_t KeptSize = 100000; // where the first transfer is cut
const std::string KeptRange = "bytes=" + std::to_string(KeptSize) + "-";
const std::string OldTag = "\"a\"";

// A version of the setup: versions differ at every byte, so that bytes of
// two versions joined never make a whole one.
std::shared_ptr<const std::string> Version(int Seed, std::size_t Size = SetupSize)
{
    std::string Bytes(Size, '\0');
    for (std::size_t At = 0; At < Size; ++At)
        Bytes[At] = static_cast<char>(At * 7 + (At >> 9) + static_cast<std::size_t>(Seed) * 101);
    return std::make_shared<const std::string>(std::move(Bytes));
}

const std::shared_ptr<const std::string> OldBody = Version(1);
const std::shared_ptr<const std::string> NewBody = Version(2);

// The first KeptSize bytes of OldBody under OldTag, then the connection closes
// (or, Stalled, stays open with nothing more).
TestReply CutOld(bool Stalled = false)
{
    TestReply Reply = TestReply::Ok(OldBody->substr(0, KeptSize));
    Reply.AnnounceLength(SetupSize).WithHeader("ETag", OldTag);
    return Stalled ? Reply.ThenStall() : Reply.ThenClose();
}

// Stands in for the progress window: keeps what it was shown, and cancels at
// a given pulse or as soon as it is told of a wait.
class TRecordingView : public TInstallUi::TTransfer {
public:
    bool Progress(std::uint64_t Done) override
    {
        LastProgress = Done;
        if (OnProgress)
            OnProgress(Done);
        return FCancelled;
    }
    bool Pulse() override
    {
        if (++Pulses == CancelAtPulse)
            FCancelled = true;
        return FCancelled;
    }
    bool Cancelled() override { return FCancelled; }
    void Say(const std::string& Text) override
    {
        Said.push_back(Text);
        if (CancelWhenWaiting && !Text.empty())
            FCancelled = true;
    }

    bool WasSaid(const std::string& Words) const
    {
        for (const std::string& Text : Said)
            if (Text.find(Words) != std::string::npos)
                return true;
        return false;
    }

    int CancelAtPulse = 0; // 0: never
    bool CancelWhenWaiting = false;
    std::function<void(std::uint64_t)> OnProgress;
    std::uint64_t LastProgress = 0;
    int Pulses = 0;
    std::vector<std::string> Said;

private:
    bool FCancelled = false;
};

// A row of a table below, named in gtest's messages by its name alone.
template <typename TRow>
requires requires(const TRow& Row)
{
    Row.Name;
}
void PrintTo(const TRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

TFolderHandle DownloadsFolder(const TFakePrefix& Prefix)
{
    Prefix.WriteFile("c:\\dl\\readme.txt", "kept beside the downloads");
    return TFolderHandle::Open("c:\\dl");
}

class SetupFetch : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(Folder.Valid()) << Folder.Why(); }

    TFetchResult Fetch(std::optional<TSha256> Digest, TRecordingView& View, int Attempts = 4,
                       std::uint64_t Size = SetupSize, int FirstWaitMs = 5,
                       int MaxRetryAfterSec = 60)
    {
        return FetchIntoFolder(Web, Folder, {Site.Url(SetupName), SetupName, Size, Digest}, View,
                               {.Attempts = Attempts,
                                .FirstWaitMs = FirstWaitMs,
                                .MaxRetryAfterSec = MaxRetryAfterSec});
    }

    std::optional<std::string> InFolder(const std::string& Name) const
    {
        return Prefix.ReadFile("c:\\dl\\" + Name);
    }

    // The Range header of each GET the site was asked, "" for a whole file.
    std::vector<std::string> RangesAsked() const
    {
        std::vector<std::string> Ranges;
        for (const TestRequest& Request : Site.Requests())
            if (Request.Method == "GET")
                Ranges.push_back(Request.Header("Range"));
        return Ranges;
    }

    TFakePrefix Prefix;
    TestSite Site;
    thttpAccess Web{Site.BaseUrl(), "", "", {.CaFile = Site.CaFile()}};
    TFolderHandle Folder = DownloadsFolder(Prefix);
};

// ------------------------------------------------- a second fetch after a cut

enum class TVersion { Old, New, Neither };

std::optional<TSha256> DigestOf(TVersion Which)
{
    switch (Which) {
    case TVersion::Old:
        return Sha256Of(*OldBody);
    case TVersion::New:
        return Sha256Of(*NewBody);
    case TVersion::Neither:
        break;
    }
    return Sha256Of("no version the site serves");
}

struct TAfterCut {
    const char* Name;
    TestResponder Answer;           // the site once the first fetch was cut
    TVersion Listed;                // the version whose digest both fetches are given
    TEnd End;                       // of the second fetch
    std::vector<std::string> Asked; // the Range of each request of the second fetch
    std::uint64_t Fetched;          // by the second fetch
};

class FetchAfterCut : public SetupFetch, public ::testing::WithParamInterface<TAfterCut> {};

TEST_P(FetchAfterCut, NamesOnlyTheListedBytes)
{
    const TAfterCut& Row = GetParam();
    Site.Serve("/" + SetupName, CutOld());
    TRecordingView FirstView;
    const TFetchResult First = Fetch(DigestOf(Row.Listed), FirstView, 1);
    ASSERT_EQ(First.End, TEnd::Failed);
    ASSERT_EQ(InFolder(PartialName(SetupName)), OldBody->substr(0, KeptSize));
    ASSERT_TRUE(InFolder(ResumeRecordName(SetupName)));

    Site.ClearRequests();
    Site.Serve("/" + SetupName, Row.Answer);
    TRecordingView View;
    const TFetchResult Second = Fetch(DigestOf(Row.Listed), View);

    EXPECT_EQ(Second.End, Row.End) << Second.Why;
    EXPECT_EQ(RangesAsked(), Row.Asked);
    for (const TestRequest& Request : Site.Requests())
        if (!Request.Header("Range").empty()) {
            EXPECT_EQ(Request.Header("If-Range"), OldTag);
        }
    EXPECT_EQ(Second.Fetched, Row.Fetched);
    if (Row.End == TEnd::Done) {
        EXPECT_EQ(InFolder(SetupName), Row.Listed == TVersion::Old ? *OldBody : *NewBody);
        EXPECT_EQ(View.LastProgress, SetupSize);
    } else {
        EXPECT_FALSE(InFolder(SetupName));
    }
    EXPECT_FALSE(InFolder(PartialName(SetupName)));
    EXPECT_FALSE(InFolder(ResumeRecordName(SetupName)));
}

// A server that answers every request with the whole file.
TestReply IgnoresRanges(const TestRequest&)
{
    return TestReply::Shared(OldBody).WithHeader("ETag", OldTag);
}

TestReply Refuses416(const TestRequest& Request)
{
    if (Request.Header("Range").empty())
        return IgnoresRanges(Request);
    return TestReply::Text(416, "").WithHeader("Content-Range",
                                               "bytes */" + std::to_string(SetupSize));
}

INSTANTIATE_TEST_SUITE_P(
    SetupFetch, FetchAfterCut,
    ::testing::Values(
        TAfterCut{"RestOfTheSameVersion",
                  [](const TestRequest& R) { return RangedReply(R, OldBody, OldTag); },
                  TVersion::Old,
                  TEnd::Done,
                  {KeptRange},
                  SetupSize - KeptSize},
        TAfterCut{"RangeIgnored", IgnoresRanges, TVersion::Old, TEnd::Done, {KeptRange}, SetupSize},
        TAfterCut{"ChangedETag",
                  [](const TestRequest& R) { return RangedReply(R, NewBody, "\"b\""); },
                  TVersion::New,
                  TEnd::Done,
                  {KeptRange},
                  SetupSize},
        TAfterCut{
            "RangeRefused", Refuses416, TVersion::Old, TEnd::Done, {KeptRange, ""}, SetupSize},
        // The site serves a new version under the old ETag: the rest joins two
        // versions, and only a fetch from the start gives the listed one.
        TAfterCut{"JoinedVersionsFetchedAgain",
                  [](const TestRequest& R) { return RangedReply(R, NewBody, OldTag); },
                  TVersion::New,
                  TEnd::Done,
                  {KeptRange, ""},
                  SetupSize - KeptSize + SetupSize},
        TAfterCut{"JoinedAndWholeBothWrong",
                  [](const TestRequest& R) { return RangedReply(R, NewBody, OldTag); },
                  TVersion::Neither,
                  TEnd::Mismatch,
                  {KeptRange, ""},
                  SetupSize - KeptSize + SetupSize},
        // The site answered the range with the whole file: nothing was joined,
        // so a wrong digest is refused at once.
        TAfterCut{"WholeAnswerOfWrongDigest",
                  IgnoresRanges,
                  TVersion::Neither,
                  TEnd::Mismatch,
                  {KeptRange},
                  SetupSize}),
    [](const ::testing::TestParamInfo<TAfterCut>& Info) { return Info.param.Name; });

TEST_F(SetupFetch, WholeFileOfWrongDigestIsRefusedAtOnce)
{
    Site.Serve("/" + SetupName,
               [](const TestRequest& R) { return RangedReply(R, OldBody, OldTag); });
    TRecordingView View;
    const TFetchResult Result = Fetch(DigestOf(TVersion::Neither), View);

    EXPECT_EQ(Result.End, TEnd::Mismatch);
    EXPECT_EQ(RangesAsked(), std::vector<std::string>{""});
    EXPECT_FALSE(InFolder(SetupName));
    EXPECT_FALSE(InFolder(PartialName(SetupName)));
    EXPECT_FALSE(InFolder(ResumeRecordName(SetupName)));
}

// A link planted where the partial file goes (to a file outside the folder)
// is neither followed nor written through: the fetch ends before it asks the
// site for anything, the file the link names keeps its bytes, and no setup
// appears under the name.
TEST_F(SetupFetch, LinkInThePartialFilesPlaceIsRefusedBeforeAnyRequest)
{
    Site.Serve("/" + SetupName,
               [](const TestRequest& R) { return RangedReply(R, OldBody, OldTag); });
    Prefix.WriteFile("c:\\outside.txt", "not the downloader's");
    std::filesystem::create_symlink(Prefix.HostFile("c:\\outside.txt"),
                                    Prefix.HostFile("c:\\dl\\" + PartialName(SetupName)));
    TRecordingView View;

    const TFetchResult Result = Fetch(Sha256Of(*OldBody), View);

    EXPECT_EQ(Result.End, TEnd::Failed);
    EXPECT_NE(Result.Why.find("could not be saved as c:\\dl\\" + PartialName(SetupName)),
              std::string::npos)
        << Result.Why;
    EXPECT_EQ(Result.Attempts, 0);
    EXPECT_TRUE(Site.Requests().empty());
    EXPECT_EQ(Prefix.ReadFile("c:\\outside.txt"), "not the downloader's");
    EXPECT_FALSE(InFolder(SetupName));
}

// ------------------------------------------------------------------- retries

struct TRetries {
    const char* Name;
    TestReply (*Failing)(); // the answer to each of the first Failures requests
    int Failures;
    TEnd End;
    int Attempts;
    std::string Why; // after "<address>: "; empty for Done
    std::vector<std::string> Asked;
    std::uint64_t Fetched;
};

class FetchRetries : public SetupFetch, public ::testing::WithParamInterface<TRetries> {};

TEST_P(FetchRetries, TriesTransientFailuresAgain)
{
    const TRetries& Row = GetParam();
    auto Count = std::make_shared<int>(0);
    Site.Serve("/" + SetupName, [Row, Count](const TestRequest& R) {
        return ++*Count <= Row.Failures ? Row.Failing() : RangedReply(R, OldBody, OldTag);
    });
    TRecordingView View;
    const TFetchResult Result = Fetch(Sha256Of(*OldBody), View);

    EXPECT_EQ(Result.End, Row.End) << Result.Why;
    EXPECT_EQ(Result.Attempts, Row.Attempts);
    EXPECT_EQ(RangesAsked(), Row.Asked);
    EXPECT_EQ(Result.Fetched, Row.Fetched);
    if (Row.End == TEnd::Done) {
        EXPECT_EQ(InFolder(SetupName), *OldBody);
    } else {
        EXPECT_EQ(Result.Why, Site.Url(SetupName) + ": " + Row.Why);
        EXPECT_FALSE(InFolder(SetupName));
    }
}

TestReply Status503()
{
    return TestReply::Text(503, "");
}
TestReply Status429()
{
    return TestReply::Text(429, "");
}
TestReply Status404()
{
    return TestReply::Text(404, "");
}
// A cut without a validator: the next attempt cannot ask for the rest.
TestReply Dropped()
{
    return TestReply::Ok(OldBody->substr(0, KeptSize)).AnnounceLength(SetupSize).ThenClose();
}
TestReply Cut()
{
    return CutOld();
}

const std::vector<std::string> FourWhole{"", "", "", ""};

INSTANTIATE_TEST_SUITE_P(
    SetupFetch, FetchRetries,
    ::testing::Values(
        TRetries{"Status503ThreeTimes", Status503, 3, TEnd::Done, 4, "", FourWhole, SetupSize},
        TRetries{"Status503FourTimes", Status503, 4, TEnd::Failed, 4,
                 "the site answered with status 503 (4 attempts)", FourWhole, 0},
        TRetries{"DroppedThreeTimes", Dropped, 3, TEnd::Done, 4, "", FourWhole,
                 3 * KeptSize + SetupSize},
        TRetries{"DroppedFourTimes", Dropped, 4, TEnd::Failed, 4,
                 "received 100000 of 200000 bytes: the connection closed early (4 attempts)",
                 FourWhole, 4 * KeptSize},
        TRetries{"Status429Once", Status429, 1, TEnd::Done, 2, "", {"", ""}, SetupSize},
        TRetries{"Status404NotTriedAgain",
                 Status404,
                 9,
                 TEnd::Failed,
                 1,
                 "the site answered with status 404 (1 attempt)",
                 {""},
                 0},
        TRetries{"CutOnceThenTheRest", Cut, 1, TEnd::Done, 2, "", {"", KeptRange}, SetupSize}),
    [](const ::testing::TestParamInfo<TRetries>& Info) { return Info.param.Name; });

// --------------------------------------------------------------- Retry-After

struct TRetryAfter {
    const char* Name;
    const char* Asked;    // the site's Retry-After
    int MaxRetryAfterSec; // the policy's limit
};

class FetchRetryAfter : public SetupFetch, public ::testing::WithParamInterface<TRetryAfter> {};

TEST_P(FetchRetryAfter, WaitsAsTheSiteAsksUpToTheLimit)
{
    const TRetryAfter& Row = GetParam();
    auto Count = std::make_shared<int>(0);
    Site.Serve("/" + SetupName, [Row, Count](const TestRequest& R) {
        return ++*Count == 1 ? TestReply::Text(503, "").WithHeader("Retry-After", Row.Asked)
                             : RangedReply(R, OldBody, OldTag);
    });
    TRecordingView View;
    const auto Started = std::chrono::steady_clock::now();
    const TFetchResult Result =
        Fetch(Sha256Of(*OldBody), View, 4, SetupSize, 5, Row.MaxRetryAfterSec);
    const auto Waited = std::chrono::steady_clock::now() - Started;

    EXPECT_EQ(Result.End, TEnd::Done) << Result.Why;
    EXPECT_EQ(Result.Attempts, 2);
    // Far beyond the policy's own 5 ms: the site's wait, not the doubling one.
    EXPECT_GE(Waited, std::chrono::milliseconds(900));
    EXPECT_TRUE(View.WasSaid("The site answered with status 503 - trying again in 1 s "
                             "(attempt 2 of 4)"))
        << ::testing::PrintToString(View.Said);
    ASSERT_FALSE(View.Said.empty());
    EXPECT_EQ(View.Said.back(), "") << "the wait is no longer shown once the transfer goes on";
    EXPECT_EQ(InFolder(SetupName), *OldBody);
}

INSTANTIATE_TEST_SUITE_P(SetupFetch, FetchRetryAfter,
                         ::testing::Values(TRetryAfter{"Honoured", "1", 60},
                                           TRetryAfter{"CappedByThePolicy", "120", 1}),
                         [](const ::testing::TestParamInfo<TRetryAfter>& Info) {
                             return Info.param.Name;
                         });

// ----------------------------------------------------------------- full disk

struct TFullDisk {
    const char* Name;
    std::size_t Size;
    std::uint64_t FullAt; // the disk fills once this many bytes arrived; 0: before the fetch
};

class FetchFullDisk : public SetupFetch, public ::testing::WithParamInterface<TFullDisk> {};

TEST_P(FetchFullDisk, FailsWithTheSystemsWordsAndSucceedsOnceThereIsSpace)
{
    const TFullDisk& Row = GetParam();
    const std::shared_ptr<const std::string> Body = Version(3, Row.Size);
    Site.Serve("/" + SetupName,
               [Body](const TestRequest& R) { return RangedReply(R, Body, OldTag); });
    std::optional<TWriteFault> Full;
    const std::string Host = Prefix.HostFile("c:\\dl");
    TRecordingView View;
    View.OnProgress = [&Full, &Host, &Row](std::uint64_t Done) {
        if (Done >= Row.FullAt && !Full)
            Full.emplace(ENOSPC, Host);
    };
    if (Row.FullAt == 0)
        Full.emplace(ENOSPC, Host);
    const TFetchResult Result = Fetch(Sha256Of(*Body), View, 4, Body->size());

    EXPECT_EQ(Result.End, TEnd::Failed);
    EXPECT_EQ(Result.Why,
              "it could not be saved as c:\\dl\\setup.exe: There is not enough space on the disk");
    EXPECT_EQ(Result.Attempts, 1) << "a full disk is not tried again";
    EXPECT_FALSE(InFolder(SetupName));

    Full.reset();
    TRecordingView Later;
    const TFetchResult Again = Fetch(Sha256Of(*Body), Later, 4, Body->size());
    EXPECT_EQ(Again.End, TEnd::Done) << Again.Why;
    EXPECT_EQ(InFolder(SetupName), *Body);
    EXPECT_FALSE(InFolder(PartialName(SetupName)));
}

INSTANTIATE_TEST_SUITE_P(
    SetupFetch, FetchFullDisk,
    ::testing::Values(TFullDisk{"FullFromTheStart", SetupSize, 0},
                      // Beyond the first block the file writes, so a block write fails.
                      TFullDisk{"FillsWhileTheBodyArrives", 3 << 20, 3 << 19}),
    [](const ::testing::TestParamInfo<TFullDisk>& Info) { return Info.param.Name; });

// -------------------------------------------------------------------- cancel

struct TCancel {
    const char* Name;
    bool Stalled;           // the cut body stalls instead of ending the connection
    int CancelAtPulse;      // 0: never
    bool CancelWhenWaiting; // at the first wait before another attempt
};

class FetchCancel : public SetupFetch, public ::testing::WithParamInterface<TCancel> {};

TEST_P(FetchCancel, KeepsWhatArrivedUnderThePartialName)
{
    const TCancel& Row = GetParam();
    Site.Serve("/" + SetupName, CutOld(Row.Stalled));
    TRecordingView View;
    View.CancelAtPulse = Row.CancelAtPulse;
    View.CancelWhenWaiting = Row.CancelWhenWaiting;
    // A minute's wait before the second attempt, were it not cancelled.
    const TFetchResult Result = Fetch(Sha256Of(*OldBody), View, 4, SetupSize, 60000);

    EXPECT_EQ(Result.End, TEnd::Cancelled) << Result.Why;
    EXPECT_EQ(Result.Attempts, 1);
    EXPECT_EQ(InFolder(PartialName(SetupName)), OldBody->substr(0, KeptSize));
    EXPECT_TRUE(InFolder(ResumeRecordName(SetupName)));
    EXPECT_FALSE(InFolder(SetupName));
}

INSTANTIATE_TEST_SUITE_P(SetupFetch, FetchCancel,
                         ::testing::Values(
                             // Ten pulses are 200 ms at least: the kept bytes are in.
                             TCancel{"MidBody", true, 10, false},
                             TCancel{"WhileWaitingToRetry", false, 0, true}),
                         [](const ::testing::TestParamInfo<TCancel>& Info) {
                             return Info.param.Name;
                         });

} // namespace
