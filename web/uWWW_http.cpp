// thttpAccess: header queries and downloads over HTTPS. Both go through
// libcurl's ordinary transfer, prepared by one function and judged by one
// header policy (THttpAnswer), so that a download agrees with what the header
// query said about the same address.
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/HttpAnswer.h"
#include "web/HttpDate.h"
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
    TTransfer(TWebOutcome& AOutcome, const TTransferHooks& AHooks)
        : Outcome(AOutcome), Hooks(AHooks)
    {
    }

    TWebOutcome& Outcome;
    const TTransferHooks& Hooks;
    THttpAnswer Answer;
    Clock::time_point HeadDeadline;
    Clock::time_point NextPulse;

    // Downloads only: the storage, sized once when the final head is complete.
    std::string* Content = nullptr;
    bool Judged = false; // the final head was judged
    std::size_t Expected = 0;
    std::uint64_t Reported = 0; // bytes the progress callback has been told of
    TErrorPageScan ErrorPage;

    // Streamed downloads only: where the body goes, what was asked for, and
    // where the body stands in the file (counts of the whole file).
    TDownloadSink* Sink = nullptr;
    TStreamResult* Stream = nullptr;
    std::uint64_t AskedFrom = 0;
    std::uint64_t StreamEnd = 0; // Offset + bytes stored so far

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
    const std::int64_t Length = T.Answer.Length();
    T.Outcome.Expected = Length;
    if (Length < 0)
        T.Fail(TWebFailure::NoLength);
    else if (Length == 0)
        T.Fail(TWebFailure::Empty);
    else if (Length > MaxBody)
        T.Fail(TWebFailure::TooLarge);
    if (T.Outcome.Failure != TWebFailure::None)
        return false;
    T.Expected = static_cast<std::size_t>(Length);
    // Reserved, not filled: the pages are touched only as the bytes arrive.
    T.Content->reserve(T.Expected);
    AdviseLargePages(T.Content->data(), T.Content->capacity());
    return true;
}

// Judges the final head of a streamed download: a whole file (200), or the
// rest asked for (206 from the offset to the end); then hands it to the sink.
// False (with the reason) when the body is not to be read.
bool StartStream(TTransfer& T)
{
    T.Judged = true;
    const int Status = T.Answer.Status();
    const std::int64_t Length = T.Answer.Length();
    TStreamResult& S = *T.Stream;
    T.Outcome.Expected = Length;
    S.Validator = T.Answer.Validator();
    if (Status == 206 && T.AskedFrom > 0) {
        const auto Range = T.Answer.ContentRange();
        if (!Range || Range->First != T.AskedFrom || Range->Last + 1 != Range->Total ||
            Length < 0 || static_cast<std::uint64_t>(Length) != Range->Total - Range->First) {
            T.Fail(TWebFailure::BadAnswer);
            return false;
        }
        S.Offset = Range->First;
        S.Total = Range->Total;
    } else if (Status == 200) {
        if (Length < 0)
            T.Fail(TWebFailure::NoLength);
        else if (Length == 0)
            T.Fail(TWebFailure::Empty);
        if (T.Outcome.Failure != TWebFailure::None)
            return false;
        S.Offset = 0;
        S.Total = static_cast<std::uint64_t>(Length);
    } else {
        T.Fail(Status == 416 ? TWebFailure::RangeRefused : TWebFailure::HttpStatus);
        return false;
    }
    T.StreamEnd = S.Offset;
    T.Reported = S.Offset;
    bool Taken = false;
    try {
        Taken = T.Sink->Start(S.Offset, S.Total, S.Validator);
    } catch (...) {
        T.Fail(TWebFailure::CallbackFailed);
        return false;
    }
    if (!Taken) {
        T.Fail(TWebFailure::NotStored);
        S.Total = 0;
    }
    return Taken;
}

std::size_t OnHeaderLine(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    auto& T = *static_cast<TTransfer*>(User);
    const std::size_t Bytes = Size * Count;
    T.Answer.Line(std::string_view(Data, Bytes));
    if (T.Answer.Final() && !T.Judged &&
        ((T.Content && !SizeStorage(T)) || (T.Sink && !StartStream(T))))
        return 0; // ends the transfer before any of the body is read
    return Bytes;
}

