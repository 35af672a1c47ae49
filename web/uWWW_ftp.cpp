// FTP operations of tAbstractWebAccess, always over explicit TLS. libcurl keeps
// the control connection between operations; the current directory is kept
// here too, so that a connection libcurl had to make anew starts where the last
// one stood.
#include "web/uWWW.h"
#include "web/uWWWSession.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1024;
constexpr std::size_t MaxRemoteDir = 260;

// A name that would end an FTP command line early and smuggle in another.
bool UnsafeName(const std::string& Name)
{
    return Name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The server's answer lines, as libcurl hands them over.
std::size_t CollectReply(char* Data, std::size_t Size, std::size_t Count, void* User)
{
    auto& lines = *static_cast<std::vector<std::string>*>(User);
    std::string line(Data, Size * Count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    lines.push_back(std::move(line));
    return Size * Count;
}

// The directory of a 257 answer: 257 "<dir>" with "" standing for ".
bool DirectoryOf(const std::string& Answer, std::string& Dir)
{
    if (!Answer.starts_with("257 \""))
        return false;
    std::string dir;
    for (std::size_t i = 5; i < Answer.size(); ++i) {
        if (Answer[i] != '"') {
            dir += Answer[i];
        } else if (i + 1 < Answer.size() && Answer[i + 1] == '"') {
            dir += '"';
            ++i;
        } else {
            Dir = dir;
            return true;
        }
    }
    return false;
}

bool Succeeded(const std::string& Answer)
{
    return Answer.starts_with('2');
}

// Options of every FTP transfer: login over TLS only, the server's root as URL.
bool PrepareFtp(CURL* Easy, const tAbstractWebAccess& Web, const std::string& Path)
{
    const std::string url = "ftp://" + Web.Server + "/" + Path;
    return PrepareTransfer(Easy, Web.Agent, "ftp") &&
           curl_easy_setopt(Easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_USERNAME, Web.User.c_str()) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_PASSWORD, Web.Password.c_str()) == CURLE_OK &&
           curl_easy_setopt(Easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD)) ==
               CURLE_OK;
}

// Sends Commands on the connection, after changing to the kept directory
// (when known), and gives the server's final answer to each, in order. A
// command the server refuses does not end the exchange (which would cost the
// connection); the caller judges each answer. False when the exchange failed.
bool RunCommands(TWebSession& Session, const tAbstractWebAccess& Web,
                 const std::vector<std::string>& Commands, std::vector<std::string>& Answers)
{
    TCurlList quote;
    if (!Session.FtpDir.empty() && !quote.Add("CWD " + Session.FtpDir))
        return false;
    for (const auto& command : Commands) {
        if (UnsafeName(command) || !quote.Add("*" + command))
            return false;
    }
    std::vector<std::string> lines;
    CURL* easy = Session.Easy;
    if (!PrepareFtp(easy, Web, "") || curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote.Get()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, CollectReply) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &lines) != CURLE_OK)
        return false;
    const bool ok = curl_easy_perform(easy) == CURLE_OK;
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
    // Final answer lines are "ddd text"; continuation lines of longer ones differ.
    std::erase_if(lines, [](const std::string& line) {
        return line.size() < 4 || line[3] != ' ' ||
               !std::all_of(line.begin(), line.begin() + 3,
                            [](char c) { return c >= '0' && c <= '9'; });
    });
    if (!ok || lines.size() < Commands.size())
        return false;
    Answers.assign(lines.end() - static_cast<std::ptrdiff_t>(Commands.size()), lines.end());
    return true;
}

bool Connected(const TWebSession* Session)
{
    return Session && Session->FtpConnected;
}

struct TUpload {
    const std::string& Content;
    const std::string& RemoteName;
    TWebProgressProc Progress;
    std::size_t Pos = 0;
    bool Cancel = false;
    std::exception_ptr Raised;
};

// Hands libcurl the next block of at most 1024 bytes and reports it; a
// cancelled or failed callback stops the upload before the next block.
std::size_t SendBlock(char* Buffer, std::size_t Size, std::size_t Count, void* User)
{
    auto& u = *static_cast<TUpload*>(User);
    if (u.Cancel || u.Raised)
        return CURL_READFUNC_ABORT;
    const std::size_t count = std::min({Size * Count, BlockSize, u.Content.size() - u.Pos});
    std::memcpy(Buffer, u.Content.data() + u.Pos, count);
    u.Pos += count;
    if (count > 0 && u.Progress) {
        try {
            u.Progress(u.RemoteName, static_cast<std::uint32_t>(u.Pos),
                       static_cast<std::uint32_t>(u.Content.size()), u.Cancel);
        } catch (...) {
            u.Raised = std::current_exception();
        }
    }
    return count;
}

} // namespace

bool FtpLogin(TWebSession& Session, const tAbstractWebAccess& Web)
{
    std::vector<std::string> answers;
    std::string dir;
    Session.FtpDir.clear();
    if (!RunCommands(Session, Web, {"PWD"}, answers) || !DirectoryOf(answers[0], dir))
        return false;
    Session.FtpDir = dir;
    return true;
}

bool tAbstractWebAccess::DeleteRemoteFile(const std::string& RemoteName)
{
    std::vector<std::string> answers;
    return EnsureConnected() && Connected(Session) &&
           RunCommands(*Session, *this, {"DELE " + RemoteName}, answers) && Succeeded(answers[0]);
}

std::string tAbstractWebAccess::GetRemoteDir()
{
    std::vector<std::string> answers;
    std::string dir;
    if (!EnsureConnected() || !Connected(Session) ||
        !RunCommands(*Session, *this, {"PWD"}, answers) || !DirectoryOf(answers[0], dir) ||
        dir.size() > MaxRemoteDir)
        return {};
    return dir;
}

bool tAbstractWebAccess::SetRemoteDir(const std::string& Dir)
{
    std::vector<std::string> answers;
    std::string dir;
    if (!EnsureConnected() || !Connected(Session) ||
        !RunCommands(*Session, *this, {"CWD " + Dir, "PWD"}, answers) || !Succeeded(answers[0]) ||
        !DirectoryOf(answers[1], dir))
        return false;
    Session->FtpDir = dir;
    return true;
}

bool tAbstractWebAccess::UploadString(const std::string& Content, const std::string& RemoteName)
{
    if (!EnsureConnected() || !Connected(Session) || Content.empty() || RemoteName.empty() ||
        UnsafeName(RemoteName))
        return false;
    // The file is named by its full path, so no directory change is needed.
    std::string path = RemoteName;
    if (path[0] != '/')
        path = Session->FtpDir + (Session->FtpDir.ends_with('/') ? "" : "/") + RemoteName;
    CURL* easy = Session->Easy;
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(easy, path.c_str(), static_cast<int>(path.size())), curl_free);
    TUpload upload{Content, RemoteName, OnProgress, 0, false, nullptr};
    if (!escaped || !PrepareFtp(easy, *this, escaped.get()) ||
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(Content.size())) !=
            CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, AsciiMode ? 1L : 0L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, SendBlock) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_READDATA, &upload) != CURLE_OK)
        return false;
    const bool ok = curl_easy_perform(easy) == CURLE_OK;
    if (upload.Raised)
        std::rethrow_exception(upload.Raised);
    return ok && !upload.Cancel && upload.Pos == Content.size();
}
