#include "installer/SetupFetch.h"

#include "catalog/Sha256Stream.h"
#include "platform/FolderHandle.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/HttpDate.h"
#include "web/uWWW.h"

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <thread>

Q_LOGGING_CATEGORY(lcFetch, "cvsetup.fetch")

namespace {

using Clock = std::chrono::steady_clock;

// What the resume record keeps: enough to tell that the partial file is the
// start of the very file asked for now.
struct TResumeRecord {
    std::string Url;
    std::uint64_t Size = 0;
    std::string Validator;
    std::string Digest; // hexadecimal; empty when the catalog listed none

    std::string Text() const
    {
        return "url=" + Url + "\nsize=" + std::to_string(Size) + "\nvalidator=" + Validator +
               "\nsha256=" + Digest + "\n";
    }

    static std::optional<TResumeRecord> Parse(const std::string& Text)
    {
        TResumeRecord Record;
        bool HasSize = false;
        std::size_t At = 0;
        while (At < Text.size()) {
            const std::size_t End = std::min(Text.find('\n', At), Text.size());
            const std::string Line = Text.substr(At, End - At);
            At = End + 1;
            const std::size_t Equals = Line.find('=');
            if (Equals == std::string::npos)
                return std::nullopt;
            const std::string Key = Line.substr(0, Equals);
            const std::string Value = Line.substr(Equals + 1);
            if (Key == "url") {
                Record.Url = Value;
            } else if (Key == "size") {
                char* Stop = nullptr;
                Record.Size = std::strtoull(Value.c_str(), &Stop, 10);
                HasSize = !Value.empty() && *Stop == '\0';
            } else if (Key == "validator") {
                Record.Validator = Value;
            } else if (Key == "sha256") {
                Record.Digest = Value;
            }
        }
        if (!HasSize)
            return std::nullopt;
        return Record;
    }
};

std::optional<TResumeRecord> ReadRecord(const TFolderHandle& Folder, const std::string& Name)
{
    std::uint32_t ErrorCode = 0;
    const std::optional<TCheckedFile> File = Folder.OpenFile(Name, ErrorCode);
    if (!File || File->Size() > 64 * 1024)
        return std::nullopt;
    std::string Text;
    if (!File->ReadBlocks([&Text](std::string_view Block) { Text.append(Block); }))
        return std::nullopt;
    return TResumeRecord::Parse(Text);
}

// Whether a failure is one the network may get over by itself.
bool Transient(const TWebOutcome& Outcome)
{
    switch (Outcome.Failure) {
    case TWebFailure::Unreachable:
    case TWebFailure::SecureChannel:
    case TWebFailure::HeadTimeout:
    case TWebFailure::TooSlow:
    case TWebFailure::ShortBody:
        return true;
    case TWebFailure::HttpStatus:
        return Outcome.Status >= 500 || Outcome.Status == 429;
    default:
        return false;
    }
}

// Whether libcurl's own words say more than the failure's: the reason a
// connection or its TLS failed, or what was wrong with an answer.
bool InLibcurlsWords(TWebFailure Failure)
{
    switch (Failure) {
    case TWebFailure::Unreachable:
    case TWebFailure::SecureChannel:
    case TWebFailure::Certificate:
    case TWebFailure::BadAnswer:
        return true;
    default:
        return false;
    }
}

// The first words of the progress window's line while it waits to try again.
std::string WhatHappened(const TWebOutcome& Outcome)
{
    switch (Outcome.Failure) {
    case TWebFailure::HttpStatus:
        return "The site answered with status " + std::to_string(Outcome.Status);
    case TWebFailure::HeadTimeout:
    case TWebFailure::TooSlow:
        return "The site stopped answering";
    default:
        return "Connection lost";
    }
}

// Seconds a Retry-After value asks for (a number of seconds, or a date);
// nothing when it asks for none that can be read.
std::optional<double> RetryAfterSeconds(const std::string& Value)
{
    if (Value.empty())
        return std::nullopt;
    if (std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return Value.size() > 9 ? 1e9 : std::stod(Value);
    const TDateTime When = HttpDateToOle(Value);
    if (When == 0)
        return std::nullopt;
    const double Now = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    return std::max(0.0, (When - Now) * 86400.0);
}

// How long to wait before attempt Next (2, 3, ...): the site's Retry-After up
// to the policy's limit, else the doubling wait with a quarter of jitter
// either way, so that many installers cut off at once do not come back at once.
std::chrono::milliseconds WaitBefore(int Next, const TWebOutcome& Outcome,
                                     const TRetryPolicy& Policy)
{
    if (const std::optional<double> Asked = RetryAfterSeconds(Outcome.RetryAfter)) {
        const double Seconds = std::min(*Asked, static_cast<double>(Policy.MaxRetryAfterSec));
        return std::chrono::milliseconds(static_cast<std::int64_t>(Seconds * 1000));
    }
    static thread_local std::minstd_rand Random(std::random_device{}());
    std::uniform_real_distribution<double> Jitter(0.75, 1.25);
    const double Base = Policy.FirstWaitMs * std::pow(2.0, Next - 2);
    return std::chrono::milliseconds(static_cast<std::int64_t>(Base * Jitter(Random)));
}

// Waits, saying so through View once a second; false when the user cancelled.
bool WaitToRetry(TInstallUi::TTransfer& View, std::chrono::milliseconds Wait,
                 const std::string& What, int Next, int Attempts)
{
    const auto End = Clock::now() + Wait;
    std::int64_t Shown = -1;
    for (;;) {
        const auto Left = End - Clock::now();
        if (Left <= Clock::duration::zero())
            break;
        const std::int64_t Seconds = std::chrono::ceil<std::chrono::seconds>(Left).count();
        if (Seconds != Shown) {
            Shown = Seconds;
            View.Say(What + " - trying again in " + std::to_string(Seconds) + " s (attempt " +
                     std::to_string(Next) + " of " + std::to_string(Attempts) + ")");
        }
        if (View.Pulse() || View.Cancelled())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(Left, std::chrono::milliseconds(20)));
    }
    View.Say("");
    return !View.Cancelled();
}

// The streamed body's way into the partial file, hashed as it goes.
class TPartialSink : public TDownloadSink {
public:
    TPartialSink(TGrowingFile& File, TSha256Stream& Hash, const TFolderHandle& Folder,
                 const TFetchRequest& Request, const std::string& Digest)
        : FFile(File), FHash(Hash), FFolder(Folder), FRequest(Request), FDigest(Digest)
    {
    }

