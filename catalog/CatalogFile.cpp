// The catalog file format: its header and zlib body, and the catalog text
// parsed into the seven catalog entries. Free of the web layer, so that the
// publisher's tool and the fuzzer share it with the installer.
#include "catalog/CatalogFile.h"

#include "platform/Errors.h"
#include "support/AsciiText.h"
#include "support/QelUtils.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace {

constexpr std::size_t HeaderSize = 12;
constexpr char Magic[] = "#CVV";
// Deflate cannot expand data by much more than this factor; a first buffer
// larger than the body could ever need only wastes memory.
constexpr std::size_t MaxInflateRatio = 1032;
constexpr std::size_t ScratchSize = 64 * 1024;

[[noreturn]] void RaiseZlibError(const z_stream& Stream, int Code)
{
    throw EZDecompressionError(Stream.msg != nullptr ? Stream.msg : zError(Code));
}

// Inflates the whole zlib stream in Body. The first output buffer holds the
// expected length (bounded by what the body could inflate to) and grows while
// the text is longer; text beyond Expected + 1 bytes is only counted, since
// the caller rejects any length other than Expected. Answers the text and its
// full inflated length in Total; raises EZDecompressionError when Body is no
// valid zlib stream.
std::string InflateCatalog(std::string_view Body, std::size_t Expected, std::size_t& Total)
{
    z_stream Stream{};
    int Code = inflateInit(&Stream);
    if (Code != Z_OK)
        RaiseZlibError(Stream, Code);
    struct EndGuard {
        z_stream& S;
        ~EndGuard() { inflateEnd(&S); }
    } Guard{Stream};

    const std::size_t Keep = Expected + 1;
    std::size_t Bound =
        Body.size() > (SIZE_MAX - 64) / MaxInflateRatio ? Keep : MaxInflateRatio * Body.size() + 64;
    std::string Text(std::max<std::size_t>(std::min(Expected, Bound), 1), '\0');
    std::string Scratch;
    std::size_t Stored = 0;  // bytes of Text filled
    std::size_t Counted = 0; // bytes inflated past Text
    std::size_t Fed = 0;

    for (;;) {
        if (Stream.avail_in == 0 && Fed < Body.size()) {
            std::size_t Chunk = std::min<std::size_t>(Body.size() - Fed, UINT_MAX);
            Stream.next_in =
                reinterpret_cast<Bytef*>(const_cast<char*>(Body.data() + Fed)); // zlib reads only
            Stream.avail_in = static_cast<uInt>(Chunk);
            Fed += Chunk;
        }
        const bool Counting = Stored == Text.size() && Text.size() >= Keep;
        if (!Counting && Stored == Text.size()) {
            Text.resize(Text.size() <= Keep / 2 ? Text.size() * 2 : Keep);
            continue;
        }
        if (Counting)
            Scratch.resize(ScratchSize);
        char* Out = Counting ? Scratch.data() : Text.data() + Stored;
        std::size_t Room =
            std::min<std::size_t>(Counting ? Scratch.size() : Text.size() - Stored, UINT_MAX);
        Stream.next_out = reinterpret_cast<Bytef*>(Out);
        Stream.avail_out = static_cast<uInt>(Room);
        Code = inflate(&Stream, Z_NO_FLUSH);
        (Counting ? Counted : Stored) += Room - Stream.avail_out;
        if (Code == Z_STREAM_END)
            break;
        // Z_BUF_ERROR with room left means the body ended inside the stream.
        if (Code != Z_OK)
            RaiseZlibError(Stream, Code);
    }
    Text.resize(Stored);
    Total = Stored + Counted;
    return Text;
}

} // namespace

int FindProductSlot(const std::string& Key)
{
    for (const TProductInfo& Row : ProductTable) {
        if (SameTextAscii(Key, Row.Key))
            return Row.Slot;
    }
    return -1;
}

std::string DecodeCatalogFile(const std::string& Data, const std::string& Source,
                              std::string& Reason)
{
    Reason.clear();
    if (Data.empty()) {
        Reason = "No file: " + Source + ".";
        return {};
    }
    if (Data.size() < HeaderSize || Data.compare(0, 4, Magic) != 0) {
        Reason = "Data is not in correct format";
        return {};
    }
    std::uint32_t SizeField = HexToCard(Data.data() + 4, 8);
    if (SizeField == 0) {
        // A body stored without compression; the installer accepts only
        // compressed catalogs.
        Reason = "Cvvers.LoadFile: Data not compressed";
        return {};
    }
    std::uint32_t Expected = SizeField ^ CatalogLengthMask;
    if (Expected >= 0x80000000u)
        throw ERangeError();
    std::size_t Total = 0;
    std::string Text = InflateCatalog(std::string_view(Data).substr(HeaderSize), Expected, Total);
    if (Total != Expected) {
        Reason = "Error decompressing file " + UrlFileName(Source) + ".";
        return {};
    }
    return Text;
}

void ParseCatalogText(const std::string& Text, TCatalogEntries& Products)
{
    std::string Copy = Text;
    std::string Line;
    SplitToken(Copy, "\n", Line); // the header line, unread
    int Bracket = 0;
    if (FindSubText("[", Copy, Bracket) > 0)
        Copy.resize(static_cast<std::size_t>(Bracket) - 1);
    Products.fill(TCatalogEntry{});
    while (!Copy.empty()) {
        SplitToken(Copy, "\r", Line);
        Line = std::string(TrimmedLine(Line));
        std::string Key, Skipped, Version, Extra;
        SplitToken(Line, "=", Key);
        SplitToken(Line, ",", Skipped);
        SplitToken(Line, ",", Version);
        SplitToken(Line, ",", Extra);
        TCatalogEntry Entry;
        Entry.Key = Key;
        Entry.Version = Version;
        Entry.Extra = Extra;
        Entry.Rest = Line;
        int Slot = FindProductSlot(Entry.Key);
        if (Slot >= 0)
            Products.at(static_cast<std::size_t>(Slot)) = Entry;
    }
}
