// thttpAccess: header queries and downloads over HTTPS.
#include "support/QelUtils.h"
#include "web/uWWW.h"
#include "web/uWWWSession.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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

struct TDownload {
    CURL* Easy;
    std::string& Content;
    const std::string& FileName;
    TWebProgressProc Progress;
    TStatusLine Status;
    bool Sized = false;
    bool Failed = false;
    bool Cancel = false;
    std::uint32_t Total = 0;
    TErrorPageScan ErrorPage;
};

// Moves the arriving bytes into their place and reports every block of 1024
// bytes (and the last, shorter one) once; the first bytes size the storage.
std::size_t ReceiveBody(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    auto& d = *static_cast<TDownload*>(User);
    const std::size_t bytes = Size * Count;
    try {
        if (!d.Sized) {
            curl_off_t length = -1;
            if (!d.Status.Seen ||
                curl_easy_getinfo(d.Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
                    CURLE_OK ||
                length <= 0 || length > std::numeric_limits<std::uint32_t>::max()) {
                d.Failed = true; // no length: nothing to size the storage by
                return 0;
            }
            d.Total = static_cast<std::uint32_t>(length);
            d.Content.reserve(d.Total);
            PreferLargePages(d.Content);
            d.Sized = true;
        }
        if (bytes > d.Total - d.Content.size()) {
            d.Failed = true; // more than announced
            return 0;
        }
        // The bytes go into place at once; the blocks they complete are then
        // reported one by one, and a cancel stops before the next report.
        const std::size_t from = d.Content.size();
        d.Content.append(Data, bytes);
        if (d.Progress) {
            std::size_t reported = from / BlockSize * BlockSize;
            while (reported < d.Content.size()) {
                const std::size_t blockEnd = std::min<std::size_t>(d.Total, reported + BlockSize);
                if (blockEnd > d.Content.size())
                    break; // an unfinished block, reported when it is whole
                reported = blockEnd;
                d.Progress(d.FileName, static_cast<std::uint32_t>(blockEnd), d.Total, d.Cancel);
                if (d.Cancel)
                    return 0;
            }
        }
        d.ErrorPage.Scan(d.Content, from);
        return bytes;
    } catch (...) {
        d.Failed = true;
        return 0;
    }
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
        if (!EnsureConnected())
            return;
        std::string fileName = TextAfterLast(Url, '/');
        fileName = fileName.substr(0, fileName.find('?'));

        CURL* easy = Session->Easy;
        TDownload d{easy, Content, fileName, OnProgress, {}, false, false, false, 0, {}};
        if (PrepareHttps(easy, Agent, Url, d.Status) &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, ReceiveBody) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &d) == CURLE_OK) {
            const CURLcode result = curl_easy_perform(easy);
            complete = result == CURLE_OK && d.Sized && !d.Failed && !d.Cancel &&
                       Content.size() == d.Total && !d.ErrorPage.Found();
        }
    } catch (...) {
        complete = false;
    }
    if (!complete)
        std::string().swap(Content);
}
