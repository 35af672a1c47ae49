// cvcatalog make: the catalog of a folder of setup files, from a template.
//
// The versions come from the setup files' version resources, read by the
// installer's own reader and written in the installer's own form, so that a
// freshly installed product never looks out of date; the digests are those of
// the very bytes the folder holds. Every file the installer fetches must be
// there to be listed, or nothing is written.
#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "platform/PeVersion.h"
#include "support/AsciiText.h"
#include "tools/cvcatalog/CatalogTool.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace {

using TVersions = std::array<std::string, ProductCount>;

// One piece of the version section, as the catalog parser splits it, with
// the second value of a product line replaced by that product's version;
// the blanks around the line, the key as spelt, the first value and the
// values after the version stay as they were.
std::string WithVersion(std::string_view Piece, const TVersions& Versions)
{
    const std::string_view Line = TrimmedLine(Piece);
    const std::size_t Equals = Line.find('=');
    const int Slot = FindProductSlot(std::string(Line.substr(0, Equals)));
    if (Slot < 0)
        return std::string(Piece);
    const std::string_view Key = Line.substr(0, Equals);
    const std::string_view Values =
        Equals == std::string_view::npos ? std::string_view() : Line.substr(Equals + 1);
    const std::size_t FirstEnd = Values.find(',');
    const std::string_view First = Values.substr(0, FirstEnd);
    std::string_view Tail;
    if (FirstEnd != std::string_view::npos) {
        const std::size_t VersionEnd = Values.find(',', FirstEnd + 1);
        if (VersionEnd != std::string_view::npos)
            Tail = Values.substr(VersionEnd);
    }
    const std::size_t Before = static_cast<std::size_t>(Line.data() - Piece.data());
    return std::string(Piece.substr(0, Before)) + std::string(Key) + "=" + std::string(First) +
           "," + Versions[static_cast<std::size_t>(Slot)] + std::string(Tail) +
           std::string(Piece.substr(Before + Line.size()));
}

// Text with every product line of its version section given its product's
// version. The section is found as the catalog parser finds it: it follows
// the first line, ends at the first "[", and its lines end at CR.
std::string WithVersions(const std::string& Text, const TVersions& Versions)
{
    const std::size_t HeaderEnd = Text.find('\n');
    if (HeaderEnd == std::string::npos)
        return Text;
    const std::size_t SectionEnd = std::min(Text.find('[', HeaderEnd + 1), Text.size());
    std::string Result = Text.substr(0, HeaderEnd + 1);
    std::size_t Start = HeaderEnd + 1;
    while (Start < SectionEnd) {
        const std::size_t End = std::min(Text.find('\r', Start), SectionEnd);
        Result += WithVersion(std::string_view(Text).substr(Start, End - Start), Versions);
        if (End < SectionEnd)
            Result += '\r';
        Start = End + 1;
    }
    return Result + Text.substr(SectionEnd);
}

// Text without its [SHA256], [Release] and [Signature] sections: make writes
// them anew. A section begins at a
// line that begins with "[" (the first line, the header, never does) and runs
// up to the next such line; everything else stays byte for byte.
std::string WithoutTrustSections(const std::string& Text)
{
    std::string Result;
    bool Dropping = false;
    std::size_t Start = 0;
    for (bool Header = true; Start < Text.size(); Header = false) {
        const std::size_t End = std::min(Text.find('\n', Start), Text.size() - 1) + 1;
        const std::string_view Line =
            TrimmedLine(std::string_view(Text).substr(Start, End - Start));
        if (!Header && Line.starts_with('['))
            Dropping = SameTextAscii(Line, DigestSectionName) ||
                       SameTextAscii(Line, ReleaseSectionName) ||
                       SameTextAscii(Line, SignatureSectionName);
        if (!Dropping)
            Result.append(Text, Start, End - Start);
        Start = End;
    }
    return Result;
}

// A file of the folder that goes into the catalog.
struct TFolderFile {
    std::string Name;
    std::string Bytes;
};

} // namespace

