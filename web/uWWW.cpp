/*
 * Provides the base web access, which owns a libcurl session, the common set-up of each transfer,
 * the detection of error pages sent in place of a file, and the wording of a transfer's outcome.
 * EnsureConnected creates the session on first use, after a single process-wide libcurl start, and
 * with a user name also calls FtpLogin until it succeeds; the destructor frees the handles.
 * PrepareTransfer resets an easy handle and applies the same security and speed options before
 * each transfer. The transfer methods here answer with failure or nothing and store that outcome
 * in FOutcome.
 */
#include "web/uWWW.h"

#include "cvconfig.h"
#include "web/uWWWSession.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

namespace {

// The program's own file name, from the /proc/self/exe link; it is empty when the link cannot be
// read, and PrepareTransfer then sets no user agent.
std::string OwnProgramName()
{
    std::error_code Failed;
    const auto Exe = std::filesystem::read_symlink("/proc/self/exe", Failed);
    return Failed ? std::string() : Exe.filename().string();
}

} // namespace

TWebTransport TWebTransport::Default()
{
    return {.CaFile = CVSETUP_CA_FILE};
}

bool PrepareTransfer(CURL* Easy, const TWebTransport& Transport, const std::string& Agent,
                     const char* Protocol)
{
    // Resetting first clears the options of an earlier transfer on the same handle, such as an
    // agent or CA file that this call would leave unset.
    curl_easy_reset(Easy);
    // The chain stops at the first option libcurl refuses, leaving the rest unset and the result
    // false. Peer and host-name verification (2) are always on, and NOSIGNAL keeps libcurl's
    // timeouts from raising signals.
    bool Ok =
        curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, Protocol) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT, Transport.ConnectSeconds) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_LIMIT, Transport.LowSpeedBytes) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_TIME, Transport.LowSpeedSeconds) == CURLE_OK;
    if (Ok && !Agent.empty())
        Ok = curl_easy_setopt(Easy, CURLOPT_USERAGENT, Agent.c_str()) == CURLE_OK;
    if (Ok && !Transport.CaFile.empty())
        Ok = curl_easy_setopt(Easy, CURLOPT_CAINFO, Transport.CaFile.c_str()) == CURLE_OK;
    return Ok;
}

tAbstractWebAccess::tAbstractWebAccess(const std::string& AServer, const std::string& AUser,
                                       const std::string& APassword,
                                       const TWebTransport& ATransport)
    : Agent(OwnProgramName()), HasUser(!AUser.empty()), Server(AServer), User(AUser),
      Password(APassword), FTransport(ATransport)
{
}

tAbstractWebAccess::~tAbstractWebAccess()
{
    if (Session) {
        // Closes the FTP connection (if any) and then the session's other connections.
        if (Session->Easy)
            curl_easy_cleanup(Session->Easy);
        if (Session->Multi)
            curl_multi_cleanup(Session->Multi);
        delete Session;
    }
}

bool tAbstractWebAccess::EnsureConnected()
{
    // RefuseSession blocks only the creation of a session; one that already exists is still used.
    if (!Session && FTransport.RefuseSession)
        return false;
    if (!Session) {
        static std::once_flag Initialised;
        static bool Ready = false;
        // libcurl's global start runs once per process, however many objects call this; if it
        // fails, Ready stays false and every later call fails without retrying.
        std::call_once(Initialised, [] { Ready = curl_global_init(CURL_GLOBAL_DEFAULT) == 0; });
        CURL* Easy = Ready ? curl_easy_init() : nullptr;
        if (!Easy)
            return false;
        // A fresh session has an easy handle only: no multi handle, and not logged in.
        Session = new TWebSession{Easy, nullptr, false, {}};
    }
    if (!HasUser)
        return true;
    // A failed login is tried again on the next call, since FtpConnected stays false.
    if (!Session->FtpConnected)
        Session->FtpConnected = FtpLogin(*Session, *this);
    return Session->FtpConnected;
}

namespace {

// Whether Data holds Marker (lower case) in any ASCII case. Marker[Anchor] is
// no letter, so memchr can find the candidates.
bool ContainsAnyCase(const char* Data, std::size_t Size, std::string_view Marker,
                     std::size_t Anchor)
{
    if (Size < Marker.size())
        return false;
    const char* From = Data + Anchor;
    // Example: with Size 20, "not found" (9 bytes) and Anchor 3, candidates for the blank run from
    // Data+3 to Data+14, so a match starting at 11 ends at 19.
    const char* const Last = Data + (Size - Marker.size()) + Anchor; // last possible anchor
    while (From <= Last) {
        const void* Hit =
            std::memchr(From, Marker[Anchor], static_cast<std::size_t>(Last - From) + 1);
        if (!Hit)
            return false;
        const char* Start = static_cast<const char*>(Hit) - Anchor;
        bool Same = true;
        for (std::size_t I = 0; Same && I < Marker.size(); ++I) {
            // Only Data is lowered, so Marker must be written in lower case.
            char C = Start[I];
            if (C >= 'A' && C <= 'Z')
                C = static_cast<char>(C - 'A' + 'a');
            Same = C == Marker[I];
        }
        if (Same)
            return true;
        From = static_cast<const char*>(Hit) + 1;
    }
    return false;
}

constexpr std::string_view Doctype = "<!doctype html";
constexpr std::string_view NotFound = "not found";

} // namespace

