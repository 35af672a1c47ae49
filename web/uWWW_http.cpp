// thttpAccess: header queries and downloads over HTTPS.
#include "support/QelUtils.h"
#include "web/HttpHead.h"
#include "web/uWWW.h"
#include "web/uWWWSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <openssl/ssl.h>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>

namespace {

constexpr std::size_t BlockSize = 1024;
constexpr long MaxRedirects = 5;

// The status code of the last answer, as the text of its status line; an
// interim answer or a redirect is replaced by the one that follows.
struct TStatusLine {
    std::string Text;
    bool Seen = false;
};

std::size_t ReadHeaderLine(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    const std::size_t bytes = Size * Count;
    const std::string_view line(Data, bytes);
    if (line.starts_with("HTTP/")) {
        auto& status = *static_cast<TStatusLine*>(User);
        const auto begin = line.find(' ');
        const auto end = line.find_first_of(" \r\n", begin == line.npos ? line.npos : begin + 1);
        status.Seen = begin != line.npos;
        status.Text = status.Seen ? std::string(line.substr(begin + 1, end - begin - 1)) : "";
    }
    return bytes;
}

// Options of every HTTPS request: redirects only to https, and at most a few.
bool PrepareHttps(CURL* Easy, const std::string& Agent, const std::string& Url, TStatusLine& Status)
{
    return PrepareTransfer(Easy, Agent, "https") &&
           curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str()) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, MaxRedirects) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, ReadHeaderLine) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_HEADERDATA, &Status) == CURLE_OK;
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

// A large body is faulted in 2 MiB pages rather than 4 KiB ones where the
// kernel offers that: a setup file arrives faster. Pages stay unresident until
// bytes arrive either way.
void PreferLargePages([[maybe_unused]] std::string& Storage)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t LargePage = 2u << 20;
    if (Storage.capacity() < 2 * LargePage)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(Storage.data());
    const std::uintptr_t first = (begin + LargePage - 1) & ~(LargePage - 1);
    const std::uintptr_t last = (begin + Storage.capacity()) & ~(LargePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// What one download reports to and fills.
struct TDownload {
    std::string& Content;
    const std::string& FileName;
    TWebProgressProc Progress;
    bool Cancel = false; // the callback's flag, the same variable for every block
    TErrorPageScan ErrorPage;
};

// An address taken apart for a request of its own making.
class TUrl {
public:
    TUrl() : Handle(curl_url()) {}
    ~TUrl() { curl_url_cleanup(Handle); }
    TUrl(const TUrl&) = delete;
    TUrl& operator=(const TUrl&) = delete;

    // Takes an absolute address, or one relative to the address held.
    bool Set(const std::string& Text)
    {
        return Handle && curl_url_set(Handle, CURLUPART_URL, Text.c_str(), 0) == CURLUE_OK;
    }
    std::string Get(CURLUPart Part) const
    {
        char* text = nullptr;
        std::string result;
        if (curl_url_get(Handle, Part, &text, 0) == CURLUE_OK && text)
            result = text;
        curl_free(text);
        return result;
    }

private:
    CURLU* Handle;
};

// Whether Text can stand in a request line or header unaltered: no control
// character, no blank, so nothing in an address can end the line early.
bool IsPrintableToken(std::string_view Text)
{
    for (const char c : Text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f)
            return false;
    }
    return !Text.empty();
}

// The GET request for an https address; empty for any other address.
std::string GetRequest(const TUrl& Url, const std::string& Agent)
{
    if (Url.Get(CURLUPART_SCHEME) != "https")
        return "";
    std::string host = Url.Get(CURLUPART_HOST);
    const std::string port = Url.Get(CURLUPART_PORT);
    if (!port.empty())
        host += ":" + port;
    std::string target = Url.Get(CURLUPART_PATH);
    const std::string query = Url.Get(CURLUPART_QUERY);
    if (!query.empty())
        target += "?" + query;
    if (!IsPrintableToken(host) || !IsPrintableToken(target))
        return "";
    std::string agent;
    for (const char c : Agent) {
        if (static_cast<unsigned char>(c) >= ' ' && c != 0x7f)
            agent += c;
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!agent.empty())
        request += "User-Agent: " + agent + "\r\n";
    return request + "Accept: */*\r\nConnection: close\r\n\r\n";
}

