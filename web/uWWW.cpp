#include "web/uWWW.h"

#include "cvconfig.h"
#include "support/QelUtils.h"
#include "web/uWWWSession.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

TWebTransport& CurrentTransport()
{
    static TWebTransport transport{CVSETUP_CA_FILE};
    return transport;
}

std::string OwnProgramName()
{
    std::error_code failed;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : exe.filename().string();
}

} // namespace

bool PrepareTransfer(CURL* Easy, const std::string& Agent, const char* Protocol)
{
    curl_easy_reset(Easy);
    const TWebTransport transport = CurrentTransport();
    bool ok =
        curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, Protocol) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT, transport.ConnectSeconds) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_LIMIT, transport.LowSpeedBytes) == CURLE_OK &&
        curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_TIME, transport.LowSpeedSeconds) == CURLE_OK;
    if (ok && !Agent.empty())
        ok = curl_easy_setopt(Easy, CURLOPT_USERAGENT, Agent.c_str()) == CURLE_OK;
    if (ok && !transport.CaFile.empty())
        ok = curl_easy_setopt(Easy, CURLOPT_CAINFO, transport.CaFile.c_str()) == CURLE_OK;
    return ok;
}

tAbstractWebAccess::tAbstractWebAccess(const std::string& AServer, const std::string& AUser,
                                       const std::string& APassword)
    : Agent(OwnProgramName()), HasUser(!AUser.empty()), Server(AServer), User(AUser),
      Password(APassword)
{
}

tAbstractWebAccess::~tAbstractWebAccess()
{
    if (Session) {
        // Closes the FTP connection (if any) and then the session's other connections.
        if (Session->Easy)
            curl_easy_cleanup(Session->Easy);
        delete Session;
    }
}

void tAbstractWebAccess::SetTransport(const TWebTransport& Transport)
{
    CurrentTransport() = Transport;
}

TWebTransport tAbstractWebAccess::Transport()
{
    return CurrentTransport();
}

bool tAbstractWebAccess::EnsureConnected()
{
    if (!Session) {
        static std::once_flag initialised;
        static bool ready = false;
        std::call_once(initialised, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == 0; });
        CURL* easy = ready ? curl_easy_init() : nullptr;
        if (!easy)
            return false;
        Session = new TWebSession{easy, false, {}};
    }
    if (!HasUser)
        return true;
    if (!Session->FtpConnected)
        Session->FtpConnected = FtpLogin(*Session, *this);
    return Session->FtpConnected;
}

bool tAbstractWebAccess::IsErrorPage(const std::string& Text)
{
    const std::string lower = AnsiLowerCase(Text);
    return lower.find("<!doctype html") != std::string::npos &&
           lower.find("not found") != std::string::npos;
}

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
