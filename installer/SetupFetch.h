// Fetching a file of the site into the downloads folder so that it survives
// the network: the bytes stream into a partial file beside the file's place,
// hashed as they arrive; a cut transfer is resumed (by this attempt's retries
// or by a later install) with Range and If-Range; dropped connections,
// time-outs, 5xx and 429 answers are tried again after a growing wait; and
// the partial file takes the file's name only once its length and, where the
// catalog lists one, its digest hold.
//
// Beside the partial file ".<name>.partial" a record ".<name>.resume" keeps
// what resuming needs: the address, the announced size, the validator (ETag,
// else Last-Modified) and the catalog's digest. Neither name ends like a
// program, and neither is the name of any file the installer looks for.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "catalog/CatalogTrust.h"
#include "installer/InstallUi.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TFolderHandle;
class thttpAccess;

// How often and after how long a failed transfer is tried again.
struct TRetryPolicy {
    int Attempts = 4;          // the first try and the retries
    int FirstWaitMs = 1000;    // before the second attempt; doubled for each next one
    int MaxRetryAfterSec = 60; // a site's Retry-After is honoured up to this
};

// What to fetch: Url into the file Name of the folder, Size bytes (as the
// site's header query gave it), with the catalog's digest where it lists one.
struct TFetchRequest {
    std::string Url;
    std::string Name;
    std::uint64_t Size = 0;
    std::optional<TSha256> Digest;
};

struct TFetchResult {
    enum class TEnd {
        Done,      // the file Name holds the verified bytes
        Cancelled, // the user stopped it; the partial file is kept
        Failed,    // Why says what happened
        Mismatch,  // the digest did not hold for bytes fetched whole
    };
    TEnd End = TEnd::Failed;
    // For Failed: what happened, in words for the user, naming the address
    // or the path ("https://.../x.exe: the site answered with status 503
    // (4 attempts)", "it could not be saved as c:\...: There is not enough
    // space on the disk").
    std::string Why;
    int Attempts = 0;          // transfers started
    std::uint64_t Fetched = 0; // body bytes that came over the network
};

// The partial file and the resume record of the file Name.
std::string PartialName(const std::string& Name);
std::string ResumeRecordName(const std::string& Name);

// Fetches Request into Folder, showing the transfer through View; the waits
// between attempts pulse View and end at Cancel.
TFetchResult FetchIntoFolder(thttpAccess& Web, const TFolderHandle& Folder,
                             const TFetchRequest& Request, TInstallUi::TTransfer& View,
                             const TRetryPolicy& Policy);
