// Catalog digests, release times, keys and signatures, over OpenSSL's EVP
// interface.
#include "catalog/CatalogTrust.h"

#include "support/AsciiText.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Ed25519 signatures are 64 bytes, and DecodeSignature, EncodeSignature and SignCatalogText size
// their buffers from this; 64 bytes take 88 base64 characters.
constexpr std::size_t SignatureSize = 64;
// Matched with case against the trimmed line, so a line reading "ED25519=" in a signature section
// makes the catalog malformed.
constexpr std::string_view SignaturePrefix = "ed25519=";

// One line of a text: where it starts and its bytes without the LF.
struct TLine {
    // The offset of the line's first byte in the whole text; callers cut the text from one Start
    // to the next, which keeps the line endings exactly as they were.
    std::size_t Start;
    // Still holds any CR before the LF; callers that compare a line pass it through TrimmedLine
    // first.
    std::string_view Text;
};

// Splits only at LF. A final LF adds no empty last line, and an empty text gives no lines; "a\nb"
// gives lines starting at 0 and 2.
std::vector<TLine> LinesOf(std::string_view Text)
{
    std::vector<TLine> Lines;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        std::size_t End = Text.find('\n', Start);
        if (End == std::string_view::npos)
            End = Text.size();
        Lines.push_back({Start, Text.substr(Start, End - Start)});
        Start = End + 1;
    }
    return Lines;
}

// The index of the last line that heads a signature section; the first line
// of a catalog is its header line and never one.
std::optional<std::size_t> SignatureSectionLine(const std::vector<TLine>& Lines)
{
    // Walks down from the last line and stops before index 0, so the last matching line wins and a
    // one-line text never has a signature section.
    for (std::size_t I = Lines.size(); I > 1; --I) {
        if (SameTextAscii(TrimmedLine(Lines[I - 1].Text), SignatureSectionName))
            return I - 1;
    }
    return std::nullopt;
}

// -1 marks a character that is not a hexadecimal digit, which Sha256FromHex turns into no digest.
int HexValue(char Ch)
{
    if (Ch >= '0' && Ch <= '9')
        return Ch - '0';
    if (Ch >= 'a' && Ch <= 'f')
        return Ch - 'a' + 10;
    if (Ch >= 'A' && Ch <= 'F')
        return Ch - 'A' + 10;
    return -1;
}

// The lines of every section named SectionName (a line that is the name,
// trimmed and compared without regard to case, up to the next line that
// begins with "["), each trimmed; the first line, the header, is never a
// section. Calls Take for each line that is not empty.
template <typename TTake>
void ForEachSectionLine(const std::vector<TLine>& Lines, std::string_view SectionName, TTake Take)
{
    bool InSection = false;
    // Starts at 1 so the header line never opens a section. Any later line beginning with "["
    // closes the current section and opens one only when its name matches, so two [SHA256]
    // sections read as one.
    for (std::size_t I = 1; I < Lines.size(); ++I) {
        const std::string_view Line = TrimmedLine(Lines[I].Text);
        if (Line.starts_with('[')) {
            InSection = SameTextAscii(Line, SectionName);
            continue;
        }
        // Blank lines are skipped here, so Take never sees an empty line.
        if (InSection && !Line.empty())
            Take(Line);
    }
}

// A section line split at its first "=" into its key and value, each
// trimmed; nothing when the line has no "=" or an empty key.
std::optional<std::pair<std::string_view, std::string_view>> KeyAndValue(std::string_view Line)
{
    // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c"; an empty value still gives
    // a pair.
    const std::size_t Equals = Line.find('=');
    if (Equals == std::string_view::npos)
        return std::nullopt;
    const std::string_view Key = TrimmedLine(Line.substr(0, Equals));
    if (Key.empty())
        return std::nullopt;
    return std::pair(Key, TrimmedLine(Line.substr(Equals + 1)));
}

