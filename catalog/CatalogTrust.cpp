// Catalog digests and signatures, over OpenSSL's EVP interface.
#include "catalog/CatalogTrust.h"

#include "support/AsciiText.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t SignatureSize = 64;
constexpr std::string_view SignaturePrefix = "ed25519=";

// One line of a text: where it starts and its bytes without the LF.
struct TLine {
    std::size_t Start;
    std::string_view Text;
};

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
    for (std::size_t I = Lines.size(); I > 1; --I) {
        if (SameTextAscii(TrimmedLine(Lines[I - 1].Text), SignatureSectionName))
            return I - 1;
    }
    return std::nullopt;
}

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
    std::unique_ptr<BIO, decltype(&BIO_free)> Bio(
        BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())), &BIO_free);
    if (!Bio)
        return nullptr;
    TKey Key(Private ? PEM_read_bio_PrivateKey(Bio.get(), nullptr, nullptr, nullptr)
                     : PEM_read_bio_PUBKEY(Bio.get(), nullptr, nullptr, nullptr));
    if (!Key || EVP_PKEY_get_base_id(Key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return Key;
}

// Strict base64 of exactly SignatureSize bytes: 88 characters ending in "==".
std::optional<std::string> DecodeSignature(std::string_view Text)
{
    constexpr std::size_t Encoded = (SignatureSize + 2) / 3 * 4;
    if (Text.size() != Encoded || Text.substr(Encoded - 2) != "==")
        return std::nullopt;
    for (char Ch : Text.substr(0, Encoded - 2)) {
        const bool Base64 = (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') ||
                            (Ch >= '0' && Ch <= '9') || Ch == '+' || Ch == '/';
        if (!Base64)
            return std::nullopt;
    }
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
        Hex += Digits[Byte >> 4];
        Hex += Digits[Byte & 0x0F];
    }
    return Hex;
}

std::optional<TSha256> Sha256FromHex(std::string_view Hex)
{
    TSha256 Digest{};
    if (Hex.size() != Digest.size() * 2)
        return std::nullopt;
    for (std::size_t I = 0; I < Digest.size(); ++I) {
        const int High = HexValue(Hex[2 * I]);
        const int Low = HexValue(Hex[2 * I + 1]);
        if (High < 0 || Low < 0)
            return std::nullopt;
        Digest[I] = static_cast<unsigned char>(High << 4 | Low);
    }
    return Digest;
}

TCatalogDigests ParseCatalogDigests(const std::string& Text, int* Malformed)
{
    TCatalogDigests Digests;
    if (Malformed != nullptr)
        *Malformed = 0;
    const std::vector<TLine> Lines = LinesOf(Text);
    bool InSection = false;
    for (std::size_t I = 1; I < Lines.size(); ++I) {
        const std::string_view Line = TrimmedLine(Lines[I].Text);
        if (Line.starts_with('[')) {
            InSection = SameTextAscii(Line, DigestSectionName);
            continue;
        }
        if (!InSection || Line.empty())
            continue;
        const std::size_t Equals = Line.find('=');
        std::optional<TSha256> Digest;
        if (Equals != std::string_view::npos && Equals > 0)
            Digest = Sha256FromHex(Line.substr(Equals + 1));
        if (Digest)
            Digests[AsciiLower(Line.substr(0, Equals))] = *Digest;
        else if (Malformed != nullptr)
            ++*Malformed;
    }
    return Digests;
}

std::optional<TSha256> FindCatalogDigest(const TCatalogDigests& Digests, std::string_view FileName)
{
    const auto Found = Digests.find(AsciiLower(FileName));
    if (Found == Digests.end())
        return std::nullopt;
    return Found->second;
}

std::string WithoutSignature(const std::string& Text)
{
    const std::vector<TLine> Lines = LinesOf(Text);
    const std::optional<std::size_t> Section = SignatureSectionLine(Lines);
    return Section ? Text.substr(0, Lines[*Section].Start) : Text;
}

TSignatureCheck CheckCatalogSignature(const std::string& Text, const std::string& PublicKeyPem)
{
    const std::vector<TLine> Lines = LinesOf(Text);
    const std::optional<std::size_t> Section = SignatureSectionLine(Lines);
    if (!Section)
        return {false, "the catalog is not signed"};

    std::optional<std::string> Signature;
    for (std::size_t I = *Section + 1; I < Lines.size(); ++I) {
        const std::string_view Line = TrimmedLine(Lines[I].Text);
        if (Line.empty())
            continue;
        if (Signature || !Line.starts_with(SignaturePrefix))
            return {false, "the catalog goes on after its signature"};
        Signature = DecodeSignature(Line.substr(SignaturePrefix.size()));
        if (!Signature)
            return {false, "the catalog's signature is not 64 bytes of base64"};
    }
    if (!Signature)
        return {false, "the catalog's signature section holds no ed25519 line"};

    const TKey Key = ReadEd25519Key(PublicKeyPem, false);
    if (!Key)
        return {false, "the catalog key is not an Ed25519 public key"};
    const std::string_view Signed(Text.data(), Lines[*Section].Start);
    TContext Context(EVP_MD_CTX_new());
    const bool Valid =
        Context && EVP_DigestVerifyInit(Context.get(), nullptr, nullptr, nullptr, Key.get()) == 1 &&
        EVP_DigestVerify(Context.get(), reinterpret_cast<const unsigned char*>(Signature->data()),
                         Signature->size(), reinterpret_cast<const unsigned char*>(Signed.data()),
                         Signed.size()) == 1;
    if (!Valid)
        return {false, "the catalog's signature does not match its text"};
    return {true, ""};
}

std::optional<std::string> SignCatalogText(const std::string& Text,
                                           const std::string& PrivateKeyPem, std::string& Reason)
{
    Reason.clear();
    const TKey Key = ReadEd25519Key(PrivateKeyPem, true);
    if (!Key) {
        Reason = "the key is not an Ed25519 private key";
        return std::nullopt;
    }
    std::string Signed = WithoutSignature(Text);
    if (!Signed.ends_with("\r\n"))
        Signed += Signed.ends_with('\r') ? "\n" : "\r\n";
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