// Lets OpenSSL read several TLS records from the socket at a time rather than
// each record's header and body with a call each. Safe only because the
// exchange below asks for bytes until none are left before it waits on the
// socket: libcurl's own transfer loop would wait while records sat buffered.
CURLcode ReadAheadInTls(CURL*, void* Context, void*)
{
    constexpr long ReadAheadBytes = 64 * 1024; // a few 16 KiB records; more was slower
    auto* context = static_cast<SSL_CTX*>(Context);
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, ReadAheadBytes);
    return CURLE_OK;
}

// Whether libcurl hands OpenSSL contexts to CURLOPT_SSL_CTX_FUNCTION.
bool TlsIsOpenSsl()
{
    static const bool openSsl = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info && info->ssl_version &&
               std::string_view(info->ssl_version).starts_with("OpenSSL/");
    }();
    return openSsl;
}

// One HTTP/1.1 exchange over a connection that libcurl opens and secures
// (server certificate and name verified as for every transfer). The download
// speaks HTTP itself over it so that the body is decrypted straight into its
// place in the answer: a setup file of hundreds of megabytes then costs one
// pass over memory instead of two. A transfer slower than the low-speed limit
// is abandoned here as libcurl would.
class THttpsExchange {
public:
    THttpsExchange() : Easy(curl_easy_init()) {}
    ~THttpsExchange()
    {
        if (Easy)
            curl_easy_cleanup(Easy);
    }
    THttpsExchange(const THttpsExchange&) = delete;
    THttpsExchange& operator=(const THttpsExchange&) = delete;

