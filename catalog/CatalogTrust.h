// What makes a file from the maker's site trustworthy: the SHA-256 digests a
// catalog lists for the setup files and the replacement program file, and the
// Ed25519 signature a catalog may carry over its own text.
//
// Both live in sections after the version section, which the version parser
// never reads (it stops at the first "["), so catalogs with them parse their
// versions exactly as catalogs without:
//
//   [SHA256]
//   nova_setup.exe=<64 hexadecimal digits>
//   zenith.exe=<64 hexadecimal digits>
//   [Release]
//   issued=2026-12-13T10:00:00Z
//   expires=2027-01-12T10:00:00Z          (optional)
//   [Signature]
//   ed25519=<base64 of the 64-byte signature>
//
// The signature section is the last one; it signs every byte of the text
// before its own "[Signature]" line, the release times included, so a site
// can neither serve an older signed catalog as new nor keep one alive past
// its expiry. Lines end with CR LF; section names, keys and file names
// compare without regard to ASCII letter case.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TSha256 = std::array<unsigned char, 32>;

TSha256 Sha256Of(std::string_view Bytes);
// Lower-case hexadecimal, 64 digits.
std::string HexOf(const TSha256& Digest);
// Exactly 64 hexadecimal digits, either case; nothing for anything else.
std::optional<TSha256> Sha256FromHex(std::string_view Hex);

inline constexpr char DigestSectionName[] = "[SHA256]";
inline constexpr char ReleaseSectionName[] = "[Release]";
inline constexpr char SignatureSectionName[] = "[Signature]";

// File names, lower-cased, and their digests.
using TCatalogDigests = std::map<std::string, TSha256>;

// The digests of every [SHA256] section of a catalog text. A section runs up
// to the next line that begins with "["; its lines are name=digest, the line
// and the name and digest on either side of the "=" each trimmed of blanks
// and control characters; a later line for a name replaces an earlier one. A
// line without a name, or without a digest of 64 hexadecimal digits, is
// passed over, and so counts in Malformed when given.
TCatalogDigests ParseCatalogDigests(const std::string& Text, int* Malformed = nullptr);

// The digest the catalog lists for a file name, compared without regard to
// ASCII letter case; nothing when it lists none.
std::optional<TSha256> FindCatalogDigest(const TCatalogDigests& Digests, std::string_view FileName);

// ------------------------------------------------------------ release times

// A time as the catalog writes it, "YYYY-MM-DDTHH:MM:SSZ" (UTC), as seconds
// since 1970-01-01T00:00:00Z. Strict: nothing for any other form, and for a
// date or time that does not exist (30 February, second 60).
std::optional<std::int64_t> ParseUtcTime(std::string_view Text);
// The same form; only the years 0000 to 9999 read back.
std::string FormatUtcTime(std::int64_t Seconds);

// The release times of a catalog text: its [Release] section's issued= and
// expires= lines (trimmed like the digest lines; a later line replaces an
// earlier one). A time that does not read, and a line without a key and "=",
// are left out and count in Malformed; lines of other keys are passed over.
struct TCatalogRelease {
    std::optional<std::int64_t> Issued;
    std::optional<std::int64_t> Expires;
    int Malformed = 0;
};
TCatalogRelease ParseCatalogRelease(const std::string& Text);

// Text without any signature or [Release] section it has, ending with CR LF,
// followed by a [Release] section with Issued and, when given, Expires.
std::string WithRelease(const std::string& Text, std::int64_t Issued,
                        std::optional<std::int64_t> Expires);

// ------------------------------------------------------------ keys, signature

// The PEM blocks of a key file, each from its "-----BEGIN" line to its
// "-----END" line, in order; a file may hold several public keys (the current
// one and those it replaces or will be replaced by).
std::vector<std::string> SplitPemBlocks(const std::string& Text);

// The key's fingerprint: the SHA-256, in lower-case hexadecimal, of the 32
// raw bytes of an Ed25519 public key (PEM); nothing for anything else.
std::optional<std::string> KeyFingerprint(const std::string& PublicKeyPem);

enum class TSignatureState {
    Valid,      // signed by one of the keys
    NotSigned,  // no signature section
    Malformed,  // a signature section that is not one ed25519 line of 64 bytes
    UnknownKey, // well formed, but no key verifies it (another key, or changed text)
    NoKey,      // none of the keys given is an Ed25519 public key
};

struct TSignatureCheck {
    bool Valid = false;
    TSignatureState State = TSignatureState::NotSigned;
    std::string Reason;       // why not, when not valid
    std::size_t KeyIndex = 0; // the key that verified it, when valid
};

// Whether Text ends with a [Signature] section whose ed25519 line signs every
// byte before it with one of the keys in PublicKeysPem (Ed25519 public keys,
// PEM); a key that is no such key is passed over. The text is judged first:
// an unsigned or malformed catalog says so whatever the keys; KeyIndex counts
// the keys as given, passed-over ones included.
TSignatureCheck CheckCatalogSignature(const std::string& Text,
                                      const std::vector<std::string>& PublicKeysPem);
// The same for one key.
TSignatureCheck CheckCatalogSignature(const std::string& Text, const std::string& PublicKeyPem);

// Text without its signature section: everything before the last
// "[Signature]" line; Text itself when it has none.
std::string WithoutSignature(const std::string& Text);

// Text (any signature section it has removed, and ending with CR LF) followed
// by a signature section made with PrivateKeyPem (an Ed25519 private key,
// PEM); nothing, with Reason set, when the key is unusable.
std::optional<std::string> SignCatalogText(const std::string& Text,
                                           const std::string& PrivateKeyPem, std::string& Reason);