// Tells the progress hook of each block of 1024 bytes (and the last, shorter
// one) that has arrived whole up to Arrived, once; false, with the transfer
// failed, when the hook asks to stop.
bool ReportBlocks(TTransfer& T, std::uint64_t Arrived, std::uint64_t Total)
{
    while (T.Hooks.Progress && T.Reported < Arrived) {
        const std::uint64_t End = std::min<std::uint64_t>(Total, T.Reported + BlockSize);
        if (End > Arrived)
            break; // an unfinished block, reported when it is whole
        T.Reported = End;
        if (T.Hooks.Progress(End, Total)) {
            T.Fail(TWebFailure::Cancelled);
            return false;
        }
    }
    return true;
}

// Hands a piece of a streamed body to the sink and reports each block of
// 1024 bytes of the file once, as it completes.
std::size_t OnStreamBody(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    auto& T = *static_cast<TTransfer*>(User);
    const std::size_t Bytes = Size * Count;
    const std::uint64_t Total = T.Stream->Total;
    if (!T.Judged || Bytes > Total - T.StreamEnd) {
        T.Fail(TWebFailure::BadAnswer);
        return 0;
    }
    try {
        if (!T.Sink->Write(std::string_view(Data, Bytes))) {
            T.Fail(TWebFailure::NotStored);
            return 0;
        }
        T.StreamEnd += Bytes;
        T.Outcome.Received += Bytes;
        if (!ReportBlocks(T, T.StreamEnd, Total))
            return 0;
    } catch (...) {
        T.Fail(TWebFailure::CallbackFailed);
        return 0;
    }
    return Bytes;
}

// Appends a piece of the body and reports each block of 1024 bytes (and the
// last, shorter one) once, as it completes; a cancel stops before the next report.
std::size_t OnBody(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    auto& T = *static_cast<TTransfer*>(User);
    const std::size_t Bytes = Size * Count;
    if (!T.Content || !T.Judged || Bytes > T.Expected - T.Content->size()) {
        // No body was expected here, or more than the head announced.
        T.Fail(TWebFailure::BadAnswer);
        return 0;
    }
    std::string& Content = *T.Content;
    const std::size_t From = Content.size();
    Content.append(Data, Bytes);
    T.Outcome.Received = Content.size();
    T.ErrorPage.Scan(Content, From);
    try {
        if (!ReportBlocks(T, Content.size(), T.Expected))
            return 0;
    } catch (...) {
        T.Fail(TWebFailure::CallbackFailed);
        return 0;
    }
    return Bytes;
}

// libcurl calls this while the transfer runs, bytes or none: it keeps the
// head deadline, gives the caller its pulse and stops a cancelled transfer.
int OnTransferInfo(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& T = *static_cast<TTransfer*>(User);
    const auto Now = Clock::now();
    if (!T.Answer.Final() && Now >= T.HeadDeadline) {
        T.Fail(TWebFailure::HeadTimeout);
        return 1;
    }
    if (T.Hooks.Pulse && Now >= T.NextPulse) {
        bool Stop = false;
        try {
            Stop = T.Hooks.Pulse();
        } catch (...) {
            T.Fail(TWebFailure::CallbackFailed);
            return 1;
        }
        if (Stop) {
            T.Fail(TWebFailure::Cancelled);
            return 1;
        }
        // Time the caller held the transfer (a paused download) does not count
        // against the head.
        const auto After = Clock::now();
        T.HeadDeadline += After - Now;
        T.NextPulse = After + PulseInterval;
    }
    return 0;
}

