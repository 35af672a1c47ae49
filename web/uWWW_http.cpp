// thttpAccess: header queries and downloads over HTTPS. Both go through
// libcurl's ordinary transfer, prepared by one function and judged by one
// header policy (THttpAnswer), so that a download agrees with what the header
// query said about the same address.
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/HttpAnswer.h"
#include "web/uWWW.h"
#include "web/uWWWSession.h"

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

Q_LOGGING_CATEGORY(lcWeb, "cvsetup.web")

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t BlockSize = 1024;
constexpr long MaxRedirects = 5;
// The largest body a download takes: its length must fit the signed size the
// header query answers.
constexpr std::int64_t MaxBody = std::numeric_limits<std::int32_t>::max();
// How long the transfer loop waits on its sockets before libcurl looks at the
// transfer again and calls the info callback: bounds how late Cancel and the
// head deadline are noticed while nothing arrives.
constexpr int PollMs = 50;
// The pulse reaches the caller at most this often.
constexpr auto PulseInterval = std::chrono::milliseconds(20);

// One HTTPS transfer in progress: what its callbacks read and fill.
struct TTransfer {
    explicit TTransfer(TWebOutcome& AOutcome, TWebPulseProc APulse)
        : Outcome(AOutcome), Pulse(APulse)
    {
    }

    TWebOutcome& Outcome;
    TWebPulseProc Pulse;
    THttpAnswer Answer;
    bool Cancel = false; // the callbacks' flag, the same variable for the whole transfer
    Clock::time_point HeadDeadline;
    Clock::time_point NextPulse;

    // Downloads only: the storage, sized once when the final head is complete.
    std::string* Content = nullptr;
    const std::string* FileName = nullptr;
    TWebProgressProc Progress = nullptr;
    bool Judged = false; // the final head was judged
    std::size_t Expected = 0;
    std::size_t Reported = 0; // bytes the progress callback has been told of
    TErrorPageScan ErrorPage;

    // Records why the transfer stops; the first reason given stands.
    void Fail(TWebFailure Why)
    {
        if (Outcome.Failure == TWebFailure::None)
            Outcome.Failure = Why;
    }
};

// Sizes the storage of a download from the final answer's head; false (with
// the reason) when the answer brings no body this download can take.
bool SizeStorage(TTransfer& T)
{
    T.Judged = true;
    const std::int64_t length = T.Answer.Length();
    T.Outcome.Expected = length;
    if (length < 0)
        T.Fail(TWebFailure::NoLength);
    else if (length == 0)
        T.Fail(TWebFailure::Empty);
    else if (length > MaxBody)
        T.Fail(TWebFailure::TooLarge);
    if (T.Outcome.Failure != TWebFailure::None)
        return false;
    T.Expected = static_cast<std::size_t>(length);
    // Reserved, not filled: the pages are touched only as the bytes arrive.
    T.Content->reserve(T.Expected);
    AdviseLargePages(T.Content->data(), T.Content->capacity());
    return true;
}

std::size_t OnHeaderLine(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    auto& t = *static_cast<TTransfer*>(User);
    const std::size_t bytes = Size * Count;
    t.Answer.Line(std::string_view(Data, bytes));
    if (t.Content && t.Answer.Final() && !t.Judged && !SizeStorage(t))
        return 0; // ends the transfer before any of the body is read
    return bytes;
}

// Appends a piece of the body and reports each block of 1024 bytes (and the
// last, shorter one) once, as it completes; a cancel stops before the next report.
std::size_t OnBody(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    auto& t = *static_cast<TTransfer*>(User);
    const std::size_t bytes = Size * Count;
    if (!t.Content || !t.Judged || bytes > t.Expected - t.Content->size()) {
        // No body was expected here, or more than the head announced.
        t.Fail(TWebFailure::BadAnswer);
        return 0;
    }
    std::string& content = *t.Content;
    const std::size_t from = content.size();
    content.append(Data, bytes);
    t.Outcome.Received = content.size();
    t.ErrorPage.Scan(content, from);
    try {
        while (t.Progress && t.Reported < content.size()) {
            const std::size_t end = std::min(t.Expected, t.Reported + BlockSize);
            if (end > content.size())
                break; // an unfinished block, reported when it is whole
            t.Reported = end;
            t.Progress(*t.FileName, static_cast<std::uint32_t>(end),
                       static_cast<std::uint32_t>(t.Expected), t.Cancel);
            if (t.Cancel) {
                t.Fail(TWebFailure::Cancelled);
                return 0;
            }
        }
    } catch (...) {
        t.Fail(TWebFailure::CallbackFailed);
        return 0;
    }
    return bytes;
}

