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
    auto& Lines = *static_cast<std::vector<std::string>*>(User);
    std::string Line(Data, Size * Count);
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.pop_back();
    Lines.push_back(std::move(Line));
    return Size * Count;
}

// The directory of a 257 answer: 257 "<dir>" with "" standing for ".
bool DirectoryOf(const std::string& Answer, std::string& Dir)
{
    if (!Answer.starts_with("257 \""))
        return false;
    std::string Found;
    for (std::size_t I = 5; I < Answer.size(); ++I) {
        if (Answer[I] != '"') {
            Found += Answer[I];
        } else if (I + 1 < Answer.size() && Answer[I + 1] == '"') {
            Found += '"';
            ++I;
        } else {
            Dir = Found;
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
    const std::string Url = "ftp://" + Web.Server + "/" + Path;
    return PrepareTransfer(Easy, Web.Transport(), Web.Agent, "ftp") &&
           curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str()) == CURLE_OK &&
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
    TCurlList Quote;
    if (!Session.FtpDir.empty() && !Quote.Add("CWD " + Session.FtpDir))
        return false;
    for (const auto& Command : Commands) {
        if (UnsafeName(Command) || !Quote.Add("*" + Command))
            return false;
    }
    std::vector<std::string> Lines;
    CURL* Easy = Session.Easy;
    if (!PrepareFtp(Easy, Web, "") || curl_easy_setopt(Easy, CURLOPT_NOBODY, 1L) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_QUOTE, Quote.Get()) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, CollectReply) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_HEADERDATA, &Lines) != CURLE_OK)
        return false;
    const bool Ok = curl_easy_perform(Easy) == CURLE_OK;
    curl_easy_setopt(Easy, CURLOPT_QUOTE, nullptr);
    // Final answer lines are "ddd text"; continuation lines of longer ones differ.
    std::erase_if(Lines, [](const std::string& Line) {
        return Line.size() < 4 || Line[3] != ' ' ||
               !std::all_of(Line.begin(), Line.begin() + 3,
                            [](char C) { return C >= '0' && C <= '9'; });
    });
    if (!Ok || Lines.size() < Commands.size())
        return false;
    Answers.assign(Lines.end() - static_cast<std::ptrdiff_t>(Commands.size()), Lines.end());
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
    auto& U = *static_cast<TUpload*>(User);
    if (U.Cancel || U.Raised)
        return CURL_READFUNC_ABORT;
    const std::size_t Sent = std::min({Size * Count, BlockSize, U.Content.size() - U.Pos});
    std::memcpy(Buffer, U.Content.data() + U.Pos, Sent);
    U.Pos += Sent;
    if (Sent > 0 && U.Progress) {
        try {
            U.Progress(U.RemoteName, static_cast<std::uint32_t>(U.Pos),
                       static_cast<std::uint32_t>(U.Content.size()), U.Cancel);
        } catch (...) {
            U.Raised = std::current_exception();
        }
    }
    return Sent;
}

} // namespace

bool FtpLogin(TWebSession& Session, const tAbstractWebAccess& Web)
{
    std::vector<std::string> Answers;
    std::string Dir;
    Session.FtpDir.clear();
    if (!RunCommands(Session, Web, {"PWD"}, Answers) || !DirectoryOf(Answers[0], Dir))
        return false;
    Session.FtpDir = Dir;
    return true;
}

bool tAbstractWebAccess::DeleteRemoteFile(const std::string& RemoteName)
{
    std::vector<std::string> Answers;
    return EnsureConnected() && Connected(Session) &&
           RunCommands(*Session, *this, {"DELE " + RemoteName}, Answers) && Succeeded(Answers[0]);
}

std::string tAbstractWebAccess::GetRemoteDir()
{
    std::vector<std::string> Answers;
    std::string Dir;
    if (!EnsureConnected() || !Connected(Session) ||
        !RunCommands(*Session, *this, {"PWD"}, Answers) || !DirectoryOf(Answers[0], Dir) ||
        Dir.size() > MaxRemoteDir)
        return {};
    return Dir;
}

bool tAbstractWebAccess::SetRemoteDir(const std::string& Dir)
{
    std::vector<std::string> Answers;
    std::string Found;
    if (!EnsureConnected() || !Connected(Session) ||
        !RunCommands(*Session, *this, {"CWD " + Dir, "PWD"}, Answers) || !Succeeded(Answers[0]) ||
        !DirectoryOf(Answers[1], Found))
        return false;
    Session->FtpDir = Found;
    return true;
}

bool tAbstractWebAccess::UploadString(const std::string& Content, const std::string& RemoteName)
{
    if (!EnsureConnected() || !Connected(Session) || Content.empty() || RemoteName.empty() ||
        UnsafeName(RemoteName))
        return false;
    // The file is named by its full path, so no directory change is needed.
    std::string Path = RemoteName;
    if (Path[0] != '/')
        Path = Session->FtpDir + (Session->FtpDir.ends_with('/') ? "" : "/") + RemoteName;
    CURL* Easy = Session->Easy;
    std::unique_ptr<char, decltype(&curl_free)> Escaped(
        curl_easy_escape(Easy, Path.c_str(), static_cast<int>(Path.size())), curl_free);
    TUpload Upload{Content, RemoteName, OnProgress, 0, false, nullptr};
    if (!Escaped || !PrepareFtp(Easy, *this, Escaped.get()) ||
        curl_easy_setopt(Easy, CURLOPT_UPLOAD, 1L) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(Content.size())) !=
            CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_TRANSFERTEXT, AsciiMode ? 1L : 0L) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_READFUNCTION, SendBlock) != CURLE_OK ||
        curl_easy_setopt(Easy, CURLOPT_READDATA, &Upload) != CURLE_OK)
        return false;
    const bool Ok = curl_easy_perform(Easy) == CURLE_OK;
    if (Upload.Raised)
        std::rethrow_exception(Upload.Raised);
    return Ok && !Upload.Cancel && Upload.Pos == Content.size();
}