// The one preparation of every HTTPS transfer: what every transfer shares
// (verification, trust, time limits, agent, proxies from the environment),
// https only, redirects to https only and at most a few, the header policy,
// the head deadline and the info callback.
bool PrepareHttps(CURL* Easy, const TWebTransport& Transport, const std::string& Agent,
                  const std::string& Url, TTransfer& T)
{
    const auto Now = Clock::now();
    T.HeadDeadline = Now + std::chrono::seconds(Transport.HeadSeconds);
    T.NextPulse = Now;
    return PrepareTransfer(Easy, Transport, Agent, "https") &&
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
    CURLcode Result = CURLE_FAILED_INIT;
    for (bool Done = false; !Done;) {
        int Running = 0;
        CURLMcode Step = curl_multi_perform(Session.Multi, &Running);
        int Queued = 0;
        while (CURLMsg* Message = curl_multi_info_read(Session.Multi, &Queued)) {
            if (Message->msg == CURLMSG_DONE && Message->easy_handle == Session.Easy) {
                Result = Message->data.result;
                Done = true;
            }
        }
        if (!Done && Step == CURLM_OK && Running == 0)
            break; // ended without a word: cannot happen, but must not spin
        if (!Done && Step == CURLM_OK)
            Step = curl_multi_poll(Session.Multi, nullptr, 0, PollMs, nullptr);
        if (Step != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(Session.Multi, Session.Easy);
    return Result;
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
    case CURLE_SEND_ERROR:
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
    std::string Text = Url;
    for (char& C : Text) {
        if (static_cast<unsigned char>(C) < ' ' || C == 0x7f)
            C = '?';
    }
    return Text;
}

// Completes the outcome of a transfer from libcurl's result and logs a failure.
void Conclude(TTransfer& T, CURL* Easy, CURLcode Result, const char* Method, const std::string& Url,
              const char* ErrorText)
{
    TWebOutcome& O = T.Outcome;
    O.Status = T.Answer.Status();
    O.RetryAfter = T.Answer.RetryAfter();
    if (Result != CURLE_OK) {
        TWebFailure Why = FailureOf(Result);
        long Redirects = 0;
        long RequestBytes = 0;
        curl_easy_getinfo(Easy, CURLINFO_REDIRECT_COUNT, &Redirects);
        curl_easy_getinfo(Easy, CURLINFO_REQUEST_SIZE, &RequestBytes);
        // An address libcurl will not follow after a redirect is the
        // redirect's fault; a protocol or a head libcurl refuses once the
        // request went out (HTTP/0.9, a head beyond its limit) is the answer's.
        if (Why == TWebFailure::BadAddress && (Redirects > 0 || O.Status / 100 == 3))
            Why = TWebFailure::Redirect;
        else if ((Why == TWebFailure::BadAddress || Result == CURLE_OUT_OF_MEMORY) &&
                 RequestBytes > 0)
            Why = TWebFailure::BadAnswer;
        T.Fail(Why);
        O.Detail = ErrorText[0] ? ErrorText : curl_easy_strerror(Result);
    }
    if (O.Failure != TWebFailure::None)
        qCInfo(lcWeb, "%s %s: %s%s%s", Method, Loggable(Url).c_str(), O.Describe().c_str(),
               O.Detail.empty() ? "" : " - ", O.Detail.c_str());
}

// What a header query learns of the final answer.
struct THeadAnswer {
    bool Good = false; // status 200
    std::int64_t Length = -1;
    std::string LastModified; // as the server sent it
};

// The three header queries share one request: HEAD, bypassing caches, the URL
// completed with "https://".
THeadAnswer QueryHeaders(TWebSession& Session, const TWebTransport& Transport,
                         const std::string& Agent, const std::string& Url,
                         const TTransferHooks& Hooks, TWebOutcome& Outcome)
{
    THeadAnswer Answer;
    const std::string FullUrl = Url.starts_with("https://") ? Url : "https://" + Url;
    TTransfer T(Outcome, Hooks);
    TCurlList Headers;
    CURL* Easy = Session.Easy;
    char ErrorText[CURL_ERROR_SIZE] = {};
    if (!Headers.Add("Cache-Control: no-cache") || !Headers.Add("Pragma: no-cache") ||
        !PrepareHttps(Easy, Transport, Agent, FullUrl, T) ||
        curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers.Get()) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorText) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_NOBODY, 1L) != CURLE_OK) {
        Outcome.Failure = TWebFailure::NoSession;
        return Answer;
    }
    const CURLcode Result = Perform(Session);
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, nullptr);
    if (Result == CURLE_OK && T.Answer.Status() != 200)
        T.Fail(TWebFailure::HttpStatus);
    Outcome.Expected = T.Answer.Length();
    Conclude(T, Easy, Result, "HEAD", FullUrl, ErrorText);
    if (Outcome.Failure != TWebFailure::None)
        return Answer;
    Answer.Good = true;
    Answer.Length = T.Answer.Length();
    Answer.LastModified = T.Answer.LastModified();
    return Answer;
}

