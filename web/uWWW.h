// The one way bytes come from the web: web access classes over libcurl.
//
// tAbstractWebAccess owns the transfer session and, given a user name, the FTP
// connection (always over TLS); it implements the FTP operations and answers
// the HTTP operations neutrally. thttpAccess answers them for real. Calls are
// synchronous, show nothing, and the HTTP operations raise nothing: every
// failure ends in a neutral answer (empty text, 0, false).
//
// Download and QuerySize give back what the transfer brought together with
// its outcome, and take the caller's progress and pulse as hooks bound to
// that one transfer. DownloadToString and RemoteFileSize are the same
// transfers, reporting through the object's OnProgress and OnPulse.
//
// Design names: TWebProgressProc; tAbstractWebAccess with DeleteRemoteFile,
// RemoteFileSize, GetRemoteDir, DownloadToString, UploadString, SetRemoteDir,
// RemoteFileDate, RemoteFileExists, EnsureConnected, IsErrorPage, Agent,
// AsciiMode, HasUser, OnProgress, Server, User, Password and Session;
// thttpAccess. The other names are the project's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Progress of a transfer: file name, bytes done, bytes expected in all, and a
// cancel flag the callback may set (the same variable for one transfer).
using TWebProgressProc = void (*)(const std::string& FileName, std::uint32_t Done,
                                  std::uint32_t Total, bool& Cancel);

// Called while a transfer runs, whether or not bytes arrive, with the same
// cancel flag: at most every 20 ms, and at least every tenth of a second or so
// while the transfer waits (for the connection, the answer's head, or bytes on a
// stalled link). Lets the caller keep a window answering during a transfer.
using TWebPulseProc = void (*)(bool& Cancel);

// OLE date: days since 30 December 1899, time of day as the fraction; 0 = unknown.
using TDateTime = double;

// Why the last operation gave its neutral answer.
enum class TWebFailure {
    None,
    NoSession,      // libcurl could not be set up
    BadAddress,     // the address is malformed or not https
    Unreachable,    // the host was not found or refused the connection
    Certificate,    // the server's certificate or name could not be verified
    SecureChannel,  // TLS failed for another reason
    Redirect,       // a redirect led to an address that is not https
    RedirectLimit,  // more redirects than allowed
    HeadTimeout,    // the answer's head did not arrive in time
    TooSlow,        // the connection or the body stalled below the low-speed limit
    BadAnswer,      // the server's answer was not HTTP as libcurl understands it
    HttpStatus,     // a header query's answer was not 200
    NoLength,       // no usable Content-Length (none, conflicting, or a transfer coding)
    Empty,          // the answer announced an empty body
    TooLarge,       // the body is announced beyond 2^31 - 1 bytes
    ShortBody,      // the connection ended before the announced length arrived
    ErrorPage,      // the body is a server's "not found" page
    RangeRefused,   // the site answered a request for the rest with 416
    NotStored,      // the sink of a streamed download refused the bytes
    Cancelled,      // the progress callback or the pulse set Cancel
    CallbackFailed, // the progress callback or the pulse raised
    Other,
};

// What the last operation of a web access object met, for the caller and the
// log; the operation's own answer stays neutral.
struct TWebOutcome {
    TWebFailure Failure = TWebFailure::None;
    int Status = 0;             // HTTP status of the final answer; 0 when none came
    std::int64_t Expected = -1; // body length the final answer announced; -1 when none
    std::uint64_t Received = 0; // body bytes that arrived
    std::string Detail;         // libcurl's own words, where it had any
    std::string RetryAfter;     // the final answer's Retry-After as sent; empty when none

    // Plain words for a user: "received 1,500 of 100,000 bytes: the
    // connection closed early"; empty when nothing failed.
    std::string Describe() const;
};

// The caller's part in one transfer, bound to that transfer alone. Each hook
// answers true to stop the transfer, which then ends as Cancelled; a hook that
// raises ends it as CallbackFailed. Either may be empty. The hooks see counts,
// never the bytes.
struct TTransferHooks {
    // After each block of the body, of at most 1024 bytes: bytes done so far,
    // and the length the answer announced (0 when it announced none).
    std::function<bool(std::uint64_t Done, std::uint64_t Total)> Progress;
    // While the transfer runs, whether or not bytes arrive: at most every
    // 20 ms, and at least every tenth of a second or so while the transfer
    // waits. Lets the caller keep a window answering.
    std::function<bool()> Pulse;
};

// What a download gave back: the whole body, or no bytes and why.
struct TDownloadResult {
    std::string Bytes;
    TWebOutcome Outcome;

    bool Ok() const { return Outcome.Failure == TWebFailure::None; }
};

// What a header query gave back: the body length the answer announced, or 0
// and why.
struct TSizeResult {
    std::int64_t Size = 0;
    TWebOutcome Outcome;

    bool Ok() const { return Outcome.Failure == TWebFailure::None; }
};