    bool Start(std::uint64_t Offset, std::uint64_t Total, const std::string& Validator) override
    {
        if (Total != FRequest.Size) {
            // The site's file is no longer the one its header query described.
            SizeChanged = true;
            return false;
        }
        if (Offset == 0 && FFile.Size() != 0) {
            // The whole file again (the site ignored the range, or the file
            // changed): what was there goes.
            if (!FFile.Truncate(0))
                return false;
            FHash.Finish();
        }
        if (Offset != FFile.Size())
            return false;
        // Written before any byte of the body, so that a partial file always
        // has the record it was fetched under.
        const TResumeRecord Record{FRequest.Url, Total, Validator, FDigest};
        const TWriteOutcome Written =
            FFolder.Replace(ResumeRecordName(FRequest.Name), Record.Text());
        if (Written.Result != TWriteOutcome::Written) {
            RecordError = Written.ErrorCode;
            return false;
        }
        return true;
    }

    bool Write(std::string_view Bytes) override
    {
        FHash.Add(Bytes);
        return FFile.Append(Bytes);
    }

    bool SizeChanged = false;
    std::uint32_t RecordError = 0;

private:
    TGrowingFile& FFile;
    TSha256Stream& FHash;
    const TFolderHandle& FFolder;
    const TFetchRequest& FRequest;
    const std::string& FDigest;
};

std::string SavedAsFailure(const std::string& Path, std::uint32_t ErrorCode)
{
    return "it could not be saved as " + TSaveOutcome{false, ErrorCode}.Describe(Path);
}

} // namespace

std::string PartialName(const std::string& Name)
{
    return "." + Name + ".partial";
}

std::string ResumeRecordName(const std::string& Name)
{
    return "." + Name + ".resume";
}

