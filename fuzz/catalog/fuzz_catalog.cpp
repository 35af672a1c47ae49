// Feeds arbitrary bytes to the catalog decoder, and both the bytes and the
// decoded text to the version parser, the digest parser and the signature
// check.
#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "platform/Errors.h"

#include <cstdlib>
#include <string>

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
    if (!Text.starts_with(WithoutSignature(Text)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* Bytes, std::size_t Size)
{
    const std::string Data(reinterpret_cast<const char*>(Bytes), Size);
    TCatalogEntries Products;
    ParseCatalogText(Data, Products);
    CheckEntries(Products);
    CheckTrust(Data);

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
    return 0;
}
