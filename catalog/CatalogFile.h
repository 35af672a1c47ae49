// The catalog file cvvers.dat: its header and zlib body, and the catalog text
// parsed into one entry per product slot.
//
// Design names: TCatalogEntry with Key, Version, Extra and Rest. The other
// names are the project's own.
#pragma once

#include "catalog/ProductTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A text of at most Capacity bytes: a longer text is cut to its first
// Capacity bytes when it is assigned.
template <std::size_t Capacity> class TShortString {
public:
    TShortString() = default;
    TShortString(std::string_view Text) : FValue(Text.substr(0, Capacity)) {}
    TShortString& operator=(std::string_view Text)
    {
        FValue.assign(Text.substr(0, Capacity));
        return *this;
    }

    const std::string& str() const { return FValue; }
    operator const std::string&() const { return FValue; }
    bool empty() const { return FValue.empty(); }
    std::size_t size() const { return FValue.size(); }
    static constexpr std::size_t capacity() { return Capacity; }

    bool operator==(const TShortString&) const = default;
    bool operator==(std::string_view Other) const { return FValue == Other; }

private:
    std::string FValue;
};

// One parsed catalog line. An entry that no line filled has four empty texts.
struct TCatalogEntry {
    TShortString<20> Key;
    TShortString<20> Version;
    TShortString<10> Extra;
    TShortString<50> Rest;

    bool operator==(const TCatalogEntry&) const = default;
};

using TCatalogEntries = std::array<TCatalogEntry, ProductCount>;

// The catalog text held in a cvvers.dat file: the 12-byte header ("#CVV" and
// eight hex digits of the uncompressed length XOR CatalogLengthMask) and a zlib
// body. On an ordinary failure (empty data, wrong header, a size field of 0,
// an inflated length other than the expected one) answers empty text and sets
// Reason to why; Source names the file in those reasons. Raises ERangeError for
// an expected length of 2^31 or more and EZDecompressionError for a body that
// is no valid zlib stream.
std::string DecodeCatalogFile(const std::string& Data, const std::string& Source,
                              std::string& Reason);

constexpr std::uint32_t CatalogLengthMask = 0x6D2B4F19;

// Fills Products from a catalog text: the first line is skipped, the section
// ends at the first "[", every other line is key=skipped,version,extra,rest.
// All seven entries are emptied first; a later line for a product replaces an
// earlier one.
void ParseCatalogText(const std::string& Text, TCatalogEntries& Products);