    bool Open(const std::string& Agent, const std::string& Url)
    {
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (!Easy || !PrepareTransfer(Easy, Agent, "https") ||
            curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str()) != CURLE_OK ||
            curl_easy_setopt(Easy, CURLOPT_CONNECT_ONLY, 1L) != CURLE_OK ||
            curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) != CURLE_OK ||
            (TlsIsOpenSsl() &&
             curl_easy_setopt(Easy, CURLOPT_SSL_CTX_FUNCTION, ReadAheadInTls) != CURLE_OK) ||
            curl_easy_perform(Easy) != CURLE_OK ||
            curl_easy_getinfo(Easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
            socket == CURL_SOCKET_BAD)
            return false;
        Socket = socket;
        const TWebTransport transport = tAbstractWebAccess::Transport();
        LowSpeedBytes = transport.LowSpeedBytes;
        LowSpeedWindow = std::chrono::seconds(std::max(1L, transport.LowSpeedSeconds));
        WindowStart = Clock::now();
        return true;
    }

    bool SendAll(std::string_view Data)
    {
        while (!Data.empty()) {
            std::size_t sent = 0;
            const CURLcode result = curl_easy_send(Easy, Data.data(), Data.size(), &sent);
            if (result == CURLE_AGAIN) {
                if (!Wait(POLLOUT))
                    return false;
                continue;
            }
            if (result != CURLE_OK)
                return false;
            Data.remove_prefix(sent);
        }
        return true;
    }

    // Up to Size bytes into Into: how many came, 0 when the server closed the
    // connection, -1 when it failed or went too slow.
    std::ptrdiff_t Receive(char* Into, std::size_t Size)
    {
        for (;;) {
            std::size_t received = 0;
            const CURLcode result = curl_easy_recv(Easy, Into, Size, &received);
            if (result == CURLE_OK) {
                WindowBytes += received;
                return static_cast<std::ptrdiff_t>(received);
            }
            if (result != CURLE_AGAIN || !Wait(POLLIN))
                return -1;
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // Waits until the socket is ready; false when the bytes of the last
    // low-speed window fell short of the limit.
    bool Wait(short Events)
    {
        for (;;) {
            auto now = Clock::now();
            if (now - WindowStart >= LowSpeedWindow) {
                const auto seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(LowSpeedWindow);
                if (WindowBytes < static_cast<std::uint64_t>(LowSpeedBytes) *
                                      static_cast<std::uint64_t>(seconds.count()))
                    return false;
                WindowStart = now;
                WindowBytes = 0;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                WindowStart + LowSpeedWindow - now);
            pollfd ready{Socket, Events, 0};
            const int count =
                poll(&ready, 1, static_cast<int>(std::max<long long>(1, left.count())));
            if (count > 0)
                return true; // ready, closed or failed: the next call tells which
            if (count < 0 && errno != EINTR)
                return false;
        }
    }

    CURL* Easy;
    curl_socket_t Socket = CURL_SOCKET_BAD;
    long LowSpeedBytes = 1;
    Clock::duration LowSpeedWindow = std::chrono::seconds(60);
    Clock::time_point WindowStart;
    std::uint64_t WindowBytes = 0;
};

constexpr std::size_t MaxHeadSize = 64 * 1024;

// Reads the head of the final answer, skipping interim (1xx) ones. Received
// keeps the bytes that came after the head: the start of the body.
bool ReadHead(THttpsExchange& Exchange, std::string& Received, THttpHead& Head)
{
    for (;;) {
        const std::size_t end = FindHeadEnd(Received);
        if (end != std::string::npos) {
            Head = ParseHttpHead(std::string_view(Received).substr(0, end));
            Received.erase(0, end);
            if (!Head.Valid)
                return false;
            if (Head.Status >= 200 || Head.Status == 101)
                return true;
            continue;
        }
        if (Received.size() > MaxHeadSize)
            return false;
        char piece[16384];
        const std::ptrdiff_t count = Exchange.Receive(piece, sizeof piece);
        if (count <= 0)
            return false;
        Received.append(piece, static_cast<std::size_t>(count));
    }
}

// Receives a body of Total bytes, announced by Content-Length, straight into
// D.Content, whose storage is sized once; Early holds the bytes that came with
// the head. Every block of 1024 bytes (and the last, shorter one) is reported
// once as it completes; a cancel stops before the next report.
bool ReceiveBody(THttpsExchange& Exchange, std::string_view Early, std::uint32_t Total,
                 TDownload& D)
{
    bool good = true;
    D.Content.reserve(Total);
    PreferLargePages(D.Content);
    D.Content.resize_and_overwrite(Total, [&](char* Data, std::size_t) noexcept {
        std::size_t got = 0;
        std::size_t reported = 0;
        try {
            while (good && got < Total) {
                const std::size_t from = got;
                if (got == 0 && !Early.empty()) {
                    got = std::min<std::size_t>(Early.size(), Total);
                    std::memcpy(Data, Early.data(), got);
                } else {
                    const std::ptrdiff_t count = Exchange.Receive(Data + got, Total - got);
                    if (count <= 0) {
                        good = false; // closed early, failed or too slow
                        break;
                    }
                    got += static_cast<std::size_t>(count);
                }
                while (D.Progress && !D.Cancel && reported < got) {
                    const std::size_t blockEnd = std::min<std::size_t>(Total, reported + BlockSize);
                    if (blockEnd > got)
                        break; // an unfinished block, reported when it is whole
                    reported = blockEnd;
                    D.Progress(D.FileName, static_cast<std::uint32_t>(blockEnd), Total, D.Cancel);
                }
                good = !D.Cancel;
                D.ErrorPage.Scan(std::string_view(Data, got), from);
            }
        } catch (...) {
            good = false;
        }
        return got;
    });
    return good && D.Content.size() == Total && !D.ErrorPage.Found();
}

// Follows redirects to https addresses (a few at most) and receives the body
// of the final answer when its length was announced.
bool Fetch(const std::string& Agent, const std::string& Address, TDownload& D)
{
    TUrl url;
    if (!url.Set(Address))
        return false;
    for (long hop = 0; hop <= MaxRedirects; ++hop) {
        const std::string request = GetRequest(url, Agent);
        THttpsExchange exchange;
        std::string received;
        THttpHead head;
        if (request.empty() || !exchange.Open(Agent, url.Get(CURLUPART_URL)) ||
            !exchange.SendAll(request) || !ReadHead(exchange, received, head))
            return false;
        if (IsRedirectStatus(head.Status) && !head.Location.empty()) {
            if (!url.Set(head.Location))
                return false;
            continue;
        }
        // Answers without a body, or whose length is unknown or too large
        // for the storage, give nothing.
        if (head.Status == 101 || head.Status == 204 || head.Status == 304 || head.TransferCoded ||
            head.ContentLength <= 0 ||
            head.ContentLength > std::numeric_limits<std::uint32_t>::max())
            return false;
        return ReceiveBody(exchange, received, static_cast<std::uint32_t>(head.ContentLength), D);
    }
    return false;
}

} // namespace

