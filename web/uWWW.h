// The one way bytes come from the web: web access classes over libcurl.
//
// tAbstractWebAccess owns the transfer session and, given a user name, the FTP
// connection (always over TLS); it implements the FTP operations and answers
// the HTTP operations neutrally. thttpAccess answers them for real. Calls are
// synchronous, show nothing, and the HTTP operations raise nothing: every
// failure ends in a neutral answer (empty text, 0, false).
#pragma once

#include <cstdint>
#include <string>

// Progress of a transfer: file name, bytes done, bytes expected in all, and a
// cancel flag the callback may set (the same variable for one transfer).
using TWebProgressProc = void (*)(const std::string& FileName, std::uint32_t Done,
                                  std::uint32_t Total, bool& Cancel);

// OLE date: days since 30 December 1899, time of day as the fraction; 0 = unknown.
using TDateTime = double;

struct TWebSession; // libcurl handles, kept between operations

// Trust and time limits of every transfer. The installer keeps the defaults:
// the system's trust store (or the CA file a demo or test build names) and
// limits that stop a call on a silent server. Tests name their own CA file and
// shorter limits.
struct TWebTransport {
    std::string CaFile;        // PEM bundle that verifies servers; empty = system store
    long ConnectSeconds = 30;  // connect and TLS handshake
    long LowSpeedBytes = 1;    // a transfer slower than this many bytes a second...
    long LowSpeedSeconds = 60; // ...for this long is abandoned
};

class tAbstractWebAccess {
public:
    tAbstractWebAccess(const std::string& Server, const std::string& User,
                       const std::string& Password);
    virtual ~tAbstractWebAccess();
    tAbstractWebAccess(const tAbstractWebAccess&) = delete;
    tAbstractWebAccess& operator=(const tAbstractWebAccess&) = delete;

    virtual bool DeleteRemoteFile(const std::string& RemoteName);
    virtual std::int32_t RemoteFileSize(const std::string& Url);
    virtual std::string GetRemoteDir();
    virtual void DownloadToString(const std::string& Url, std::string& Content);
    virtual bool UploadString(const std::string& Content, const std::string& RemoteName);
    virtual bool SetRemoteDir(const std::string& Dir);
    virtual TDateTime RemoteFileDate(const std::string& Url);
    virtual bool RemoteFileExists(const std::string& Url);

    bool EnsureConnected();
    static bool IsErrorPage(const std::string& Text);

    static void SetTransport(const TWebTransport& Transport);
    static TWebTransport Transport();

    std::string Agent;      // user agent: the running program's file name
    bool AsciiMode = false; // FTP transfer type of UploadString
    bool HasUser = false;
    TWebProgressProc OnProgress = nullptr;
    std::string Server;
    std::string User;
    std::string Password;

protected:
    TWebSession* Session = nullptr;
};

class thttpAccess : public tAbstractWebAccess {
public:
    using tAbstractWebAccess::tAbstractWebAccess;

    std::int32_t RemoteFileSize(const std::string& Url) override;
    void DownloadToString(const std::string& Url, std::string& Content) override;
    TDateTime RemoteFileDate(const std::string& Url) override;
    bool RemoteFileExists(const std::string& Url) override;
};
