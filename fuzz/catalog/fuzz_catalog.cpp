// Feeds arbitrary bytes to the catalog decoder, and both the bytes and the
// decoded text to the version parser, the digest parser, the release-time
// reader and the signature check; the bytes also to the key-file reader.
#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "platform/Errors.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void CheckEntries(const TCatalogEntries& Products)
{
    for (int Slot = 0; Slot < ProductCount; ++Slot) {
        const TCatalogEntry& Entry = Products[static_cast<std::size_t>(Slot)];
        if (Entry.Key.size() > 20 || Entry.Version.size() > 20 || Entry.Extra.size() > 10 ||
            Entry.Rest.size() > 50)
            std::abort();
        // A filled entry belongs to its slot; an unfilled one is empty.
        if (Entry.Key.empty() ? !(Entry == TCatalogEntry{}) : FindProductSlot(Entry.Key) != Slot)
            std::abort();
    }
}

// A key whose private half is not kept: no input can carry its signature.
const std::string FuzzKey = "-----BEGIN PUBLIC KEY-----\n"
                            "MCowBQYDK2VwAyEAIulYHXuFrHZDh2PxixNCrQWFhHIN6tzBil/LiijFoqY=\n"
                            "-----END PUBLIC KEY-----\n";

void CheckTrust(const std::string& Text)
{
    for (const auto& [Name, Digest] : ParseCatalogDigests(Text)) {
        for (char Ch : Name) {
            if (Ch >= 'A' && Ch <= 'Z')
                std::abort();
        }
        if (Name.empty() || Sha256FromHex(HexOf(Digest)) != Digest)
            std::abort();
    }
    if (CheckCatalogSignature(Text, FuzzKey).Valid)
        std::abort();
    if (CheckCatalogSignature(Text, std::vector<std::string>{Text, FuzzKey}).Valid)
        std::abort();
    if (!Text.starts_with(WithoutSignature(Text)))
        std::abort();
}

// Release times read back as they are written, and a text given release
// times carries exactly those, whatever sections it had.
void CheckRelease(const std::string& Text)
{
    const TCatalogRelease Release = ParseCatalogRelease(Text);
    for (const std::optional<std::int64_t>& Time : {Release.Issued, Release.Expires}) {
        if (Time && ParseUtcTime(FormatUtcTime(*Time)) != Time)
            std::abort();
    }
    if (Release.Malformed < 0)
        std::abort();
    constexpr std::int64_t Issued = 1797156000; // 2026-12-13T10:00:00Z
    const TCatalogRelease Given =
        ParseCatalogRelease(WithRelease(Text, Issued, Issued + 30 * 86400));
    if (Given.Issued != Issued || Given.Expires != Issued + 30 * 86400 || Given.Malformed != 0)
        std::abort();
    if (const std::optional<std::int64_t> Time = ParseUtcTime(Text);
        Time && FormatUtcTime(*Time) != Text)
        std::abort();
}

// Every PEM block is a piece of the file that begins with its BEGIN line.
void CheckKeys(const std::string& Text)
{
    for (const std::string& Block : SplitPemBlocks(Text)) {
        if (Text.find(Block) == std::string::npos || Block.find("-----BEGIN") == std::string::npos)
            std::abort();
        if (const std::optional<std::string> Fingerprint = KeyFingerprint(Block);
            Fingerprint && Fingerprint->size() != 64)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* Bytes, std::size_t Size)
{
    const std::string Data(reinterpret_cast<const char*>(Bytes), Size);
    TCatalogEntries Products;
    ParseCatalogText(Data, Products);
    CheckEntries(Products);
    CheckTrust(Data);
    CheckRelease(Data);
    CheckKeys(Data);

    std::string Reason;
    std::string Text;
    try {
        Text = DecodeCatalogFile(Data, "https://downloads.corvantis.example/", Reason);
    } catch (const ERangeError&) {
        return 0;
    } catch (const EZDecompressionError&) {
        return 0;
    }
    if (!Reason.empty() && !Text.empty())
        std::abort();
    ParseCatalogText(Text, Products);
    CheckEntries(Products);
    CheckTrust(Text);
    CheckRelease(Text);
    return 0;
}