// Text with a CR LF at its end, unless it has one.
std::string EndedWithCrLf(std::string Text)
{
    // "x" and "x\r" both become "x\r\n", "x\n" becomes "x\n\r\n", and an empty text becomes a bare
    // CR LF.
    if (!Text.ends_with("\r\n"))
        Text += Text.ends_with('\r') ? "\n" : "\r\n";
    return Text;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// the date of such a day: whole eras of 400 years (146097 days) counted from
// 0000-03-01, so that the leap day is the last day of each counted year.
std::int64_t DaysFromCivil(std::int64_t Year, int Month, int Day)
{
    // January and February count as months 13 and 14 of the year before, so each counted year runs
    // from March to February.
    Year -= Month <= 2 ? 1 : 0;
    // Rounds the division down for negative years, so a year before 0 falls in era -1 rather than
    // 0.
    const std::int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
    const std::int64_t YearOfEra = Year - Era * 400;
    // Maps March to February onto 0 to 11 and gives the day of the counted year that each month
    // starts on: March gives 0, December (9) gives 275, January (10) gives 306.
    const std::int64_t DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
    const std::int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    // For 1970-01-01: Year 1969, Era 4, YearOfEra 369, DayOfYear 306, DayOfEra 134685 + 92 - 3 +
    // 306 = 135080, and 4 * 146097 + 135080 = 719468, which this subtraction brings to 0.
    return Era * 146097 + DayOfEra - 719468;
}

struct TCivilDate {
    std::int64_t Year;
    int Month;
    int Day;
};

TCivilDate CivilFromDays(std::int64_t Days)
{
    // Moves the count back to start at 0000-03-01, undoing the last step of DaysFromCivil.
    Days += 719468;
    const std::int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const std::int64_t DayOfEra = Days - Era * 146097;
    // Takes the era's leap days out before dividing by 365, so YearOfEra comes out from 0 to 399.
    const std::int64_t YearOfEra =
        (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const std::int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const std::int64_t MonthFromMarch = (5 * DayOfYear + 2) / 153;
    const int Day = static_cast<int>(DayOfYear - (153 * MonthFromMarch + 2) / 5 + 1);
    const int Month =
        static_cast<int>(MonthFromMarch < 10 ? MonthFromMarch + 3 : MonthFromMarch - 9);
    // Months 1 and 2 belong to the next calendar year, undoing the shift DaysFromCivil makes.
    return {YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0), Month, Day};
}

bool IsLeapYear(std::int64_t Year)
{
    // 2000 is a leap year, 1900 is not.
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(std::int64_t Year, int Month)
{
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1 to 12, because it indexes Days as Month - 1; ParseUtcTime checks the month
    // before it calls.
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

constexpr std::int64_t SecondsPerDay = 86400;

struct TKeyFree {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

struct TContextFree {
    void operator()(EVP_MD_CTX* Context) const { EVP_MD_CTX_free(Context); }
};
using TContext = std::unique_ptr<EVP_MD_CTX, TContextFree>;

// An Ed25519 key from PEM text, public or private; null for anything else.
TKey ReadEd25519Key(const std::string& Pem, bool Private)
{
    // The BIO reads Pem's bytes, so Pem must outlive it; BIO_free runs on every return.
    std::unique_ptr<BIO, decltype(&BIO_free)> Bio(
        BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())), &BIO_free);
    if (!Bio)
        return nullptr;
    // Private picks the reader for a private key block; otherwise only a public key block reads.
    TKey Key(Private ? PEM_read_bio_PrivateKey(Bio.get(), nullptr, nullptr, nullptr)
                     : PEM_read_bio_PUBKEY(Bio.get(), nullptr, nullptr, nullptr));
    // A key that reads but is of another type is refused too, and TKey frees it.
    if (!Key || EVP_PKEY_get_base_id(Key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return Key;
}

// Strict base64 of exactly SignatureSize bytes: 88 characters ending in "==".
std::optional<std::string> DecodeSignature(std::string_view Text)
{
    // 88 characters: 21 full groups of three bytes, and one last byte that base64 writes as two
    // characters and "==".
    constexpr std::size_t Encoded = (SignatureSize + 2) / 3 * 4;
    if (Text.size() != Encoded || Text.substr(Encoded - 2) != "==")
        return std::nullopt;
    // Only the 86 characters before the padding are checked, so any "=" or other character inside
    // is refused before decoding.
    for (char Ch : Text.substr(0, Encoded - 2)) {
        const bool Base64 = (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') ||
                            (Ch >= '0' && Ch <= '9') || Ch == '+' || Ch == '/';
        if (!Base64)
            return std::nullopt;
    }
    // 88 / 4 * 3 = 66 bytes of room; any decoded length other than 66 is refused.
    std::string Bytes(Encoded / 4 * 3, '\0');
    const int Decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Bytes.data()),
                                        reinterpret_cast<const unsigned char*>(Text.data()),
                                        static_cast<int>(Text.size()));
    if (Decoded != static_cast<int>(Bytes.size()))
        return std::nullopt;
    Bytes.resize(SignatureSize); // EVP_DecodeBlock counts the padding as bytes
    return Bytes;
}

std::string EncodeSignature(const unsigned char* Signature)
{
    // One byte beyond the 88 characters, for the NUL that EVP_EncodeBlock writes; the resize drops
    // it.
    std::string Text((SignatureSize + 2) / 3 * 4 + 1, '\0');
    const int Length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Text.data()), Signature, SignatureSize);
    Text.resize(static_cast<std::size_t>(Length));
    return Text;
}

} // namespace

