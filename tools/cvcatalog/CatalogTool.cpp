// What the commands of cvcatalog share.
#include "tools/cvcatalog/CatalogTool.h"

#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <zlib.h>

namespace {

// The catalog file of a text; nothing, with Reason set, when it cannot be packed.
std::optional<std::string> PackCatalogText(const std::string& Text, std::string& Reason)
{
    // A length of the mask itself would write a size field of 0, which marks
    // an uncompressed body.
    if (Text.size() >= 0x80000000u || Text.size() == CatalogLengthMask) {
        Reason = "too long for a catalog file";
        return std::nullopt;
    }
    uLongf BodySize = compressBound(static_cast<uLong>(Text.size()));
    std::string Body(BodySize, '\0');
    const int Code = compress2(reinterpret_cast<Bytef*>(Body.data()), &BodySize,
                               reinterpret_cast<const Bytef*>(Text.data()),
                               static_cast<uLong>(Text.size()), Z_BEST_COMPRESSION);
    if (Code != Z_OK) {
        // zError turns the zlib result code into its message text, so the reason names the zlib
        // failure.
        Reason = std::string("compression failed: ") + zError(Code);
        return std::nullopt;
    }
    Body.resize(BodySize);
    char Header[13];
    std::snprintf(
        Header, sizeof Header, "#CVV%08X",
        static_cast<unsigned>(static_cast<std::uint32_t>(Text.size()) ^ CatalogLengthMask));
    // The body is binary and may hold zero bytes, so it is appended by std::string, never treated
    // as a C string.
    return std::string(Header, 12) + Body;
}

// Replaces the file at Path whole or not at all, as the installer replaces
// its files. Answers why not, empty when the file holds Bytes.
std::string ReplaceFile(const std::string& Path, const std::string& Bytes)
{
    // Only Written counts as success; any other result is reported through the system's message
    // for its error code.
    const TWriteOutcome Outcome = ReplaceHostFile(Path, Bytes);
    return Outcome.Result == TWriteOutcome::Written ? "" : SysErrorMessage(Outcome.ErrorCode);
}

// The places a UTF-8 text takes: one per character.
std::size_t PlacesOf(const std::string& Text)
{
    // Counts every byte that is not a UTF-8 continuation byte (bits 10 at the top), so a character
    // counts once whatever its length: "é", two bytes, counts one.
    return static_cast<std::size_t>(std::count_if(Text.begin(), Text.end(), [](char Ch) {
        return (static_cast<unsigned char>(Ch) & 0xC0) != 0x80;
    }));
}

} // namespace

std::optional<std::string> ReadFile(const std::string& Path)
{
    // Binary mode, so the bytes come back unchanged, without newline translation.
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        return std::nullopt;
    std::string Data{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    // Reading to the end sets eof and fail but not bad, so only a real read error gives nothing.
    if (In.bad())
        return std::nullopt;
    return Data;
}

bool IsRegularFile(const std::string& Path)
{
    // The error_code overload makes a path that cannot be examined answer false instead of
    // throwing.
    std::error_code Failed;
    return std::filesystem::is_regular_file(Path, Failed);
}

void Complain(const std::string& Message)
{
    std::cerr << "cvcatalog: " << Message << "\n";
}

void Warn(const std::string& Message)
{
    std::cerr << "cvcatalog: warning: " << Message << "\n";
}

int SignWithKeyFile(std::string& Text, const std::string& KeyPath)
{
    const std::optional<std::string> Key = ReadFile(KeyPath);
    if (!Key) {
        Complain("cannot read " + KeyPath);
        return ExitNoInput;
    }
    std::string Reason;
    std::optional<std::string> Signed = SignCatalogText(Text, *Key, Reason);
    if (!Signed) {
        Complain("cannot sign with " + KeyPath + ": " + Reason);
        return ExitNoInput;
    }
    // Text changes only on success, so a failed signing leaves the caller's text as it was.
    Text = std::move(*Signed);
    return ExitOk;
}

int ReleaseAndSign(std::string& Text, const TReleaseTimes& Times,
                   const std::optional<std::string>& KeyPath)
{
    // The times go in before signing, so the signature covers them; without a key the dated text
    // is returned unsigned.
    Text = WithRelease(Text, Times.Issued, Times.Expires);
    return KeyPath ? SignWithKeyFile(Text, *KeyPath) : ExitOk;
}

int WriteCatalogFile(const std::string& Text, const std::string& TextName, const std::string& Path)
{
    std::string Reason;
    // Packing happens before the file is touched, so a text too long to pack leaves any existing
    // file as it was.
    const std::optional<std::string> File = PackCatalogText(Text, Reason);
    if (!File) {
        Complain(TextName + ": " + Reason);
        return ExitDataError;
    }
    Reason = ReplaceFile(Path, *File);
    if (!Reason.empty()) {
        Complain("cannot write " + Path + ": " + Reason);
        return ExitCannotCreate;
    }
    return ExitOk;
}

TTextTable::TTextTable(std::vector<bool> RightAligned) : FRight(std::move(RightAligned)) {}

void TTextTable::Add(std::vector<std::string> Row)
{
    // Each row is cut or padded with empty cells to the column count, so Print can index FRight
    // and Widths by any column of any row.
    Row.resize(FRight.size());
    FRows.push_back(std::move(Row));
}

void TTextTable::Print(std::ostream& Out) const
{
    // First pass: the widest cell of each column, header row included.
    std::vector<std::size_t> Widths(FRight.size(), 0);
    for (const std::vector<std::string>& Row : FRows) {
        for (std::size_t Column = 0; Column < Row.size(); ++Column)
            Widths[Column] = std::max(Widths[Column], PlacesOf(Row[Column]));
    }
    for (const std::vector<std::string>& Row : FRows) {
        std::string Line;
        for (std::size_t Column = 0; Column < Row.size(); ++Column) {
            const bool Last = Column + 1 == Row.size();
            // Never negative, as Widths holds the widest cell: width 5 and cell "abc" give two
            // blanks.
            const std::string Padding(Widths[Column] - PlacesOf(Row[Column]), ' ');
            if (Column > 0)
                Line += "  ";
            if (FRight[Column])
                Line += Padding + Row[Column];
            else
                Line += Last ? Row[Column] : Row[Column] + Padding;
        }
        Out << Line << '\n';
    }
}
