// thttpAccess against a loopback HTTPS site that answers each path as told.
#include "fixtures/TestProxy.h"
#include "fixtures/TestSite.h"
#include "web/uWWW.h"
#include "web/uWWWSession.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Besides the block figures, each call keeps the address of the Cancel flag it was handed and that
// flag's value on entry. A test can then check that every block of one transfer shares one flag
// and that the flag starts false.
struct TCall {
    std::string FileName;
    std::uint32_t Done;
    std::uint32_t Total;
    const bool* Cancel;
    bool CancelOnEntry;
};

// Reset in SetUp so each test starts with no calls recorded.
std::vector<TCall> Calls;
std::size_t CancelAtCall = 0; // the callback sets Cancel on this call (1-based)
std::size_t ThrowAtCall = 0;  // the callback throws on this call

// Records first, then cancels or throws. The counters are 1-based because they are compared with
// the size after the push.
void Record(const std::string& FileName, std::uint32_t Done, std::uint32_t Total, bool& Cancel)
{
    Calls.push_back({FileName, Done, Total, &Cancel, Cancel});
    if (Calls.size() == CancelAtCall)
        Cancel = true;
    if (Calls.size() == ThrowAtCall)
        throw std::runtime_error("progress window gone");
}

// 7 is odd, so (i * 7) % 256 gives every byte value in each run of 256 bytes.
std::string Bytes(std::size_t Size)
{
    std::string text(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i)
        text[i] = static_cast<char>((i * 7) % 256); // NULs and high bytes included
    return text;
}

// The same 3000 bytes as Body3000, built anew on each call.
std::string Body3000Text()
{
    return Bytes(3000);
}

// Holds both "<!DOCTYPE html" and "Not Found", the two markers that make IsErrorPage true.
const std::string HtmlNotFound = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                                 "<body><h1>Not Found</h1></body></html>\n";

class WebAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own Site, since the fixture is built anew per test. The globals are
        // reset here so no cancel or throw carries over.
        Calls.clear();
        CancelAtCall = 0;
        ThrowAtCall = 0;
        // Trust goes to the test site's own CA, so its certificate is accepted.
        Web.SetTransport({Site.CaFile(), 5, 1, 2});
        // Transfers made without explicit hooks report through Record.
        Web.OnProgress = Record;
    }

    std::string Download(const std::string& Url)
    {
        // The text starts non-empty, so a failed download that left it alone would show. Every
        // failing row expects "", so DownloadToString must clear it.
        std::string content = "left over";
        Web.DownloadToString(Url, content);
        return content;
    }

    TestSite Site;
    thttpAccess Web{"https://downloads.corvantis.example/", "", ""};
};

// ---- DownloadToString over a table of server behaviours ----

struct DownloadCase {
    // Expected "" means the download must fail. ExpectedCalls counts progress calls, and -1 leaves
    // the count unchecked where it depends on how far the body got.
    const char* Name;
    std::function<void(TestSite&)> Serve; // answers "/file.bin" and whatever it leads to
    std::string Expected;
    int ExpectedCalls; // -1: not checked
};

void PrintTo(const DownloadCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class DownloadBehaviour : public WebAccess, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadBehaviour, GivesTheBodyOrNothing)
{
    const DownloadCase& c = GetParam();
    // Sets up this row's replies on the fresh site before anything is fetched.
    c.Serve(Site);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(Site.Url("file.bin")), c.Expected);
    // The 20-second bound catches a download that hangs on a stalled or reset connection instead
    // of ending.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    if (c.ExpectedCalls >= 0) {
        EXPECT_EQ(Calls.size(), static_cast<std::size_t>(c.ExpectedCalls));
    }
    // Whenever a body is delivered, the last progress call must report its full size as both Done
    // and Total.
    if (!c.Expected.empty()) {
        ASSERT_FALSE(Calls.empty());
        EXPECT_EQ(Calls.back().Done, c.Expected.size());
        EXPECT_EQ(Calls.back().Total, c.Expected.size());
    }
}

// Defined before the instantiation below, whose rows copy it during static initialisation; within
// one file that happens in order of definition.
const std::string Body3000 = Bytes(3000);