TFetchResult FetchIntoFolder(thttpAccess& Web, const TFolderHandle& Folder,
                             const TFetchRequest& Request, TInstallUi::TTransfer& View,
                             const TRetryPolicy& Policy)
{
    TFetchResult Result;
    const std::string Partial = PartialName(Request.Name);
    const std::string Record = ResumeRecordName(Request.Name);
    const std::string LocalFile = Folder.WindowsFolder() + Request.Name;
    const std::string Digest = Request.Digest ? HexOf(*Request.Digest) : "";
    const auto StartOver = [&Folder, &Partial, &Record] {
        Folder.DeleteFile(Partial);
        Folder.DeleteFile(Record);
    };

    std::uint32_t ErrorCode = 0;
    std::optional<TGrowingFile> File = Folder.OpenGrowing(Partial, ErrorCode);
    if (!File) {
        Result.Why = SavedAsFailure(Folder.WindowsFolder() + Partial, ErrorCode);
        return Result;
    }
    TSha256Stream Hash;
    // What is kept from an earlier attempt is the start of this very file only
    // when its record says so: the same address, size and catalog digest, and
    // a validator to ask the site whether the file is still that version.
    const std::optional<TResumeRecord> Kept = ReadRecord(Folder, Record);
    std::string Validator = Kept ? Kept->Validator : "";
    if (File->Size() > 0 &&
        (!Kept || Kept->Url != Request.Url || Kept->Size != Request.Size ||
         Kept->Digest != Digest || Kept->Validator.empty() || File->Size() > Request.Size ||
         !File->ReadBlocks(File->Size(), [&Hash](std::string_view B) { Hash.Add(B); }))) {
        qCInfo(lcFetch, "%s: the partial file is not of this download; starting over",
               LocalFile.c_str());
        Hash.Finish();
        File->Truncate(0);
        Validator.clear();
    }
    if (File->Size() > 0)
        qCInfo(lcFetch, "%s: resuming after %llu of %llu bytes", LocalFile.c_str(),
               static_cast<unsigned long long>(File->Size()),
               static_cast<unsigned long long>(Request.Size));

    bool RefetchedWhole = false;
    bool RangeRetried = false;
    bool Resumed = false; // some bytes came from a request for the rest
    TTransferHooks Hooks;
    Hooks.Progress = [&View](std::uint64_t Done, std::uint64_t) { return View.Progress(Done); };
    Hooks.Pulse = [&View] { return View.Pulse(); };
    for (int Attempt = 1;;) {
        if (File->Size() > 0 && File->Size() < Request.Size && Validator.empty()) {
            // Without a validator the site cannot be asked for the rest of
            // this very version: all of it again.
            Hash.Finish();
            File->Truncate(0);
        }
        if (File->Size() < Request.Size) {
            ++Result.Attempts;
            TPartialSink Sink(*File, Hash, Folder, Request, Digest);
            const TResumeFrom From{File->Size(), File->Size() > 0 ? Validator : ""};
            const TStreamResult Got = Web.DownloadTo(Request.Url, Sink, From, Hooks);
            Result.Fetched += Got.Outcome.Received;
            // Joined to kept bytes only when the site sent the rest (206).
            Resumed = Resumed || (Got.Total != 0 && Got.Offset > 0);
            Validator = Got.Validator.empty() ? Validator : Got.Validator;
            // What arrived is made durable, whatever ended the transfer, so
            // that a later attempt may build on it.
            const bool Flushed = File->Flush();
            const TWebOutcome& Outcome = Got.Outcome;
            if (Outcome.Failure == TWebFailure::Cancelled || View.Cancelled()) {
                Result.End = TFetchResult::TEnd::Cancelled;
                return Result;
            }
            if (!Flushed || Outcome.Failure == TWebFailure::NotStored) {
                if (Sink.SizeChanged) {
                    StartOver();
                    Result.Why = Request.Url + ": the file on the site changed while it was "
                                               "downloaded";
                } else {
                    const std::uint32_t Code =
                        Sink.RecordError != 0 ? Sink.RecordError : File->ErrorCode();
                    Result.Why = SavedAsFailure(LocalFile, Code);
                    // Kept when what it holds is sound: the whole blocks
                    // written before the failure, synced.
                    if (!File->Truncate(File->Size()) || !File->Flush())
                        StartOver();
                }
                qCWarning(lcFetch, "%s: %s", LocalFile.c_str(), Result.Why.c_str());
                return Result;
            }
            if (Outcome.Failure == TWebFailure::RangeRefused && !RangeRetried) {
                // The site will not send the rest of what is kept: all of it, once.
                RangeRetried = true;
                Hash.Finish();
                File->Truncate(0);
                continue;
            }
            if (!Got.Ok()) {
                if (Transient(Outcome) && Attempt < Policy.Attempts) {
                    ++Attempt;
                    const auto Wait = WaitBefore(Attempt, Outcome, Policy);
                    qCInfo(lcFetch, "%s: %s; attempt %d of %d in %lld ms", Request.Url.c_str(),
                           Outcome.Describe().c_str(), Attempt, Policy.Attempts,
                           static_cast<long long>(Wait.count()));
                    if (!WaitToRetry(View, Wait, WhatHappened(Outcome), Attempt, Policy.Attempts)) {
                        Result.End = TFetchResult::TEnd::Cancelled;
                        return Result;
                    }
                    continue;
                }
                Result.Why = Request.Url + ": " + Outcome.Describe();
                if (!Outcome.Detail.empty() && InLibcurlsWords(Outcome.Failure))
                    Result.Why += " (" + Outcome.Detail + ")";
                Result.Why += " (" + std::to_string(Result.Attempts) +
                              (Result.Attempts == 1 ? " attempt)" : " attempts)");
                qCWarning(lcFetch, "%s", Result.Why.c_str());
                return Result;
            }
        }
        // The whole length is there: the digest decides.
        Resumed = Resumed || Result.Attempts == 0; // all of it was kept from before
        const TSha256 Have = Hash.Finish();
        if (Request.Digest && Have != *Request.Digest) {
            qCWarning(lcFetch, "%s: SHA-256 %s, but the catalog lists %s; deleted",
                      LocalFile.c_str(), HexOf(Have).c_str(), Digest.c_str());
            File->Truncate(0);
            if (!Resumed || RefetchedWhole) {
                StartOver();
                Result.End = TFetchResult::TEnd::Mismatch;
                return Result;
            }
            // Once more from the start: a resumed copy may have joined two
            // versions of the file.
            RefetchedWhole = true;
            Resumed = false;
            Validator.clear();
            continue;
        }
        if (!File->Flush() || !Folder.Rename(Partial, Request.Name, ErrorCode)) {
            Result.Why = SavedAsFailure(LocalFile, ErrorCode != 0 ? ErrorCode : File->ErrorCode());
            qCWarning(lcFetch, "%s: %s", LocalFile.c_str(), Result.Why.c_str());
            return Result;
        }
        Folder.DeleteFile(Record);
        Result.End = TFetchResult::TEnd::Done;
        return Result;
    }
}