// Where a streamed download puts the body, as it arrives.
class TDownloadSink {
public:
    virtual ~TDownloadSink() = default;
    // The final answer's head is in: the body that follows is the file from
    // byte Offset (0, or the offset asked for) of Total bytes; Validator is
    // the answer's (see TResumeFrom). False refuses the body: the transfer
    // ends as NotStored before any of it is read.
    virtual bool Start(std::uint64_t Offset, std::uint64_t Total, const std::string& Validator) = 0;
    // The next bytes of the body; false ends the transfer as NotStored.
    virtual bool Write(std::string_view Bytes) = 0;
};

// The part of a file a download already holds, to ask only for the rest.
struct TResumeFrom {
    std::uint64_t Offset = 0; // bytes held from the start; 0 asks for the whole file
    // The ETag (else Last-Modified) the held bytes came with: the site sends
    // the rest only if the file is still that version, else all of it.
    std::string Validator = {};
};

// What a streamed download met: the outcome (Received counts this answer's
// body bytes), and where the body it delivered stands in the file.
struct TStreamResult {
    TWebOutcome Outcome;
    std::uint64_t Offset = 0; // the body started at this byte of the file
    std::uint64_t Total = 0;  // the whole file's length; 0 when no body was taken
    std::string Validator;    // the answer's ETag, else its Last-Modified

    bool Ok() const { return Outcome.Failure == TWebFailure::None; }
};

struct TWebSession; // libcurl handles, kept between operations

// Trust and time limits of every transfer. The installer keeps the defaults:
// the system's trust store (or the CA file a demo or test build names) and
// limits that stop a call on a silent server. Tests name their own CA file and
// shorter limits.
struct TWebTransport {
    std::string CaFile = {};    // PEM bundle that verifies servers; empty = system store
    long ConnectSeconds = 30;   // connect and TLS handshake
    long LowSpeedBytes = 1;     // a transfer slower than this many bytes a second...
    long LowSpeedSeconds = 60;  // ...for this long is abandoned
    long HeadSeconds = 30;      // the final answer's head must be complete this soon
    bool RefuseSession = false; // tests: no session starts, as when libcurl cannot be set up

    // The build's own: the CA file a demo or test build names, else the
    // system's trust store, and the limits above.
    static TWebTransport Default();
};

class tAbstractWebAccess {
public:
    tAbstractWebAccess(const std::string& Server, const std::string& User,
                       const std::string& Password,
                       const TWebTransport& Transport = TWebTransport::Default());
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

    // The body of Url, fetched over HTTPS; no bytes unless the whole body
    // arrived. Reports only through Hooks, never through OnProgress or
    // OnPulse. The base class answers with no bytes (Failure Other).
    virtual TDownloadResult Download(const std::string& Url, const TTransferHooks& Hooks = {});
    // The body length a header query of Url is answered with, any size a
    // signed 64-bit number holds. Reports only through Hooks' Pulse. The base
    // class answers 0 (Failure Other).
    virtual TSizeResult QuerySize(const std::string& Url, const TTransferHooks& Hooks = {});
    // Url's body, streamed into Sink as it arrives, of any length; with From,
    // only the rest (Range and If-Range). Only a 200 answer, or a 206 whose
    // Content-Range starts at From.Offset and runs to the end of the file,
    // reaches Sink. Progress counts bytes of the whole file (From.Offset
    // included). The base class answers Failure Other.
    virtual TStreamResult DownloadTo(const std::string& Url, TDownloadSink& Sink,
                                     const TResumeFrom& From = {},
                                     const TTransferHooks& Hooks = {});

    bool EnsureConnected();
    static bool IsErrorPage(const std::string& Text);

    // The trust and time limits of this object's transfers, and a change of
    // them for the transfers that follow.
    const TWebTransport& Transport() const { return FTransport; }
    void SetTransport(const TWebTransport& Transport) { FTransport = Transport; }

    // Why the last operation answered neutrally (Failure None when it did
    // not); Download and QuerySize keep it too.
    const TWebOutcome& LastOutcome() const { return FOutcome; }

    std::string Agent;      // user agent: the running program's file name
    bool AsciiMode = false; // FTP transfer type of UploadString
    bool HasUser = false;
    TWebProgressProc OnProgress = nullptr;
    TWebPulseProc OnPulse = nullptr;
    std::string Server;
    std::string User;
    std::string Password;

protected:
    TWebTransport FTransport;
    TWebSession* Session = nullptr;
    TWebOutcome FOutcome;
};

class thttpAccess : public tAbstractWebAccess {
public:
    using tAbstractWebAccess::tAbstractWebAccess;

    // QuerySize, within 2^31 - 1 bytes (beyond: 0, TooLarge), with OnPulse.
    std::int32_t RemoteFileSize(const std::string& Url) override;
    // Download, with OnProgress and OnPulse, into Content.
    void DownloadToString(const std::string& Url, std::string& Content) override;
    TDateTime RemoteFileDate(const std::string& Url) override;
    bool RemoteFileExists(const std::string& Url) override;
    TDownloadResult Download(const std::string& Url, const TTransferHooks& Hooks = {}) override;
    TSizeResult QuerySize(const std::string& Url, const TTransferHooks& Hooks = {}) override;
    TStreamResult DownloadTo(const std::string& Url, TDownloadSink& Sink,
                             const TResumeFrom& From = {},
                             const TTransferHooks& Hooks = {}) override;
};