void TErrorPageScan::Scan(std::string_view Text, std::size_t From)
{
    // Start early enough to catch a marker split across two pieces.
    auto Look = [&](std::string_view Marker, std::size_t Anchor, std::size_t Start) {
        // Begin backs up Marker.size() - 1 bytes before From: with From 100, "<!doctype html" (14
        // bytes) is searched from 87, so Text must hold the earlier bytes as well as the new ones.
        const std::size_t Begin = Start >= Marker.size() - 1 ? Start - (Marker.size() - 1) : 0;
        return ContainsAnyCase(Text.data() + Begin, Text.size() - Begin, Marker, Anchor);
    };
    // "not found" is common in texts; it is looked for (over the whole text
    // once) only when the rarer "<!doctype html" has been seen.
    if (!FHasDoctype) {
        FHasDoctype = Look(Doctype, 0, From);
        if (FHasDoctype)
            FHasNotFound = Look(NotFound, 3, 0);
    } else if (!FHasNotFound) {
        // Later pieces look for "not found" only around the new bytes.
        FHasNotFound = Look(NotFound, 3, From);
    }
}

bool tAbstractWebAccess::IsErrorPage(const std::string& Text)
{
    TErrorPageScan Scan;
    Scan.Scan(Text, 0);
    return Scan.Found();
}

// The base class knows no remote file: size -1, no content, date 0, not there.
std::int32_t tAbstractWebAccess::RemoteFileSize(const std::string&)
{
    return -1;
}

void tAbstractWebAccess::DownloadToString(const std::string&, std::string& Content)
{
    Content.clear();
}

TDateTime tAbstractWebAccess::RemoteFileDate(const std::string&)
{
    return 0;
}

bool tAbstractWebAccess::RemoteFileExists(const std::string&)
{
    return false;
}

TDownloadResult tAbstractWebAccess::Download(const std::string&, const TTransferHooks&)
{
    TDownloadResult Result;
    // The failure is Other, which Describe words through its final case; the same outcome is kept
    // in FOutcome.
    Result.Outcome.Failure = TWebFailure::Other;
    FOutcome = Result.Outcome;
    return Result;
}

TSizeResult tAbstractWebAccess::QuerySize(const std::string&, const TTransferHooks&)
{
    TSizeResult Result;
    Result.Outcome.Failure = TWebFailure::Other;
    FOutcome = Result.Outcome;
    return Result;
}

TStreamResult tAbstractWebAccess::DownloadTo(const std::string&, TDownloadSink&, const TResumeFrom&,
                                             const TTransferHooks&)
{
    TStreamResult Result;
    Result.Outcome.Failure = TWebFailure::Other;
    FOutcome = Result.Outcome;
    return Result;
}

namespace {

std::string ReceivedOf(const TWebOutcome& O)
{
    // Example: Received 300 and Expected 1000 give "received 300 of 1000 bytes: ", which the
    // case's own words complete.
    return "received " + std::to_string(O.Received) + " of " + std::to_string(O.Expected) +
           " bytes: ";
}

} // namespace

std::string TWebOutcome::Describe() const
{
    switch (Failure) {
    case TWebFailure::None:
        return "";
    case TWebFailure::NoSession:
        return "the network library could not be started";
    case TWebFailure::BadAddress:
        return "the address is not a valid https address";
    case TWebFailure::Unreachable:
        return "the site could not be reached";
    case TWebFailure::Certificate:
        return "the site's certificate could not be verified";
    case TWebFailure::SecureChannel:
        return "no secure connection could be made to the site";
    case TWebFailure::Redirect:
        return "the site redirected to an address that is not https";
    case TWebFailure::RedirectLimit:
        return "the site redirected too many times";
    case TWebFailure::HeadTimeout:
        return "the site did not answer in time";
    case TWebFailure::TooSlow:
        // Only a positive Expected adds the byte count; otherwise the site is said to have stopped
        // answering.
        return Expected > 0 ? ReceivedOf(*this) + "the transfer stalled"
                            : "the site stopped answering";
    case TWebFailure::BadAnswer:
        return "the site's answer could not be understood";
    case TWebFailure::HttpStatus:
        return "the site answered with status " + std::to_string(Status);
    case TWebFailure::NoLength:
        return "the site did not say how large the file is";
    case TWebFailure::Empty:
        return "the site sent an empty file";
    case TWebFailure::TooLarge:
        return "the file is larger than 2 GB";
    case TWebFailure::ShortBody:
        return ReceivedOf(*this) + "the connection closed early";
    case TWebFailure::ErrorPage:
        return "the site sent an error page instead of the file";
    case TWebFailure::RangeRefused:
        return "the site refused to send the rest of the file";
    case TWebFailure::NotStored:
        return ReceivedOf(*this) + "the bytes could not be stored";
    case TWebFailure::Cancelled:
        return "the transfer was cancelled";
    case TWebFailure::CallbackFailed:
        return "the transfer was stopped by an internal error";
    case TWebFailure::Other:
        break;
    }
    // Other, and any value no case names, ends here; Detail is appended when it is not empty.
    return Detail.empty() ? "the transfer failed" : "the transfer failed: " + Detail;
}