int MakeCatalog(const std::string& TemplatePath, const std::string& ExesFolder,
                const std::string& OutPath, const TReleaseTimes& Times,
                const std::optional<std::string>& KeyPath)
{
    const std::optional<std::string> Template = ReadFile(TemplatePath);
    if (!Template) {
        Complain("cannot read " + TemplatePath);
        return ExitNoInput;
    }
    if (Template->empty()) {
        Complain(TemplatePath + " is empty: a catalog text begins with its header line");
        return ExitDataError;
    }
    std::error_code Failed;
    if (!std::filesystem::is_directory(ExesFolder, Failed)) {
        Complain(ExesFolder + " is no folder");
        return ExitNoInput;
    }

    TCatalogEntries Lines;
    ParseCatalogText(*Template, Lines);
    TVersions Versions;
    std::vector<TFolderFile> Files;
    // A file the catalog would list no digest for is a file the installer
    // takes unchecked: each one missing stops make.
    std::vector<std::string> Missing;
    int Code = ExitOk;
    TTextTable Table({false, false, false, false});
    Table.Add({"key", "file", "version", "template's version"});
    for (const TProductInfo& Row : ProductTable) {
        const TCatalogEntry& Line = Lines[static_cast<std::size_t>(Row.Slot)];
        const bool Listed = !Line.Key.empty();
        const std::string Path = (std::filesystem::path(ExesFolder) / Row.SetupFile).string();
        const std::optional<std::string> Bytes =
            IsRegularFile(Path) ? ReadFile(Path) : std::nullopt;
        if (!Listed) {
            Warn(TemplatePath + " has no line for " + Row.Key +
                 ", so the installer will show no version for it" +
                 (Bytes ? "" : "; and there is no " + Path + " to list a digest for"));
        } else if (!Bytes) {
            Complain(Path + " (the setup file of " + Row.Key + ") is missing or cannot be read");
            Missing.push_back(Row.SetupFile);
            Code = ExitNoInput;
        } else if (const auto Info = ReadPeFixedFileInfo(Bytes->data(), Bytes->size())) {
            std::string& Version = Versions[static_cast<std::size_t>(Row.Slot)];
            Version = FileVersionText(Info->dwFileVersionMS, Info->dwFileVersionLS);
            // The installer keeps only so many characters of a catalog
            // version, and would take a longer one for another version.
            if (Version.size() > decltype(TCatalogEntry::Version)::capacity()) {
                Complain(Path + " (the setup file of " + Row.Key + ") has version " + Version +
                         ", longer than the installer reads from a catalog (" +
                         std::to_string(decltype(TCatalogEntry::Version)::capacity()) +
                         " characters)");
                if (Code == ExitOk)
                    Code = ExitDataError;
            }
        } else {
            Complain(Path + " (the setup file of " + Row.Key + ") has no version resource");
            if (Code == ExitOk)
                Code = ExitDataError;
        }
        if (Bytes)
            Files.push_back({Row.SetupFile, *Bytes});
        Table.Add({Row.Key, Row.SetupFile,
                   Listed ? Versions[static_cast<std::size_t>(Row.Slot)] : "-",
                   Listed ? Line.Version.str() : "-"});
    }
    const std::string FixPath = (std::filesystem::path(ExesFolder) / ZenithFixFile).string();
    if (const std::optional<std::string> Fix =
            IsRegularFile(FixPath) ? ReadFile(FixPath) : std::nullopt) {
        Files.push_back({ZenithFixFile, *Fix});
    } else {
        Complain(FixPath + " (the replacement program file) is missing or cannot be read");
        Missing.push_back(ZenithFixFile);
        if (Code == ExitOk)
            Code = ExitNoInput;
    }
    if (Code != ExitOk) {
        std::string MissingText;
        for (const std::string& File : Missing)
            MissingText += (MissingText.empty() ? "" : ", ") + File;
        Complain("nothing written" + (MissingText.empty()
                                          ? std::string()
                                          : "; missing from the folder: " + MissingText));
        return Code;
    }

    std::string Text = WithoutTrustSections(WithVersions(*Template, Versions));
    if (!Text.ends_with("\r\n"))
        Text += Text.ends_with('\r') ? "\n" : "\r\n";
    Text += std::string(DigestSectionName) + "\r\n";
    for (const TFolderFile& File : Files)
        Text += File.Name + "=" + HexOf(Sha256Of(File.Bytes)) + "\r\n";
    if (const int SignCode = ReleaseAndSign(Text, Times, KeyPath); SignCode != ExitOk)
        return SignCode;
    if (const int WriteCode = WriteCatalogFile(Text, TemplatePath, OutPath); WriteCode != ExitOk)
        return WriteCode;

    Table.Print(std::cout);
    std::cout << "wrote " << OutPath << ": " << Files.size() << " digests, issued "
              << FormatUtcTime(Times.Issued) << ", expires "
              << (Times.Expires ? FormatUtcTime(*Times.Expires) : std::string("never"))
              << (KeyPath ? ", signed with " + *KeyPath : std::string(", not signed")) << "\n";
    return std::cout.flush() ? ExitOk : ExitCannotCreate;
}