TSha256 Sha256Of(std::string_view Bytes)
{
    TSha256 Digest{};
    unsigned int Length = 0;
    // A failing digest throws instead of returning the zeroed array.
    if (EVP_Digest(Bytes.data(), Bytes.size(), Digest.data(), &Length, EVP_sha256(), nullptr) !=
            1 ||
        Length != Digest.size())
        throw std::runtime_error("SHA-256 is not available");
    return Digest;
}

std::string HexOf(const TSha256& Digest)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Hex;
    Hex.reserve(Digest.size() * 2);
    for (unsigned char Byte : Digest) {
        // High nibble first: the byte 0xA5 gives "a5".
        Hex += Digits[Byte >> 4];
        Hex += Digits[Byte & 0x0F];
    }
    return Hex;
}

std::optional<TSha256> Sha256FromHex(std::string_view Hex)
{
    TSha256 Digest{};
    // The length is checked before the loop, so Hex[2 * I + 1] stays in range.
    if (Hex.size() != Digest.size() * 2)
        return std::nullopt;
    for (std::size_t I = 0; I < Digest.size(); ++I) {
        const int High = HexValue(Hex[2 * I]);
        const int Low = HexValue(Hex[2 * I + 1]);
        if (High < 0 || Low < 0)
            return std::nullopt;
        // "A5" and "a5" give the same byte.
        Digest[I] = static_cast<unsigned char>(High << 4 | Low);
    }
    return Digest;
}

TCatalogDigests ParseCatalogDigests(const std::string& Text, int* Malformed)
{
    TCatalogDigests Digests;
    int Passed = 0;
    ForEachSectionLine(LinesOf(Text), DigestSectionName, [&](std::string_view Line) {
        const auto Pair = KeyAndValue(Line);
        const std::optional<TSha256> Digest =
            Pair ? Sha256FromHex(Pair->second) : std::optional<TSha256>();
        // A line without "=", with an empty name, or whose value is not 64 hexadecimal digits
        // counts as passed over; a later good line for a lowercased name overwrites an earlier
        // one.
        if (Digest)
            Digests[AsciiLower(Pair->first)] = *Digest;
        else
            ++Passed;
    });
    // Malformed may be null, and the count is then dropped.
    if (Malformed != nullptr)
        *Malformed = Passed;
    return Digests;
}