// libcurl calls this while the transfer runs, bytes or none: it keeps the
// head deadline, gives the caller its pulse and stops a cancelled transfer.
int OnTransferInfo(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<TTransfer*>(User);
    const auto now = Clock::now();
    if (!t.Answer.Final() && now >= t.HeadDeadline) {
        t.Fail(TWebFailure::HeadTimeout);
        return 1;
    }
    if (t.Pulse && now >= t.NextPulse) {
        try {
            t.Pulse(t.Cancel);
        } catch (...) {
            t.Fail(TWebFailure::CallbackFailed);
            return 1;
        }
        // Time the caller held the transfer (a paused download) does not count
        // against the head.
        const auto after = Clock::now();
        t.HeadDeadline += after - now;
        t.NextPulse = after + PulseInterval;
    }
    if (t.Cancel) {
        t.Fail(TWebFailure::Cancelled);
        return 1;
    }
    return 0;
}

// The one preparation of every HTTPS transfer: what every transfer shares
// (verification, trust, time limits, agent, proxies from the environment),
// https only, redirects to https only and at most a few, the header policy,
// the head deadline and the info callback.
bool PrepareHttps(CURL* Easy, const std::string& Agent, const std::string& Url, TTransfer& T)
{
    const TWebTransport transport = tAbstractWebAccess::Transport();
    const auto now = Clock::now();
    T.HeadDeadline = now + std::chrono::seconds(transport.HeadSeconds);
    T.NextPulse = now;
    return PrepareTransfer(Easy, Agent, "https") &&
           curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str()) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, MaxRedirects) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
           // A proxy's answer to CONNECT is no part of the site's answer.
           curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, OnHeaderLine) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_HEADERDATA, &T) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_XFERINFOFUNCTION, OnTransferInfo) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_XFERINFODATA, &T) == CURLE_OK;
}

// Runs the prepared transfer to its end. The loop waits on the sockets a
// short while at a time, so that libcurl calls the info callback often also
// while nothing arrives.
CURLcode Perform(TWebSession& Session)
{
    if (!Session.Multi)
        Session.Multi = curl_multi_init();
    if (!Session.Multi || curl_multi_add_handle(Session.Multi, Session.Easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;
    for (bool done = false; !done;) {
        int running = 0;
        CURLMcode step = curl_multi_perform(Session.Multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(Session.Multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == Session.Easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done && step == CURLM_OK && running == 0)
            break; // ended without a word: cannot happen, but must not spin
        if (!done && step == CURLM_OK)
            step = curl_multi_poll(Session.Multi, nullptr, 0, PollMs, nullptr);
        if (step != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(Session.Multi, Session.Easy);
    return result;
}

// The failure a libcurl result stands for, when the callbacks gave none.
TWebFailure FailureOf(CURLcode Result)
{
    switch (Result) {
    case CURLE_OK:
        return TWebFailure::None;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return TWebFailure::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return TWebFailure::Unreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return TWebFailure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
        return TWebFailure::SecureChannel;
    case CURLE_TOO_MANY_REDIRECTS:
        return TWebFailure::RedirectLimit;
    case CURLE_OPERATION_TIMEDOUT:
        return TWebFailure::TooSlow;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return TWebFailure::ShortBody;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return TWebFailure::BadAnswer;
    default:
        return TWebFailure::Other;
    }
}

// An address as it may stand in a log line: control characters shown as "?".
std::string Loggable(const std::string& Url)
{
    std::string text = Url;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f)
            c = '?';
    }
    return text;
}

// Completes the outcome of a transfer from libcurl's result and logs a failure.
void Conclude(TTransfer& T, CURL* Easy, CURLcode Result, const char* Method, const std::string& Url,
              const char* ErrorText)
{
    TWebOutcome& o = T.Outcome;
    o.Status = T.Answer.Status();
    if (Result != CURLE_OK) {
        TWebFailure why = FailureOf(Result);
        long redirects = 0;
        long requestBytes = 0;
        curl_easy_getinfo(Easy, CURLINFO_REDIRECT_COUNT, &redirects);
        curl_easy_getinfo(Easy, CURLINFO_REQUEST_SIZE, &requestBytes);
        // An address libcurl will not follow after a redirect is the
        // redirect's fault; a protocol or a head libcurl refuses once the
        // request went out (HTTP/0.9, a head beyond its limit) is the answer's.
        if (why == TWebFailure::BadAddress && (redirects > 0 || o.Status / 100 == 3))
            why = TWebFailure::Redirect;
        else if ((why == TWebFailure::BadAddress || Result == CURLE_OUT_OF_MEMORY) &&
                 requestBytes > 0)
            why = TWebFailure::BadAnswer;
        T.Fail(why);
        o.Detail = ErrorText[0] ? ErrorText : curl_easy_strerror(Result);
    }
    if (o.Failure != TWebFailure::None)
        qCInfo(lcWeb, "%s %s: %s%s%s", Method, Loggable(Url).c_str(), o.Describe().c_str(),
               o.Detail.empty() ? "" : " - ", o.Detail.c_str());
}

// OLE date of a moment given in seconds since 1970 (GMT as the server sent it).
TDateTime OleDate(curl_off_t UnixSeconds)
{
    constexpr curl_off_t SecondsPerDay = 86400;
    constexpr double DaysBefore1970 = 25569;
    curl_off_t days = UnixSeconds / SecondsPerDay;
    curl_off_t seconds = UnixSeconds % SecondsPerDay;
    if (seconds < 0) {
        seconds += SecondsPerDay;
        --days;
    }
    const double date = static_cast<double>(days) + DaysBefore1970;
    const double time = static_cast<double>(seconds) / SecondsPerDay;
    // Before 30 December 1899 the time of day counts away from zero.
    return date < 0 ? date - time : date + time;
}

// What a header query learns of the final answer.
struct THeadAnswer {
    bool Good = false; // status 200
    std::int64_t Length = -1;
    curl_off_t Date = -1;
};

// The three header queries share one request: HEAD, bypassing caches, the URL
// completed with "https://".
THeadAnswer QueryHeaders(TWebSession& Session, const std::string& Agent, const std::string& Url,
                         TWebPulseProc Pulse, TWebOutcome& Outcome)
{
    THeadAnswer answer;
    const std::string url = Url.starts_with("https://") ? Url : "https://" + Url;
    TTransfer t(Outcome, Pulse);
    TCurlList headers;
    CURL* easy = Session.Easy;
    char errorText[CURL_ERROR_SIZE] = {};
    if (!headers.Add("Cache-Control: no-cache") || !headers.Add("Pragma: no-cache") ||
        !PrepareHttps(easy, Agent, url, t) ||
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_FILETIME, 1L) != CURLE_OK) {
        Outcome.Failure = TWebFailure::NoSession;
        return answer;
    }
    const CURLcode result = Perform(Session);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    if (result == CURLE_OK && t.Answer.Status() != 200)
        t.Fail(TWebFailure::HttpStatus);
    Outcome.Expected = t.Answer.Length();
    Conclude(t, easy, result, "HEAD", url, errorText);
    if (Outcome.Failure != TWebFailure::None)
        return answer;
    answer.Good = true;
    answer.Length = t.Answer.Length();
    curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &answer.Date);
    return answer;
}

} // namespace

