// libcurl state behind tAbstractWebAccess, shared by its HTTP and FTP halves.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <cstddef>
#include <curl/curl.h>
#include <string>
#include <string_view>

struct TWebSession {
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;    // drives HTTPS transfers, made on first use
    bool FtpConnected = false; // logged in; libcurl keeps the control connection
    std::string FtpDir;        // the connection's current directory, as the server names it
};

// Clears the handle's options (its open connections stay) and sets those every
// transfer shares: agent, the one allowed protocol, peer and host verification,
// trust store, connect time-out and low-speed limit. Proxies come from the
// environment (https_proxy, ftp_proxy, no_proxy), as libcurl reads them by
// default. False when one cannot be set.
struct TWebTransport;
bool PrepareTransfer(CURL* Easy, const TWebTransport& Transport, const std::string& Agent,
                     const char* Protocol);

// A curl_slist owned for one transfer.
class TCurlList {
public:
    TCurlList() = default;
    ~TCurlList() { curl_slist_free_all(FList); }
    TCurlList(const TCurlList&) = delete;
    TCurlList& operator=(const TCurlList&) = delete;

    bool Add(const std::string& Item)
    {
        curl_slist* Grown = curl_slist_append(FList, Item.c_str());
        if (Grown)
            FList = Grown;
        return Grown != nullptr;
    }
    curl_slist* Get() const { return FList; }

private:
    curl_slist* FList = nullptr;
};

// The two markers of a server's "not found" page, looked for in a text that
// arrives in pieces, each piece while it is fresh in the cache. Found() after
// the last piece answers what IsErrorPage answers for the whole text: both
// "<!doctype html" and "not found", in any ASCII case, anywhere.
class TErrorPageScan {
public:
    void Scan(std::string_view Text, std::size_t From); // Text grew from From on
    bool Found() const { return FHasDoctype && FHasNotFound; }

private:
    bool FHasDoctype = false;
    bool FHasNotFound = false;
};

class tAbstractWebAccess;

// Logs in to the FTP server over TLS and learns its current directory; libcurl
// keeps the control connection for the operations that follow.
bool FtpLogin(TWebSession& Session, const tAbstractWebAccess& Web);