// The object's callbacks as the hooks of one transfer. Both are handed one
// cancel flag for the whole transfer, as they always were; the progress
// callback, when FileName is given, is told it.
TTransferHooks CallbackHooks(const tAbstractWebAccess& Web, bool& Cancel,
                             const std::string* FileName = nullptr)
{
    TTransferHooks Hooks;
    if (Web.OnProgress && FileName) {
        Hooks.Progress = [Progress = Web.OnProgress, FileName, &Cancel](std::uint64_t Done,
                                                                        std::uint64_t Total) {
            Progress(*FileName, static_cast<std::uint32_t>(Done), static_cast<std::uint32_t>(Total),
                     Cancel);
            return Cancel;
        };
    }
    if (Web.OnPulse) {
        Hooks.Pulse = [Pulse = Web.OnPulse, &Cancel] {
            Pulse(Cancel);
            return Cancel;
        };
    }
    return Hooks;
}

} // namespace

bool thttpAccess::RemoteFileExists(const std::string& Url)
{
    FOutcome = {};
    try {
        if (!EnsureConnected()) {
            FOutcome.Failure = TWebFailure::NoSession;
            return false;
        }
        bool Cancel = false;
        return QueryHeaders(*Session, FTransport, Agent, Url, CallbackHooks(*this, Cancel),
                            FOutcome)
            .Good;
    } catch (...) {
        FOutcome.Failure = TWebFailure::Other;
        return false;
    }
}

TSizeResult thttpAccess::QuerySize(const std::string& Url, const TTransferHooks& Hooks)
{
    TSizeResult Result;
    TWebOutcome& Outcome = Result.Outcome;
    try {
        if (!EnsureConnected()) {
            Outcome.Failure = TWebFailure::NoSession;
        } else {
            const THeadAnswer Answer =
                QueryHeaders(*Session, FTransport, Agent, Url, Hooks, Outcome);
            if (Answer.Good && Answer.Length < 0)
                Outcome.Failure = TWebFailure::NoLength;
            else if (Answer.Good)
                Result.Size = Answer.Length;
        }
    } catch (...) {
        Result.Size = 0;
        if (Outcome.Failure == TWebFailure::None)
            Outcome.Failure = TWebFailure::Other;
    }
    FOutcome = Outcome;
    return Result;
}

std::int32_t thttpAccess::RemoteFileSize(const std::string& Url)
{
    try {
        bool Cancel = false;
        const TSizeResult Result = QuerySize(Url, CallbackHooks(*this, Cancel));
        if (!Result.Ok())
            return 0;
        if (Result.Size > MaxBody) {
            FOutcome.Failure = TWebFailure::TooLarge;
            return 0;
        }
        return static_cast<std::int32_t>(Result.Size);
    } catch (...) {
        FOutcome = {};
        FOutcome.Failure = TWebFailure::Other;
        return 0;
    }
}

TDateTime thttpAccess::RemoteFileDate(const std::string& Url)
{
    FOutcome = {};
    try {
        if (!EnsureConnected()) {
            FOutcome.Failure = TWebFailure::NoSession;
            return 0;
        }
        bool Cancel = false;
        const THeadAnswer Answer =
            QueryHeaders(*Session, FTransport, Agent, Url, CallbackHooks(*this, Cancel), FOutcome);
        // The date's fields as the server wrote them; 0 for one that does
        // not exist or cannot be read.
        return Answer.Good ? HttpDateToOle(Answer.LastModified) : 0;
    } catch (...) {
        FOutcome.Failure = TWebFailure::Other;
        return 0;
    }
}