// The three header queries share one request: HEAD, bypassing caches, the URL
// completed with "https://". Status, length and date of the final answer.
struct THeadAnswer {
    bool Good = false;
    curl_off_t Length = -1;
    curl_off_t Date = -1;
};

static THeadAnswer QueryHeaders(TWebSession& Session, const std::string& Agent,
                                const std::string& Url)
{
    THeadAnswer answer;
    const std::string url = Url.starts_with("https://") ? Url : "https://" + Url;
    TStatusLine status;
    TCurlList headers;
    CURL* easy = Session.Easy;
    if (!headers.Add("Cache-Control: no-cache") || !headers.Add("Pragma: no-cache") ||
        !PrepareHttps(easy, Agent, url, status) ||
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_FILETIME, 1L) != CURLE_OK)
        return answer;
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    if (result != CURLE_OK || !status.Seen || ParseInteger(status.Text) != 200)
        return answer;
    answer.Good = true;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &answer.Length);
    curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &answer.Date);
    return answer;
}

bool thttpAccess::RemoteFileExists(const std::string& Url)
{
    try {
        return EnsureConnected() && QueryHeaders(*Session, Agent, Url).Good;
    } catch (...) {
        return false;
    }
}

std::int32_t thttpAccess::RemoteFileSize(const std::string& Url)
{
    try {
        if (!EnsureConnected())
            return 0;
        const THeadAnswer answer = QueryHeaders(*Session, Agent, Url);
        if (!answer.Good || answer.Length < 0 ||
            answer.Length > std::numeric_limits<std::int32_t>::max())
            return 0;
        return static_cast<std::int32_t>(answer.Length);
    } catch (...) {
        return 0;
    }
}

TDateTime thttpAccess::RemoteFileDate(const std::string& Url)
{
    try {
        if (!EnsureConnected())
            return 0;
        const THeadAnswer answer = QueryHeaders(*Session, Agent, Url);
        return answer.Good && answer.Date != -1 ? OleDate(answer.Date) : 0;
    } catch (...) {
        return 0;
    }
}

void thttpAccess::DownloadToString(const std::string& Url, std::string& Content)
{
    std::string().swap(Content);
    bool complete = false;
    try {
        if (EnsureConnected()) {
            std::string fileName = TextAfterLast(Url, '/');
            fileName = fileName.substr(0, fileName.find('?'));
            TDownload d{Content, fileName, OnProgress, false, {}};
            complete = Fetch(Agent, Url, d);
        }
    } catch (...) {
        complete = false;
    }
    if (!complete)
        std::string().swap(Content);
}