std::optional<TSha256> FindCatalogDigest(const TCatalogDigests& Digests, std::string_view FileName)
{
    // Lowercasing matches the keys ParseCatalogDigests stored, so "Setup.EXE" finds "setup.exe".
    const auto Found = Digests.find(AsciiLower(FileName));
    if (Found == Digests.end())
        return std::nullopt;
    return Found->second;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view Text)
{
    // YYYY-MM-DDTHH:MM:SSZ: the separators at fixed places, digits elsewhere.
    static constexpr std::string_view Form = "0000-00-00T00:00:00Z";
    if (Text.size() != Form.size())
        return std::nullopt;
    for (std::size_t I = 0; I < Form.size(); ++I) {
        const bool Digit = Text[I] >= '0' && Text[I] <= '9';
        // A "0" in Form stands for any digit; every other place must hold exactly Form's
        // character.
        if (Form[I] == '0' ? !Digit : Text[I] != Form[I])
            return std::nullopt;
    }
    auto Number = [&](std::size_t Start, std::size_t Length) {
        int Value = 0;
        for (std::size_t I = Start; I < Start + Length; ++I)
            Value = Value * 10 + (Text[I] - '0');
        return Value;
    };
    const int Year = Number(0, 4);
    const int Month = Number(5, 2);
    const int Day = Number(8, 2);
    const int Hour = Number(11, 2);
    const int Minute = Number(14, 2);
    const int Second = Number(17, 2);
    // Month is checked first so DaysInMonth never reads outside its table; "2025-02-29T00:00:00Z"
    // fails because 2025 is not a leap year.
    if (Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month) || Hour > 23 ||
        Minute > 59 || Second > 59)
        return std::nullopt;
    // "1970-01-02T00:00:01Z" gives 1 * 86400 + 1 = 86401.
    return DaysFromCivil(Year, Month, Day) * SecondsPerDay + Hour * 3600 + Minute * 60 + Second;
}

std::string FormatUtcTime(std::int64_t Seconds)
{
    // Division rounds toward zero, so a negative Seconds leaves a negative remainder, which the
    // next step moves into 0 to 86399: -1 gives Days -1 and InDay 86399, "1969-12-31T23:59:59Z".
    std::int64_t Days = Seconds / SecondsPerDay;
    std::int64_t InDay = Seconds % SecondsPerDay;
    if (InDay < 0) {
        InDay += SecondsPerDay;
        --Days;
    }
    const TCivilDate Date = CivilFromDays(Days);
    char Text[64];
    // %04lld pads but never cuts, so a year above 9999 prints five digits, which ParseUtcTime will
    // not read.
    std::snprintf(Text, sizeof Text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                  static_cast<long long>(Date.Year), Date.Month, Date.Day,
                  static_cast<int>(InDay / 3600), static_cast<int>(InDay / 60 % 60),
                  static_cast<int>(InDay % 60));
    return Text;
}

TCatalogRelease ParseCatalogRelease(const std::string& Text)
{
    TCatalogRelease Release;
    ForEachSectionLine(LinesOf(Text), ReleaseSectionName, [&](std::string_view Line) {
        const auto Pair = KeyAndValue(Line);
        if (!Pair) {
            // Only a line without a key and "=" counts here; lines of other keys are passed over
            // uncounted.
            ++Release.Malformed;
            return;
        }
        // Keys this reader does not know are left for a later one.
        std::optional<std::int64_t>* Field = SameTextAscii(Pair->first, "issued") ? &Release.Issued
                                             : SameTextAscii(Pair->first, "expires")
                                                 ? &Release.Expires
                                                 : nullptr;
        if (Field == nullptr)
            return;
        // A time that does not read leaves any earlier value for the same key in place.
        if (const std::optional<std::int64_t> Time = ParseUtcTime(Pair->second))
            *Field = Time;
        else
            ++Release.Malformed;
    });
    return Release;
}