TDownloadResult thttpAccess::Download(const std::string& Url, const TTransferHooks& Hooks)
{
    TDownloadResult Result;
    TWebOutcome& Outcome = Result.Outcome;
    try {
        if (!EnsureConnected()) {
            Outcome.Failure = TWebFailure::NoSession;
        } else {
            TTransfer T(Outcome, Hooks);
            T.Content = &Result.Bytes;
            CURL* Easy = Session->Easy;
            char ErrorText[CURL_ERROR_SIZE] = {};
            if (!PrepareHttps(Easy, FTransport, Agent, Url, T) ||
                curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorText) != CURLE_OK ||
                curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, OnBody) != CURLE_OK ||
                curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &T) != CURLE_OK) {
                Outcome.Failure = TWebFailure::NoSession;
            } else {
                const CURLcode Code = Perform(*Session);
                curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, nullptr);
                if (Code == CURLE_OK && !T.Judged)
                    T.Fail(TWebFailure::BadAnswer);
                else if (Code == CURLE_OK && Result.Bytes.size() != T.Expected)
                    T.Fail(TWebFailure::ShortBody);
                else if (Code == CURLE_OK && T.ErrorPage.Found())
                    T.Fail(TWebFailure::ErrorPage);
                Conclude(T, Easy, Code, "GET", Url, ErrorText);
            }
        }
    } catch (...) {
        if (Outcome.Failure == TWebFailure::None)
            Outcome.Failure = TWebFailure::Other;
    }
    if (Outcome.Failure != TWebFailure::None)
        std::string().swap(Result.Bytes);
    FOutcome = Outcome;
    return Result;
}

TStreamResult thttpAccess::DownloadTo(const std::string& Url, TDownloadSink& Sink,
                                      const TResumeFrom& From, const TTransferHooks& Hooks)
{
    TStreamResult Result;
    TWebOutcome& Outcome = Result.Outcome;
    try {
        if (!EnsureConnected()) {
            Outcome.Failure = TWebFailure::NoSession;
        } else {
            TTransfer T(Outcome, Hooks);
            T.Sink = &Sink;
            T.Stream = &Result;
            T.AskedFrom = From.Offset;
            CURL* Easy = Session->Easy;
            char ErrorText[CURL_ERROR_SIZE] = {};
            TCurlList Headers;
            const std::string Range = From.Offset > 0 ? std::to_string(From.Offset) + "-" : "";
            // The rest only of the same version: any other answers with all of it.
            const bool Prepared =
                (From.Offset == 0 || From.Validator.empty() ||
                 Headers.Add("If-Range: " + From.Validator)) &&
                PrepareHttps(Easy, FTransport, Agent, Url, T) &&
                curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorText) == CURLE_OK &&
                curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, OnStreamBody) == CURLE_OK &&
                curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &T) == CURLE_OK &&
                curl_easy_setopt(Easy, CURLOPT_RANGE, Range.empty() ? nullptr : Range.c_str()) ==
                    CURLE_OK &&
                curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers.Get()) == CURLE_OK;
            if (!Prepared) {
                Outcome.Failure = TWebFailure::NoSession;
            } else {
                const CURLcode Code = Perform(*Session);
                curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, nullptr);
                curl_easy_setopt(Easy, CURLOPT_RANGE, nullptr);
                curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, nullptr);
                if (Code == CURLE_OK && !T.Judged)
                    T.Fail(TWebFailure::BadAnswer);
                else if (Code == CURLE_OK && T.StreamEnd != Result.Total)
                    T.Fail(TWebFailure::ShortBody);
                Conclude(T, Easy, Code, "GET", Url, ErrorText);
            }
        }
    } catch (...) {
        if (Outcome.Failure == TWebFailure::None)
            Outcome.Failure = TWebFailure::Other;
    }
    FOutcome = Outcome;
    return Result;
}

void thttpAccess::DownloadToString(const std::string& Url, std::string& Content)
{
    // The old text goes first, so that it and the new one are never held together.
    std::string().swap(Content);
    try {
        std::string FileName = TextAfterLast(Url, '/');
        FileName = FileName.substr(0, FileName.find('?'));
        bool Cancel = false;
        Content = Download(Url, CallbackHooks(*this, Cancel, &FileName)).Bytes;
    } catch (...) {
        FOutcome = {};
        FOutcome.Failure = TWebFailure::Other;
    }
}