bool thttpAccess::RemoteFileExists(const std::string& Url)
{
    Outcome = {};
    try {
        if (!EnsureConnected()) {
            Outcome.Failure = TWebFailure::NoSession;
            return false;
        }
        return QueryHeaders(*Session, Agent, Url, OnPulse, Outcome).Good;
    } catch (...) {
        Outcome.Failure = TWebFailure::Other;
        return false;
    }
}

std::int32_t thttpAccess::RemoteFileSize(const std::string& Url)
{
    Outcome = {};
    try {
        if (!EnsureConnected()) {
            Outcome.Failure = TWebFailure::NoSession;
            return 0;
        }
        const THeadAnswer answer = QueryHeaders(*Session, Agent, Url, OnPulse, Outcome);
        if (!answer.Good)
            return 0;
        if (answer.Length < 0)
            Outcome.Failure = TWebFailure::NoLength;
        else if (answer.Length > MaxBody)
            Outcome.Failure = TWebFailure::TooLarge;
        return Outcome.Failure == TWebFailure::None ? static_cast<std::int32_t>(answer.Length) : 0;
    } catch (...) {
        Outcome.Failure = TWebFailure::Other;
        return 0;
    }
}

TDateTime thttpAccess::RemoteFileDate(const std::string& Url)
{
    Outcome = {};
    try {
        if (!EnsureConnected()) {
            Outcome.Failure = TWebFailure::NoSession;
            return 0;
        }
        const THeadAnswer answer = QueryHeaders(*Session, Agent, Url, OnPulse, Outcome);
        return answer.Good && answer.Date != -1 ? OleDate(answer.Date) : 0;
    } catch (...) {
        Outcome.Failure = TWebFailure::Other;
        return 0;
    }
}

void thttpAccess::DownloadToString(const std::string& Url, std::string& Content)
{
    std::string().swap(Content);
    Outcome = {};
    try {
        if (!EnsureConnected()) {
            Outcome.Failure = TWebFailure::NoSession;
            return;
        }
        std::string fileName = TextAfterLast(Url, '/');
        fileName = fileName.substr(0, fileName.find('?'));
        TTransfer t(Outcome, OnPulse);
        t.Content = &Content;
        t.FileName = &fileName;
        t.Progress = OnProgress;
        CURL* easy = Session->Easy;
        char errorText[CURL_ERROR_SIZE] = {};
        if (!PrepareHttps(easy, Agent, Url, t) ||
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText) != CURLE_OK ||
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody) != CURLE_OK ||
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t) != CURLE_OK) {
            Outcome.Failure = TWebFailure::NoSession;
        } else {
            const CURLcode result = Perform(*Session);
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
            if (result == CURLE_OK && !t.Judged)
                t.Fail(TWebFailure::BadAnswer);
            else if (result == CURLE_OK && Content.size() != t.Expected)
                t.Fail(TWebFailure::ShortBody);
            else if (result == CURLE_OK && t.ErrorPage.Found())
                t.Fail(TWebFailure::ErrorPage);
            Conclude(t, easy, result, "GET", Url, errorText);
        }
    } catch (...) {
        if (Outcome.Failure == TWebFailure::None)
            Outcome.Failure = TWebFailure::Other;
    }
    if (Outcome.Failure != TWebFailure::None)
        std::string().swap(Content);
}