// The rows expect the following. A 3000-byte body gives three calls (1024, 2048, 3000). An HTML
// 404 page with both markers is refused, while a plain 404 body or a page with only one marker is
// delivered. Chunked answers, a zero length, an HTTP/1.0 body ending at close, two lengths, a
// transfer coding beside a length, or a 5 000 000 000 length (beyond the 4 294 967 295 a uint32
// Total can hold) all give "" with no progress call at all. Redirects are followed only to https,
// and a loop ends.
INSTANTIATE_TEST_SUITE_P(
    Server, DownloadBehaviour,
    ::testing::Values(
        DownloadCase{"Ok200WithLength",
                     [](TestSite& s) { s.Serve("/file.bin", TestReply::Ok(Body3000)); }, Body3000,
                     3},
        DownloadCase{"Html404Page",
                     [](TestSite& s) { s.Serve("/file.bin", TestReply::Text(404, HtmlNotFound)); },
                     "", -1},
        DownloadCase{"UnknownPathGetsTheServersNotFoundPage", [](TestSite&) {}, "", -1},
        DownloadCase{"Plain404BodyIsDelivered",
                     [](TestSite& s) {
                         s.Serve("/file.bin", TestReply::Text(404, "no such file, plain text"));
                     },
                     "no such file, plain text", 1},
        DownloadCase{"ErrorPageWith200MarkersMixedCaseFarApart",
                     [](TestSite& s) {
                         // The two markers are 5000 bytes apart and in mixed case. The scan must
                         // keep what it found in earlier blocks to judge the page.
                         s.Serve("/file.bin", TestReply::Ok("Sorry, NoT FoUnD." + Bytes(5000) +
                                                            "<!DocType HTML>"));
                     },
                     "", -1},
        DownloadCase{"DoctypeAloneIsDelivered",
                     [](TestSite& s) {
                         s.Serve("/file.bin", TestReply::Ok("<!DOCTYPE html><title>Notes</title>"));
                     },
                     "<!DOCTYPE html><title>Notes</title>", 1},
        DownloadCase{
            "NotFoundAloneIsDelivered",
            [](TestSite& s) { s.Serve("/file.bin", TestReply::Ok("entry not found in table")); },
            "entry not found in table", 1},
        DownloadCase{"ChunkedWithoutLength",
                     [](TestSite& s) { s.Serve("/file.bin", TestReply::Ok(Body3000).Chunked()); },
                     "", 0},
        DownloadCase{"LengthZero", [](TestSite& s) { s.Serve("/file.bin", TestReply::Ok("")); }, "",
                     0},
        DownloadCase{"ShorterThanAnnouncedThenClose",
                     [](TestSite& s) {
                         // 2500 of 3000 announced bytes, then the connection closes: a short body
                         // that must not be delivered.
                         s.Serve("/file.bin",
                                 TestReply::Ok(Bytes(2500)).AnnounceLength(3000).ThenClose());
                     },
                     "", -1},
        DownloadCase{"ResetMidBody",
                     [](TestSite& s) {
                         s.Serve("/file.bin",
                                 TestReply::Ok(Bytes(2500)).AnnounceLength(100000).ThenReset());
                     },
                     "", -1},
        DownloadCase{"StallMidBody",
                     [](TestSite& s) {
                         // The stall ends only by the transport's limits, which the 20-second
                         // bound above checks.
                         s.Serve("/file.bin",
                                 TestReply::Ok(Bytes(1500)).AnnounceLength(100000).ThenStall());
                     },
                     "", -1},
        DownloadCase{"RedirectToHttpsFollowed",
                     [](TestSite& s) {
                         s.Serve("/file.bin", TestReply::Redirect(302, s.Url("moved/file.bin")));
                         s.Serve("/moved/file.bin", TestReply::Ok(Body3000));
                     },
                     Body3000, 3},
        DownloadCase{"RedirectToHttpRefused",
                     [](TestSite& s) {
                         // A redirect from https to http is refused before any body, so there are
                         // no progress calls.
                         s.Serve("/file.bin",
                                 TestReply::Redirect(
                                     301, "http://127.0.0.1:" + std::to_string(s.Port()) + "/x"));
                     },
                     "", 0},
        DownloadCase{
            "RedirectLoopEnds",
            [](TestSite& s) { s.Serve("/file.bin", TestReply::Redirect(302, s.Url("file.bin"))); },
            "", 0},
        DownloadCase{"Http10WithoutLengthUntilClose",
                     [](TestSite& s) {
                         s.Serve("/file.bin",
                                 TestReply::RawBytes("HTTP/1.0 200 OK\r\n\r\nbody until close"));
                     },
                     "", 0},
        DownloadCase{"NotHttpAtAll",
                     [](TestSite& s) {
                         s.Serve("/file.bin", TestReply::RawBytes("SSH-2.0-OpenSSH_9.2\r\n\r\n"));
                     },
                     "", 0},
        DownloadCase{"RelativeRedirectFollowed",
                     [](TestSite& s) {
                         s.Serve("/file.bin", TestReply::Redirect(301, "/moved/file.bin"));
                         s.Serve("/moved/file.bin", TestReply::Ok(Body3000));
                     },
                     Body3000, 3},
        DownloadCase{"InterimAnswerSkipped",
                     [](TestSite& s) {
                         // The 103 interim head is skipped. The five bytes that follow the final
                         // head come in one progress call.
                         s.Serve("/file.bin", TestReply::RawBytes(
                                                  "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                                                  "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"
                                                  "hello"));
                     },
                     "hello", 1},
        DownloadCase{"BytesBeyondTheLengthIgnored",
                     [](TestSite& s) {
                         // Only the 5 announced bytes are kept; " world" after them is dropped.
                         s.Serve("/file.bin",
                                 TestReply::RawBytes(
                                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello world"));
                     },
                     "hello", 1},
        DownloadCase{"TwoDifferentLengths",
                     [](TestSite& s) {
                         s.Serve("/file.bin", TestReply::RawBytes("HTTP/1.1 200 OK\r\n"
                                                                  "Content-Length: 5\r\n"
                                                                  "Content-Length: 11\r\n\r\n"
                                                                  "hello world"));
                     },
                     "", 0},
        DownloadCase{"TransferEncodingBesideLength",
                     [](TestSite& s) {
                         s.Serve("/file.bin", TestReply::RawBytes("HTTP/1.1 200 OK\r\n"
                                                                  "Transfer-Encoding: chunked\r\n"
                                                                  "Content-Length: 10\r\n\r\n"
                                                                  "5\r\nhello\r\n0\r\n\r\n"));
                     },
                     "", 0},
        DownloadCase{"EndlessHead",
                     [](TestSite& s) {
                         // A single 200 000-byte header line, refused before any body is read.
                         s.Serve("/file.bin",
                                 TestReply::RawBytes("HTTP/1.1 200 OK\r\n" +
                                                     std::string(200000, 'x') + "\r\n\r\n"));
                     },
                     "", 0},
        DownloadCase{"LengthBeyond32Bits",
                     [](TestSite& s) {
                         s.Serve("/file.bin",
                                 TestReply::Ok("x").AnnounceLength(5'000'000'000).ThenClose());
                     },
                     "", 0}),
    [](const ::testing::TestParamInfo<DownloadCase>& param) { return param.param.Name; });

// ---- header queries and downloads judge an answer alike ----

struct AgreeCase {
    // One verdict for both kinds of request: the size query must answer Body.size(), so an empty
    // Body means size 0 and a failed download.
    const char* Name;
    std::function<void(TestSite&)> Serve; // answers "/file.bin" and whatever it leads to
    std::string Body;                     // what the download gives; its size is the query's
};

void PrintTo(const AgreeCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class SameVerdict : public WebAccess, public ::testing::WithParamInterface<AgreeCase> {};

TEST_P(SameVerdict, SizeAndDownloadAgree)
{
    const AgreeCase& c = GetParam();
    c.Serve(Site);
    // The query runs before the download on the same object, so both see the same served replies.
    EXPECT_EQ(Web.RemoteFileSize(Site.Url("file.bin")), static_cast<std::int32_t>(c.Body.size()));
    EXPECT_EQ(Download(Site.Url("file.bin")), c.Body);
}

// An answer of exactly these head lines and body, then the connection closes.
std::function<void(TestSite&)> Raw(std::string Head, std::string Body = "hello")
{
    // Copies of Head and Body are captured, so the returned function still holds them when it
    // runs. Head must end each of its fields with "\r\n"; the blank line is added here.
    return [Head, Body](TestSite& s) {
        s.Serve("/file.bin", TestReply::RawBytes("HTTP/1.1 200 OK\r\n" + Head + "\r\n" + Body));
    };
}

// A redirect from "/file.bin" to Location, where Served (as the server sees
// the target) answers Body3000.
std::function<void(TestSite&)> Moved(int Status, std::string Location, std::string Served)
{
    // Location is the path as put into the redirect, and Served is the target as it reaches the
    // server. They differ when the client has to percent-encode the Location, for example "moved
    // here" becoming "/moved%20here".
    return [=](TestSite& s) {
        s.Serve("/file.bin", TestReply::Redirect(Status, s.Url(Location)));
        s.Serve(Served, TestReply::Ok(Bytes(3000)));
    };
}

// The rows expect the following. Unlike ParseHttpHead, the query and the download take a list of
// equal lengths, as THttpAnswer does. With two Location fields the first one is followed, since
// first.bin answers the 3000 bytes. A 90 KB head still works, while a 200 KB one fails for both.
INSTANTIATE_TEST_SUITE_P(
    Server, SameVerdict,
    ::testing::Values(
        AgreeCase{"LengthListOfEqualValues", Raw("Content-Length: 5, 5\r\n"), "hello"},
        AgreeCase{"LengthFieldRepeated", Raw("Content-Length: 5\r\nContent-Length: 5\r\n"),
                  "hello"},
        AgreeCase{"LengthWithPlusSign", Raw("Content-Length: +5\r\n"), ""},
        AgreeCase{"TwoDifferentLengths", Raw("Content-Length: 5\r\nContent-Length: 6\r\n"), ""},
        AgreeCase{"ListOfDifferentLengths", Raw("Content-Length: 5, 6\r\n"), ""},
        AgreeCase{
            "TransferCodingBesideLength",
            Raw("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "5\r\nhello\r\n0\r\n\r\n"),
            ""},
        AgreeCase{"Status300WithLocation", Moved(300, "moved/file.bin", "/moved/file.bin"),
                  Bytes(3000)},
        AgreeCase{"TwoLocationFields",
                  [](TestSite& s) {
                      s.Serve("/file.bin", TestReply::Redirect(302, s.Url("first.bin"))
                                               .WithHeader("Location", s.Url("second.bin")));
                      s.Serve("/first.bin", TestReply::Ok(Bytes(3000)));
                      s.Serve("/second.bin", TestReply::Ok("other"));
                  },
                  Bytes(3000)},
        AgreeCase{"LocationWithABlank", Moved(302, "moved here/file.bin", "/moved%20here/file.bin"),
                  Bytes(3000)},
        AgreeCase{"LocationWithUtf8", Moved(302, "caf\xc3\xa9/file.bin", "/caf%c3%a9/file.bin"),
                  Bytes(3000)},
        AgreeCase{"HeadOf90KB",
                  Raw("X-Filler: " + std::string(90000, 'x') + "\r\n" + "Content-Length: 5\r\n"),
                  "hello"},
        AgreeCase{"HeadBeyondWhatLibcurlTakes",
                  Raw("X-Filler: " + std::string(200000, 'x') + "\r\nContent-Length: 5\r\n"), ""}),
    [](const ::testing::TestParamInfo<AgreeCase>& param) { return param.param.Name; });

// ---- every wait is bounded ----

struct SlowCase {
    // Only the reply varies; the same transport settings apply to each row.
    const char* Name;
    TestReply Reply;
};

void PrintTo(const SlowCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class SlowHead : public WebAccess, public ::testing::WithParamInterface<SlowCase> {};

// Bytes keep coming, so the low-speed limit never fires; only the deadline for
// the final answer's head ends these.
TEST_P(SlowHead, EndsAtTheHeadDeadline)
{
    // This transport adds a fifth value beside the fixture's four. The timings below expect each
    // transfer to end between 900 ms and 3 s with HeadTimeout.
    Web.SetTransport({Site.CaFile(), 5, 1, 2, 1});
    Site.Serve("/file.bin", GetParam().Reply);
    // The same slow reply is met once by a header query and once by a download, and both must end
    // on the head deadline.
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "header query");
        const auto started = std::chrono::steady_clock::now();
        if (download)
            EXPECT_EQ(Download(Site.Url("file.bin")), "");
        else
            EXPECT_EQ(Web.RemoteFileSize(Site.Url("file.bin")), 0);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_EQ(Web.LastOutcome().Failure, TWebFailure::HeadTimeout);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, SlowHead,
    ::testing::Values(
        SlowCase{"EndlessInterimAnswers",
                 TestReply::RawBytes("HTTP/1.1 100 Continue\r\n\r\n").Dripped(64, 50).Repeated()},
        SlowCase{"DrippedHead",
                 TestReply::RawBytes("HTTP/1.1 200 OK\r\nX-Slow: " + std::string(200, 'x') + "\r\n")
                     .Dripped(2, 100)}),
    [](const ::testing::TestParamInfo<SlowCase>& param) { return param.param.Name; });

// The pulse comes while the head is awaited, and a cancel it sets ends the
// transfer at once.
TEST_F(WebAccess, PulseComesWhileNothingArrivesAndCancels)
{
    // The pulse lambda captures nothing, so it reaches these through static storage. They are
    // reset here so a repeated run starts again.
    static int Pulses = 0;
    static std::chrono::steady_clock::time_point CancelAt;
    Pulses = 0;
    CancelAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    Web.OnPulse = [](bool& Cancel) {
        ++Pulses;
        // The pulse sets Cancel once 300 ms have passed. The download must then end within 250 ms,
        // after at least three pulses while no byte had come.
        Cancel = std::chrono::steady_clock::now() >= CancelAt;
    };
    // Sends nothing and holds the connection, so only the pulse can end the wait before the limits
    // do.
    Site.Serve("/file.bin", TestReply::RawBytes("").ThenStall());
    EXPECT_EQ(Download(Site.Url("file.bin")), "");
    const auto late = std::chrono::steady_clock::now() - CancelAt;
    EXPECT_LT(late, std::chrono::milliseconds(250));
    EXPECT_GE(Pulses, 3) << "pulses while the head was awaited";
    EXPECT_EQ(Web.LastOutcome().Failure, TWebFailure::Cancelled);
}

// A server that takes the connection but never answers the TLS handshake: the
// head deadline and the pulse hold while the connection is still being made.
TEST_F(WebAccess, SilentServerEndsAtTheHeadDeadlineWithPulses)
{
    Web.SetTransport({Site.CaFile(), 5, 1, 2, 1});
    // A socket that listens but never accepts. The kernel completes TCP connections from the
    // backlog, but no TLS answer ever comes.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zero port lets the kernel choose one, which getsockname then reads back.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0); // connections wait in the backlog, unanswered
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    static int Pulses = 0;
    Pulses = 0;
    Web.OnPulse = [](bool&) { ++Pulses; };
    const auto started = std::chrono::steady_clock::now();
    // ntohs turns the port from network order into the number put into the address.
    EXPECT_EQ(Download("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x"), "");
    const auto took = std::chrono::steady_clock::now() - started;
    // Closed only after the download, so the listener is there for the whole wait.
    close(listener);
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    EXPECT_EQ(Web.LastOutcome().Failure, TWebFailure::HeadTimeout);
    // At least five pulses must come in the roughly one second before the head deadline, while the
    // connection is still being made.
    EXPECT_GE(Pulses, 5);
}

// ---- failure reasons ----

TEST_F(WebAccess, KeepsWhyATransferFailed)
{
    // LastOutcome always describes the most recent transfer, so each expectation below reads it
    // right after the transfer it concerns.
    Site.Serve("/short", TestReply::Ok(Bytes(2500)).AnnounceLength(3000).ThenClose());
    Site.Serve("/page", TestReply::Text(404, HtmlNotFound));
    Site.Serve("/ok", TestReply::Ok(Body3000Text()));
    EXPECT_EQ(Download(Site.Url("short")), "");
    EXPECT_EQ(Web.LastOutcome().Failure, TWebFailure::ShortBody);
    EXPECT_EQ(Web.LastOutcome().Received, 2500u);
    EXPECT_EQ(Web.LastOutcome().Expected, 3000);
    // The description is built from Received and Expected, 2500 and 3000 here.
    EXPECT_EQ(Web.LastOutcome().Describe(),
              "received 2500 of 3000 bytes: the connection closed early");

    EXPECT_EQ(Download(Site.Url("page")), "");
    EXPECT_EQ(Web.LastOutcome().Failure, TWebFailure::ErrorPage);
    EXPECT_EQ(Web.RemoteFileSize(Site.Url("page")), 0);
    // The same path gives HttpStatus to a size query but ErrorPage to a download. The query reads
    // no body, so it judges by the status alone.
    EXPECT_EQ(Web.LastOutcome().Failure, TWebFailure::HttpStatus);
    EXPECT_EQ(Web.LastOutcome().Describe(), "the site answered with status 404");

    EXPECT_EQ(Download(Site.Url("ok")).size(), 3000u);
    // A successful transfer resets the outcome to None with an empty description.
    EXPECT_EQ(Web.LastOutcome().Failure, TWebFailure::None);
    EXPECT_EQ(Web.LastOutcome().Describe(), "");
}

// ---- proxies from the environment ----

TEST_F(WebAccess, GoesThroughTheProxyTheEnvironmentNames)
{
    TestProxy proxy;
    // https_proxy names the test proxy. The other three are cleared so that none of them can
    // override it or exempt the site.
    const std::pair<const char*, std::string> settings[] = {
        {"https_proxy", proxy.Url()}, {"HTTPS_PROXY", ""}, {"no_proxy", ""}, {"NO_PROXY", ""}};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, value] : settings) {
        const char* old = std::getenv(name);
        // Each variable is saved as it was, std::nullopt when unset, so it can be restored
        // exactly.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    Site.Serve("/file.bin", TestReply::Ok(Body3000Text()));
    const std::int32_t size = Web.RemoteFileSize(Site.Url("file.bin"));
    const std::string body = Download(Site.Url("file.bin"));
    // Restored before any expectation, so a failing check cannot leave the changed environment to
    // later tests.
    for (const auto& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(body, Body3000Text());
    const auto tunnels = proxy.Tunnels();
    ASSERT_FALSE(tunnels.empty());
    // Every tunnel the proxy opened went to the site's own address.
    for (const std::string& tunnel : tunnels)
        EXPECT_EQ(tunnel, "127.0.0.1:" + std::to_string(Site.Port()));
    // Both the query and the download reached the site, one request each.
    EXPECT_EQ(Site.Requests().size(), 2u);
}

// ---- blocks, file names, cancel and failing callbacks ----

TEST_F(WebAccess, ReportsBlocksOf1024WithTheSameFileNameAndCancelFlag)
{
    Site.Serve("/exes/setup.exe", TestReply::Ok(Body3000));
    ASSERT_EQ(Download(Site.Url("exes/setup.exe")), Body3000);
    ASSERT_EQ(Calls.size(), 3u);
    const std::uint32_t done[] = {1024, 2048, 3000};
    for (std::size_t i = 0; i < 3; ++i) {
        // The file name given to the callback is the last segment of the address, "setup.exe", not
        // the whole path.
        EXPECT_EQ(Calls[i].FileName, "setup.exe");
        EXPECT_EQ(Calls[i].Done, done[i]);
        EXPECT_EQ(Calls[i].Total, 3000u);
        EXPECT_FALSE(Calls[i].CancelOnEntry);
        // All three blocks were handed the same flag, and none found it set on entry.
        EXPECT_EQ(Calls[i].Cancel, Calls[0].Cancel);
    }

    // The callback stays in force for the next transfer.
    Calls.clear();
    EXPECT_EQ(Download(Site.Url("exes/setup.exe")), Body3000);
    EXPECT_EQ(Calls.size(), 3u);
}

TEST_F(WebAccess, CatalogAddressGivesTheFileNameBeforeTheQuery)
{
    Site.Serve("/exes/cvvers.dat", TestReply::Ok("#CVV0000000A"));
    EXPECT_EQ(Download(Site.Url("exes/cvvers.dat?webinstall")), "#CVV0000000A");
    ASSERT_EQ(Calls.size(), 1u);
    // The query after "?" is left out of the name given to the callback, but the request target
    // keeps it.
    EXPECT_EQ(Calls[0].FileName, "cvvers.dat");
    EXPECT_EQ(Site.Requests().back().Target, "/exes/cvvers.dat?webinstall");
}

TEST_F(WebAccess, CancelInTheSecondBlockStopsAtOnce)
{
    Site.Serve("/file.bin", TestReply::Ok(Body3000));
    CancelAtCall = 2;
    // A cancel in the second call gives "", with no third call. The flag is thus read after each
    // callback returns.
    EXPECT_EQ(Download(Site.Url("file.bin")), "");
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[1].Done, 2048u);
}

TEST_F(WebAccess, ExceptionFromTheCallbackGivesEmptyTextAndTheNextCallWorks)
{
    Site.Serve("/file.bin", TestReply::Ok(Body3000));
    ThrowAtCall = 1;
    std::string content = "left over";
    // Unlike the FTP upload, where the exception reaches the caller, DownloadToString does not let
    // it escape and leaves the text empty.
    EXPECT_NO_THROW(Web.DownloadToString(Site.Url("file.bin"), content));
    EXPECT_EQ(content, "");
    EXPECT_EQ(Calls.size(), 1u);

    ThrowAtCall = 0;
    // With the throw switched off, the same object downloads the whole body again.
    EXPECT_EQ(Download(Site.Url("file.bin")), Body3000);
}

// Peak resident memory, in KiB, since the last reset (when the kernel allows one).
long PeakResidentKiB()
{
    // Reads a line such as "VmHWM:   12345 kB"; stol skips the blanks after the prefix and stops
    // before " kB". Without that line the answer is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an address-sanitized build with __SANITIZE_ADDRESS__, and Clang answers through
// __has_feature; otherwise no sanitizer is assumed.
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool AddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitizer = false;
#endif

TEST_F(WebAccess, ForgedHugeLengthCostsOnlyTheBytesThatCame)
{
    if (AddressSanitizer)
        GTEST_SKIP() << "the sanitizer writes shadow memory for the whole reservation";
    // 2 000 000 000 bytes are announced, but only 10 are sent before the connection closes.
    Site.Serve("/file.bin", TestReply::Ok("0123456789").AnnounceLength(2'000'000'000).ThenClose());
    // Writing 5 to clear_refs resets the peak on kernels that allow it. Otherwise the difference
    // is measured above the earlier peak.
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak count
    const long before = PeakResidentKiB();
    EXPECT_EQ(Download(Site.Url("file.bin")), "");
    const long after = PeakResidentKiB();
    ASSERT_GT(before, 0);
    // 64 * 1024 KiB is 64 MiB. The peak may grow by less than that although the announced length
    // is about 2 GB.
    EXPECT_LT(after - before, 64 * 1024) << "peak grew by " << (after - before) << " KiB";
}

// ---- header queries ----

TEST_F(WebAccess, HeaderQueriesAskHeadWithoutCachesAndNameTheProgram)
{
    Site.Serve("/file.bin", TestReply::Ok(Body3000));
    EXPECT_EQ(Web.RemoteFileSize(Site.Url("file.bin")), 3000);
    EXPECT_EQ(Download(Site.Url("file.bin")), Body3000);

    const auto requests = Site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The User-Agent expected is the file name of the running program, read from the
    // /proc/self/exe link.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(requests[0].Method, "HEAD");
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(requests[0].Header("User-Agent"), program);
    EXPECT_EQ(requests[1].Method, "GET");
    // Only the HEAD query carries the no-cache fields; the GET carries none.
    EXPECT_EQ(requests[1].Header("Cache-Control"), "");
    EXPECT_EQ(requests[1].Header("User-Agent"), program);
}

struct HeadCase {
    const char* Name;
    TestReply Reply;
    bool Exists;
    std::int32_t Size;
    // Size is what the 32-bit RemoteFileSize answers, and Queried what the 64-bit QuerySize
    // answers.
    std::int64_t Queried; // what QuerySize gives back; -1: not Ok
};

void PrintTo(const HeadCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class HeaderQuery : public WebAccess, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(HeaderQuery, ExistsAndSize)
{
    Site.Serve("/file.bin", GetParam().Reply);
    EXPECT_EQ(Web.RemoteFileExists(Site.Url("file.bin")), GetParam().Exists);
    EXPECT_EQ(Web.RemoteFileSize(Site.Url("file.bin")), GetParam().Size);
    const TSizeResult Queried = Web.QuerySize(Site.Url("file.bin"));
    EXPECT_EQ(Queried.Ok(), GetParam().Queried >= 0);
    // max(-1, 0) is 0, so a query that is not Ok must give Size 0.
    EXPECT_EQ(Queried.Size, std::max<std::int64_t>(GetParam().Queried, 0));
}

// The rows show where the two differ. RemoteFileSize answers at most 2147483647, so 2147483648 and
// above give 0 while QuerySize gives the full number, even 5 000 000 000. A chunked reply exists
// but has no size, so QuerySize is not Ok. A length of zero is Ok with size 0.
INSTANTIATE_TEST_SUITE_P(
    Server, HeaderQuery,
    ::testing::Values(HeadCase{"Ok3000", TestReply::Ok(Body3000), true, 3000, 3000},
                      HeadCase{"Html404", TestReply::Text(404, HtmlNotFound), false, 0, -1},
                      HeadCase{"Plain404", TestReply::Text(404, "plain"), false, 0, -1},
                      HeadCase{"Status500", TestReply::Text(500, "oops"), false, 0, -1},
                      HeadCase{"NoLength", TestReply::Ok(Body3000).Chunked(), true, 0, -1},
                      HeadCase{"LengthZero", TestReply::Ok(""), true, 0, 0},
                      HeadCase{"LargestSigned", TestReply::Ok("").AnnounceLength(2147483647), true,
                               2147483647, 2147483647},
                      HeadCase{"TwoToThe31", TestReply::Ok("").AnnounceLength(2147483648), true, 0,
                               2147483648},
                      HeadCase{"ThreeBillion", TestReply::Ok("").AnnounceLength(3'000'000'000),
                               true, 0, 3'000'000'000},
                      HeadCase{"BeyondFourGiB", TestReply::Ok("").AnnounceLength(5'000'000'000),
                               true, 0, 5'000'000'000},
                      HeadCase{"Stall", TestReply::RawBytes("").ThenStall(), false, 0, -1},
                      HeadCase{"NotHttp", TestReply::RawBytes("garbage\r\n\r\n"), false, 0, -1}),
    [](const ::testing::TestParamInfo<HeadCase>& param) { return param.param.Name; });

TEST_F(WebAccess, HeaderQueriesFollowHttpsRedirectsOnly)
{
    Site.Serve("/a", TestReply::Redirect(301, Site.Url("b")));
    Site.Serve("/b", TestReply::Ok(Body3000));
    Site.Serve("/c",
               TestReply::Redirect(302, "http://127.0.0.1:" + std::to_string(Site.Port()) + "/b"));
    // The https redirect from /a to /b is followed, so the size is that of /b.
    EXPECT_EQ(Web.RemoteFileSize(Site.Url("a")), 3000);
    EXPECT_TRUE(Web.RemoteFileExists(Site.Url("a")));
    // The redirect from /c to plain http is refused, so there is no size and the file does not
    // exist.
    EXPECT_EQ(Web.RemoteFileSize(Site.Url("c")), 0);
    EXPECT_FALSE(Web.RemoteFileExists(Site.Url("c")));
}

TEST_F(WebAccess, RemoteFileDateIsTheLastModifiedGmtFields)
{
    Site.Serve("/dated",
               TestReply::Ok("x").WithHeader("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"));
    Site.Serve("/undated", TestReply::Ok("x"));
    Site.Serve("/garbled", TestReply::Ok("x").WithHeader("Last-Modified", "yesterday-ish"));
    Site.Serve("/missing", TestReply::Text(404, "x").WithHeader("Last-Modified",
                                                                "Sun, 06 Nov 1994 08:49:37 GMT"));
    // 34644 + 31777 / 86400, the date and time of day as the server wrote them.
    EXPECT_NEAR(Web.RemoteFileDate(Site.Url("dated")), 34644.367789351854, 1e-9);
    EXPECT_EQ(Web.RemoteFileDate(Site.Url("undated")), 0);
    EXPECT_EQ(Web.RemoteFileDate(Site.Url("garbled")), 0);
    // A 404 answer gives 0 even though it carries a valid Last-Modified.
    EXPECT_EQ(Web.RemoteFileDate(Site.Url("missing")), 0);
    // The fields as sent: no zone conversion, and no date that does not exist.
    const struct {
        const char* Sent;
        double Date;
    } Rows[] = {{"Sun, 06 Nov 1994 08:49:37 +0200", 34644.367789351854},
                {"Sat, 30 Feb 2019 10:00:00 GMT", 0},
                {"Sat, 31 Dec 2016 23:59:60 GMT", 0}};
    for (const auto& Row : Rows) {
        // Each row serves /sent again, so the loop relies on a new Serve replacing the path's
        // earlier reply.
        Site.Serve("/sent", TestReply::Ok("x").WithHeader("Last-Modified", Row.Sent));
        EXPECT_NEAR(Web.RemoteFileDate(Site.Url("sent")), Row.Date, 1e-9) << Row.Sent;
    }
}

TEST_F(WebAccess, HeaderQueriesPutHttpsInFrontOfAnAddressWithoutIt)
{
    Site.Serve("/dir/file.bin", TestReply::Ok(Body3000).WithHeader(
                                    "Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"));
    const std::string bare = "127.0.0.1:" + std::to_string(Site.Port()) + "/dir/file.bin";
    EXPECT_EQ(Web.RemoteFileSize(bare), 3000);
    EXPECT_TRUE(Web.RemoteFileExists(bare));
    EXPECT_GT(Web.RemoteFileDate(bare), 34644);
    const auto requests = Site.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests)
        EXPECT_EQ(r.Target, "/dir/file.bin");

    // The download uses its address as given: no scheme, no request.
    EXPECT_EQ(Download(bare), "");
    // The download takes the bare address as it is and sends no request, so the count stays at
    // three.
    EXPECT_EQ(Site.Requests().size(), 3u);
}

// The whole body is there, but the server keeps the connection open: the last
// records may sit read ahead in the TLS layer with nothing left on the socket,
// and the download must take them from there instead of waiting on the socket.
TEST_F(WebAccess, WholeBodyOnAConnectionLeftOpenEndsAtOnce)
{
    const std::string body = Bytes(300000);
    // 300 000 bytes, then the connection stays open without further data. The download must end on
    // the full body within 1.5 s.
    Site.Serve("/file.bin", TestReply::Ok(body).ThenStall());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(Site.Url("file.bin")), body);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

TEST_F(WebAccess, AddressThatWouldEndTheRequestLineSendsNothing)
{
    Site.Serve("/file.bin", TestReply::Ok(Body3000));
    // CR, LF, a blank, or a tab in the address would end or split the request line. Each must make
    // the download fail before anything is sent.
    for (const std::string tail : {"\r\nX-Injected: 1", "\nX-Injected: 1", " HTTP/1.0", "\t"}) {
        EXPECT_EQ(Download(Site.Url("file.bin") + tail), "") << tail;
    }
    // Not one request reached the site for any of the four addresses.
    EXPECT_TRUE(Site.Requests().empty());
}

TEST_F(WebAccess, CertificateFromAnUnknownCaIsRefused)
{
    TestSite stranger(TestCertificates::Stranger());
    stranger.Serve("/file.bin", TestReply::Ok(Body3000).WithHeader(
                                    "Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_EQ(Download(stranger.Url("file.bin")), "");
    EXPECT_FALSE(Web.RemoteFileExists(stranger.Url("file.bin")));
    EXPECT_EQ(Web.RemoteFileSize(stranger.Url("file.bin")), 0);
    EXPECT_EQ(Web.RemoteFileDate(stranger.Url("file.bin")), 0);
    // Refusing the certificate comes before any request, so the stranger site sees none and no
    // progress is reported.
    EXPECT_TRUE(stranger.Requests().empty());
    EXPECT_TRUE(Calls.empty());

    // The same object still reaches a trusted site, by name or address.
    Site.Serve("/file.bin", TestReply::Ok(Body3000));
    EXPECT_EQ(Download("https://localhost:" + std::to_string(Site.Port()) + "/file.bin"), Body3000);
}

// ---- Download and QuerySize: what they give back, and hooks bound to one transfer ----

// What the hooks of one transfer were told.
struct HookLog {
    // Filled by the hooks LoggingHooks makes, so a test can see what one transfer reported and
    // nothing else.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Blocks; // Done, Total of each call
    int Pulses = 0;
};

// What the hooks do besides logging: cancel at a given point, throw at a given point, or nothing.
enum class HookAct {
    None,
    CancelAtSecondBlock,
    CancelAtFirstPulse,
    ThrowAtFirstBlock,
    ThrowAtPulse
};

// Both hooks capture Log by reference, so Log must outlive every transfer given these hooks. A
// true return asks for a cancel. The throwing variants log first, so the failing call is still
// counted.
TTransferHooks LoggingHooks(HookLog& Log, HookAct Act = HookAct::None)
{
    TTransferHooks Hooks;
    Hooks.Progress = [&Log, Act](std::uint64_t Done, std::uint64_t Total) {
        Log.Blocks.emplace_back(Done, Total);
        if (Act == HookAct::ThrowAtFirstBlock)
            throw std::runtime_error("progress window gone");
        // Cancels on the second block only: the first call has made Blocks.size() 1, so only the
        // second makes it 2.
        return Act == HookAct::CancelAtSecondBlock && Log.Blocks.size() == 2;
    };
    Hooks.Pulse = [&Log, Act] {
        ++Log.Pulses;
        if (Act == HookAct::ThrowAtPulse)
            throw std::runtime_error("event loop gone");
        return Act == HookAct::CancelAtFirstPulse;
    };
    return Hooks;
}

struct HookCase {
    const char* Name;
    TestReply Reply;
    HookAct Act;
    std::string Bytes;   // what Download gives back
    TWebFailure Failure; // and why
    std::size_t Blocks;  // progress calls it made
    // QuerySize is run with fresh hooks of the same Act. As a header query gets no progress calls,
    // block-based acts never fire there.
    std::int64_t Size;   // what QuerySize gives back with the same hooks
    TWebFailure SizeFailure;
};

void PrintTo(const HookCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class TransferResult : public WebAccess, public ::testing::WithParamInterface<HookCase> {};

TEST_P(TransferResult, GivesBytesOrSizeWithTheOutcome)
{
    const HookCase& c = GetParam();
    Site.Serve("/file.bin", c.Reply);
    HookLog Log;
    // Download hands back the bytes together with the outcome, which must match LastOutcome
    // afterwards.
    const TDownloadResult Got = Web.Download(Site.Url("file.bin"), LoggingHooks(Log, c.Act));
    EXPECT_EQ(Got.Bytes, c.Bytes);
    EXPECT_EQ(Got.Outcome.Failure, c.Failure);
    EXPECT_EQ(Got.Ok(), c.Failure == TWebFailure::None);
    EXPECT_EQ(Web.LastOutcome().Failure, c.Failure);
    ASSERT_EQ(Log.Blocks.size(), c.Blocks);
    for (std::size_t i = 0; i < Log.Blocks.size(); ++i) {
        const auto [Done, Total] = Log.Blocks[i];
        EXPECT_EQ(Total, static_cast<std::uint64_t>(Got.Outcome.Expected));
        // Done grows by 1024 per call and is capped at Total. For 3000 that is 1024, 2048, 3000,
        // and each Total equals the outcome's Expected length.
        EXPECT_EQ(Done, std::min<std::uint64_t>(1024 * (i + 1), Total));
    }
    // Even a quick transfer must pulse at least once.
    EXPECT_GE(Log.Pulses, 1);

    HookLog SizeLog;
    const TSizeResult Size = Web.QuerySize(Site.Url("file.bin"), LoggingHooks(SizeLog, c.Act));
    EXPECT_EQ(Size.Size, c.Size);
    EXPECT_EQ(Size.Outcome.Failure, c.SizeFailure);
    EXPECT_EQ(Web.LastOutcome().Failure, c.SizeFailure);
    // A size query reads no body, so its hooks get pulses but never a progress call.
    EXPECT_TRUE(SizeLog.Blocks.empty()) << "a header query has no body to report";
    EXPECT_GE(SizeLog.Pulses, 1);

    // The object's own callbacks hear nothing of transfers given hooks.
    EXPECT_TRUE(Calls.empty());
}

// The rows expect the following. An exception from either hook becomes CallbackFailed instead of
// leaving Download. A cancel from the first pulse ends things before any block, for both calls.
// ShortBody and the block-based acts still let QuerySize answer 3000 with None. The 404 page is
// under 1024 bytes, so it is judged after one block.
INSTANTIATE_TEST_SUITE_P(
    Server, TransferResult,
    ::testing::Values(
        HookCase{"Ok", TestReply::Ok(Body3000), HookAct::None, Body3000, TWebFailure::None, 3, 3000,
                 TWebFailure::None},
        HookCase{"NotFoundPage", TestReply::Text(404, HtmlNotFound), HookAct::None, "",
                 TWebFailure::ErrorPage, 1, 0, TWebFailure::HttpStatus},
        HookCase{"ShortBody", TestReply::Ok(Bytes(2500)).AnnounceLength(3000).ThenClose(),
                 HookAct::None, "", TWebFailure::ShortBody, 2, 3000, TWebFailure::None},
        HookCase{"CancelFromProgress", TestReply::Ok(Body3000), HookAct::CancelAtSecondBlock, "",
                 TWebFailure::Cancelled, 2, 3000, TWebFailure::None},
        HookCase{"CancelFromPulse", TestReply::Ok(Body3000), HookAct::CancelAtFirstPulse, "",
                 TWebFailure::Cancelled, 0, 0, TWebFailure::Cancelled},
        HookCase{"ProgressThrows", TestReply::Ok(Body3000), HookAct::ThrowAtFirstBlock, "",
                 TWebFailure::CallbackFailed, 1, 3000, TWebFailure::None},
        HookCase{"PulseThrows", TestReply::Ok(Body3000), HookAct::ThrowAtPulse, "",
                 TWebFailure::CallbackFailed, 0, 0, TWebFailure::CallbackFailed}),
    [](const ::testing::TestParamInfo<HookCase>& param) { return param.param.Name; });

// Hooks belong to the transfer they are given to: two objects transferring one
// after the other each report to their own hooks only, and a later transfer
// without hooks reports to nobody.
TEST_F(WebAccess, HooksReachOnlyTheTransferTheyWereGivenTo)
{
    Site.Serve("/a.bin", TestReply::Ok(Body3000));
    Site.Serve("/b.bin", TestReply::Ok(Bytes(1500)));
    // Other gets Web's transport, so it trusts the same CA.
    thttpAccess Other{"https://downloads.corvantis.example/", "", "", Web.Transport()};
    HookLog LogA;
    HookLog LogB;
    ASSERT_TRUE(Web.Download(Site.Url("a.bin"), LoggingHooks(LogA)).Ok());
    const int PulsesA = LogA.Pulses;
    ASSERT_TRUE(Other.Download(Site.Url("b.bin"), LoggingHooks(LogB)).Ok());
    const int PulsesB = LogB.Pulses;
    // These later transfers have no hooks. The logs must stay as they were, and Record must stay
    // silent.
    ASSERT_TRUE(Web.Download(Site.Url("a.bin")).Ok());
    ASSERT_TRUE(Other.QuerySize(Site.Url("b.bin")).Ok());

    using Blocks = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(LogA.Blocks, (Blocks{{1024, 3000}, {2048, 3000}, {3000, 3000}}));
    // 1500 bytes: one full block of 1024, then the remaining 476 to reach 1500.
    EXPECT_EQ(LogB.Blocks, (Blocks{{1024, 1500}, {1500, 1500}}));
    EXPECT_GE(PulsesA, 1);
    EXPECT_GE(PulsesB, 1);
    EXPECT_EQ(LogA.Pulses, PulsesA);
    EXPECT_EQ(LogB.Pulses, PulsesB);
    EXPECT_TRUE(Calls.empty());
}

// ---- recognising a server's not-found page ----

TEST(IsErrorPage, NeedsBothMarkersInAnyAsciiCase)
{
    using namespace std::string_literals;
    EXPECT_TRUE(tAbstractWebAccess::IsErrorPage("<!DOCTYPE HTML><h1>Not Found</h1>"));
    // The s suffix keeps the embedded NUL, so the markers are found on both sides of a NUL and a
    // 0xff byte.
    EXPECT_TRUE(tAbstractWebAccess::IsErrorPage("NOT FOUND\0\xff<!doctype html"s));
    EXPECT_FALSE(tAbstractWebAccess::IsErrorPage("<!DOCTYPE HTML><h1>Gone</h1>"));
    EXPECT_FALSE(tAbstractWebAccess::IsErrorPage("Not Found"));
    // A doubled blank inside either marker breaks it, so neither counts as found.
    EXPECT_FALSE(tAbstractWebAccess::IsErrorPage("<!DOCTYPE  html> not  found"));
    EXPECT_FALSE(tAbstractWebAccess::IsErrorPage(""));
}

// A download looks for the markers piece by piece as the body arrives; any cut
// of the text must give the answer IsErrorPage gives for the whole.
TEST(IsErrorPage, PiecewiseScanAgreesWhereverTheTextIsCut)
{
    // The last text holds only the beginnings of both markers, which must never count as found.
    const std::string texts[] = {
        "xx <!DOCTYPE html> yy Not Found zz", "Not Found first, <!doctype HTML> later",
        "<!doctype html> but nothing missing", "only not found here", "<!doctype htm not foun"};
    for (const std::string& text : texts) {
        // Every first cut and every third second cut from it split each text into up to three
        // pieces, some of them empty where cuts coincide.
        for (std::size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
            for (std::size_t cut2 = cut1; cut2 <= text.size(); cut2 += 3) {
                std::string grown;
                TErrorPageScan scan;
                for (const std::size_t end : {cut1, cut2, text.size()}) {
                    // Scan gets the whole text so far and the offset where the new bytes begin, so
                    // a marker split across pieces must still be found.
                    const std::size_t from = grown.size();
                    grown.append(text, from, end - from);
                    scan.Scan(grown, from);
                }
                EXPECT_EQ(scan.Found(), tAbstractWebAccess::IsErrorPage(text))
                    << text << " cut at " << cut1 << " and " << cut2;
            }
        }
    }
}

// ---- the base class and objects without a user name ----

TEST(AbstractWebAccess, AnswersHttpQueriesNeutrallyWithoutTheNetwork)
{
    // The base class reaches no network. Its size is -1, unlike the 0 that thttpAccess answers for
    // failures. An empty user name leaves HasUser false.
    tAbstractWebAccess web("https://127.0.0.1:1/", "", "");
    std::string content = "left over";
    web.DownloadToString("https://127.0.0.1:1/file.bin", content);
    EXPECT_EQ(content, "");
    EXPECT_EQ(web.RemoteFileSize("https://127.0.0.1:1/file.bin"), -1);
    EXPECT_EQ(web.RemoteFileDate("https://127.0.0.1:1/file.bin"), 0);
    EXPECT_FALSE(web.RemoteFileExists("https://127.0.0.1:1/file.bin"));
    EXPECT_FALSE(web.HasUser);
    EXPECT_FALSE(web.AsciiMode);
    EXPECT_EQ(web.OnProgress, nullptr);
}

TEST(AbstractWebAccess, DownloadAndQuerySizeAreNotOkAndCallNoHook)
{
    tAbstractWebAccess web("https://127.0.0.1:1/", "", "");
    HookLog Log;
    // Neither call is Ok, and no hook is called, not even a pulse.
    const TDownloadResult Got = web.Download("https://127.0.0.1:1/file.bin", LoggingHooks(Log));
    EXPECT_FALSE(Got.Ok());
    EXPECT_EQ(Got.Bytes, "");
    const TSizeResult Size = web.QuerySize("https://127.0.0.1:1/file.bin", LoggingHooks(Log));
    EXPECT_FALSE(Size.Ok());
    EXPECT_EQ(Size.Size, 0);
    EXPECT_TRUE(Log.Blocks.empty());
    EXPECT_EQ(Log.Pulses, 0);
}

TEST(AbstractWebAccess, FtpOperationsWithoutAUserAnswerFalseOrEmpty)
{
    // Without a user name, every FTP operation answers false or "" before any connection.
    thttpAccess web("https://127.0.0.1:1/", "", "");
    EXPECT_FALSE(web.DeleteRemoteFile("file.txt"));
    EXPECT_FALSE(web.SetRemoteDir("/"));
    EXPECT_FALSE(web.UploadString("text", "file.txt"));
    EXPECT_EQ(web.GetRemoteDir(), "");
}

} // namespace
