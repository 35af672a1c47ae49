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
//   [Signature]
//   ed25519=<base64 of the 64-byte signature>
//
// The signature section is the last one; it signs every byte of the text
// before its own "[Signature]" line. Lines end with CR LF; section names and
// file names compare without regard to ASCII letter case.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

using TSha256 = std::array<unsigned char, 32>;

TSha256 Sha256Of(std::string_view Bytes);
// Lower-case hexadecimal, 64 digits.
std::string HexOf(const TSha256& Digest);
// Exactly 64 hexadecimal digits, either case; nothing for anything else.
std::optional<TSha256> Sha256FromHex(std::string_view Hex);

inline constexpr char DigestSectionName[] = "[SHA256]";
inline constexpr char SignatureSectionName[] = "[Signature]";

// File names, lower-cased, and their digests.
using TCatalogDigests = std::map<std::string, TSha256>;

// The digests of every [SHA256] section of a catalog text. A section runs up
// to the next line that begins with "["; its lines are name=digest, trimmed of
// blanks and control characters; a later line for a name replaces an earlier
// one. A line without a digest of 64 hexadecimal digits is passed over, and
// so counts in Malformed when given.
TCatalogDigests ParseCatalogDigests(const std::string& Text, int* Malformed = nullptr);

// The digest the catalog lists for a file name, compared without regard to
// ASCII letter case; nothing when it lists none.
std::optional<TSha256> FindCatalogDigest(const TCatalogDigests& Digests, std::string_view FileName);

struct TSignatureCheck {
    bool Valid = false;
    std::string Reason; // why not, when not valid
};

// Whether Text ends with a [Signature] section whose ed25519 line signs every
// byte before it with the key in PublicKeyPem (an Ed25519 public key, PEM).
TSignatureCheck CheckCatalogSignature(const std::string& Text, const std::string& PublicKeyPem);

// Text without its signature section: everything before the last
// "[Signature]" line; Text itself when it has none.
std::string WithoutSignature(const std::string& Text);

// Text (any signature section it has removed, and ending with CR LF) followed
// by a signature section made with PrivateKeyPem (an Ed25519 private key,
// PEM); nothing, with Reason set, when the key is unusable.
std::optional<std::string> SignCatalogText(const std::string& Text,
                                           const std::string& PrivateKeyPem, std::string& Reason);