std::string WithRelease(const std::string& Text, std::int64_t Issued,
                        std::optional<std::int64_t> Expires)
{
    // Drop every [Release] section, as ParseCatalogRelease finds them, so that
    // the one added is the only one.
    const std::string Unsigned = WithoutSignature(Text);
    // The signature is stripped first, so the new [Release] section is the last one and the text
    // is ready for SignCatalogText.
    const std::vector<TLine> Lines = LinesOf(Unsigned);
    std::string Result;
    bool Dropping = false;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const std::string_view Line = TrimmedLine(Lines[I].Text);
        // I > 0 keeps the header line even when it reads like "[Release]"; a dropped section ends
        // at the next line beginning with "[".
        if (I > 0 && Line.starts_with('['))
            Dropping = SameTextAscii(Line, ReleaseSectionName);
        if (!Dropping) {
            // Copies from this line's start to the next line's, keeping the original line endings.
            const std::size_t End = I + 1 < Lines.size() ? Lines[I + 1].Start : Unsigned.size();
            Result.append(Unsigned, Lines[I].Start, End - Lines[I].Start);
        }
    }
    // The added section must start on a line of its own.
    Result = EndedWithCrLf(std::move(Result));
    Result += std::string(ReleaseSectionName) + "\r\nissued=" + FormatUtcTime(Issued) + "\r\n";
    if (Expires)
        Result += "expires=" + FormatUtcTime(*Expires) + "\r\n";
    return Result;
}

std::vector<std::string> SplitPemBlocks(const std::string& Text)
{
    std::vector<std::string> Blocks;
    std::optional<std::size_t> Begin;
    const std::vector<TLine> Lines = LinesOf(Text);
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const std::string_view Line = TrimmedLine(Lines[I].Text);
        // A BEGIN line inside a block starts the block again: the earlier
        // one never ended.
        if (Line.starts_with("-----BEGIN")) {
            Begin = Lines[I].Start;
        } else if (Begin && Line.starts_with("-----END")) {
            // The block runs to the start of the next line, so it keeps the END line's ending; a
            // BEGIN with no END after it is dropped, and an END without a BEGIN is passed over.
            const std::size_t End = I + 1 < Lines.size() ? Lines[I + 1].Start : Text.size();
            Blocks.push_back(Text.substr(*Begin, End - *Begin));
            Begin.reset();
        }
    }
    return Blocks;
}

std::optional<std::string> KeyFingerprint(const std::string& PublicKeyPem)
{
    const TKey Key = ReadEd25519Key(PublicKeyPem, false);
    if (!Key)
        return std::nullopt;
    // Ed25519 public keys are 32 raw bytes; any other length reported is refused.
    std::string Raw(32, '\0');
    std::size_t Length = Raw.size();
    if (EVP_PKEY_get_raw_public_key(Key.get(), reinterpret_cast<unsigned char*>(Raw.data()),
                                    &Length) != 1 ||
        Length != Raw.size())
        return std::nullopt;
    // Depends only on the raw key bytes, so the same key in differently wrapped PEM text gives the
    // same fingerprint.
    return HexOf(Sha256Of(Raw));
}

std::string WithoutSignature(const std::string& Text)
{
    const std::vector<TLine> Lines = LinesOf(Text);
    const std::optional<std::size_t> Section = SignatureSectionLine(Lines);
    // Cuts at the start of the last [Signature] line, so the line before keeps its LF and any
    // earlier [Signature] line stays in the text.
    return Section ? Text.substr(0, Lines[*Section].Start) : Text;
}

namespace {

TSignatureCheck Refused(TSignatureState State, std::string Reason)
{
    // KeyIndex keeps its default of 0.
    return {.Valid = false, .State = State, .Reason = std::move(Reason)};
}

bool Verifies(EVP_PKEY* Key, std::string_view Signed, const std::string& Signature)
{
    TContext Context(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest type is null and EVP_DigestVerify checks the
    // whole message in one call; only 1 means a match.
    return Context && EVP_DigestVerifyInit(Context.get(), nullptr, nullptr, nullptr, Key) == 1 &&
           EVP_DigestVerify(Context.get(), reinterpret_cast<const unsigned char*>(Signature.data()),
                            Signature.size(), reinterpret_cast<const unsigned char*>(Signed.data()),
                            Signed.size()) == 1;
}

} // namespace

TSignatureCheck CheckCatalogSignature(const std::string& Text,
                                      const std::vector<std::string>& PublicKeysPem)
{
    const std::vector<TLine> Lines = LinesOf(Text);
    const std::optional<std::size_t> Section = SignatureSectionLine(Lines);
    // Decided before any key is read, so the keys cannot change this answer.
    if (!Section)
        return Refused(TSignatureState::NotSigned, "the catalog is not signed");

    std::optional<std::string> Signature;
    // Every non-blank line after the section line must be the single ed25519 line; a second one,
    // another key or a later section makes the catalog malformed.
    for (std::size_t I = *Section + 1; I < Lines.size(); ++I) {
        const std::string_view Line = TrimmedLine(Lines[I].Text);
        if (Line.empty())
            continue;
        if (Signature || !Line.starts_with(SignaturePrefix))
            return Refused(TSignatureState::Malformed, "the catalog goes on after its signature");
        Signature = DecodeSignature(Line.substr(SignaturePrefix.size()));
        if (!Signature)
            return Refused(TSignatureState::Malformed,
                           "the catalog's signature is not 64 bytes of base64");
    }
    // The section line has only blank lines after it.
    if (!Signature)
        return Refused(TSignatureState::Malformed,
                       "the catalog's signature section holds no ed25519 line");

    // Exactly the bytes SignCatalogText signs: all before the section line, including the line
    // ending of the line before it.
    const std::string_view Signed(Text.data(), Lines[*Section].Start);
    bool AnyKey = false;
    // Keys are tried in order and the first that verifies wins; Index counts unreadable keys too.
    for (std::size_t Index = 0; Index < PublicKeysPem.size(); ++Index) {
        const TKey Key = ReadEd25519Key(PublicKeysPem[Index], false);
        if (!Key)
            continue;
        AnyKey = true;
        if (Verifies(Key.get(), Signed, *Signature))
            return {
                .Valid = true, .State = TSignatureState::Valid, .Reason = "", .KeyIndex = Index};
    }
    // NoKey only when no key read at all, an empty list included; otherwise a readable key failed,
    // which is UnknownKey.
    if (!AnyKey)
        return Refused(TSignatureState::NoKey, PublicKeysPem.size() == 1
                                                   ? "the catalog key is not an Ed25519 public key"
                                                   : "none of the " +
                                                         std::to_string(PublicKeysPem.size()) +
                                                         " catalog keys is an Ed25519 public key");
    return Refused(TSignatureState::UnknownKey,
                   PublicKeysPem.size() == 1
                       ? "the catalog's signature does not match its text"
                       : "the catalog's signature does not match its text under any of the " +
                             std::to_string(PublicKeysPem.size()) + " catalog keys");
}

TSignatureCheck CheckCatalogSignature(const std::string& Text, const std::string& PublicKeyPem)
{
    // A valid answer then always has KeyIndex 0.
    return CheckCatalogSignature(Text, std::vector<std::string>{PublicKeyPem});
}

std::optional<std::string> SignCatalogText(const std::string& Text,
                                           const std::string& PrivateKeyPem, std::string& Reason)
{
    // Reason stays empty when signing succeeds.
    Reason.clear();
    const TKey Key = ReadEd25519Key(PrivateKeyPem, true);
    if (!Key) {
        Reason = "the key is not an Ed25519 private key";
        return std::nullopt;
    }
    // Ending with CR LF puts the section below on a line of its own, so these bytes are exactly
    // what CheckCatalogSignature verifies.
    const std::string Signed = EndedWithCrLf(WithoutSignature(Text));
    unsigned char Signature[SignatureSize];
    std::size_t Length = sizeof Signature;
    TContext Context(EVP_MD_CTX_new());
    if (!Context || EVP_DigestSignInit(Context.get(), nullptr, nullptr, nullptr, Key.get()) != 1 ||
        EVP_DigestSign(Context.get(), Signature, &Length,
                       reinterpret_cast<const unsigned char*>(Signed.data()), Signed.size()) != 1 ||
        Length != SignatureSize) {
        Reason = "OpenSSL could not sign the catalog";
        return std::nullopt;
    }
    return Signed + SignatureSectionName + "\r\n" + std::string(SignaturePrefix) +
           EncodeSignature(Signature) + "\r\n";
}
