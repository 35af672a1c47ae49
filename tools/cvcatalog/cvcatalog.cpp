// cvcatalog: packs a catalog text into the cvvers.dat file the installer
// fetches, and dumps what the installer would read from such a file.
#include "catalog/udata.h"
#include "platform/Errors.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <zlib.h>

namespace {

enum ExitCode : int {
    ExitOk = 0,
    ExitRejected = 1, // the installer would read no versions from the file
    ExitRaised = 2,   // the installer would stop with an error
    ExitUsage = 64,
    ExitDataError = 65,
    ExitNoInput = 66,
    ExitCannotCreate = 73,
};

const char Usage[] = "Usage: cvcatalog pack <catalog.txt> <cvvers.dat>\n"
                     "       cvcatalog dump <cvvers.dat>\n"
                     "       cvcatalog --help\n"
                     "\n"
                     "pack  compresses a catalog text, taken byte for byte, into a catalog file:\n"
                     "      \"#CVV\", the text's length XOR 6D2B4F19 as eight hex digits, and a\n"
                     "      zlib stream of the text.\n"
                     "dump  decodes a catalog file as the installer does and prints one line per\n"
                     "      product slot: slot, key, version, extra and rest, separated by tabs.\n"
                     "\n"
                     "Exit status: 0 success; 1 the installer would reject the file and show no\n"
                     "versions (the reason goes to stderr); 2 the installer would stop with an\n"
                     "error (its message goes to stderr); 64 bad arguments; 65 a text too long to\n"
                     "pack; 66 an input file that cannot be read; 73 an output file that cannot\n"
                     "be written.\n";

std::optional<std::string> ReadFile(const char* Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        return std::nullopt;
    std::string Data{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    if (In.bad())
        return std::nullopt;
    return Data;
}

int Pack(const char* TextPath, const char* OutPath)
{
    std::optional<std::string> Text = ReadFile(TextPath);
    if (!Text) {
        std::cerr << "cvcatalog: cannot read " << TextPath << "\n";
        return ExitNoInput;
    }
    // A length of the mask itself would write a size field of 0, which marks
    // an uncompressed body.
    if (Text->size() >= 0x80000000u || Text->size() == CatalogLengthMask) {
        std::cerr << "cvcatalog: " << TextPath << " is too long for a catalog file\n";
        return ExitDataError;
    }
    uLongf BodySize = compressBound(static_cast<uLong>(Text->size()));
    std::string Body(BodySize, '\0');
    int Code = compress2(reinterpret_cast<Bytef*>(Body.data()), &BodySize,
                         reinterpret_cast<const Bytef*>(Text->data()),
                         static_cast<uLong>(Text->size()), Z_BEST_COMPRESSION);
    if (Code != Z_OK) {
        std::cerr << "cvcatalog: compression failed: " << zError(Code) << "\n";
        return ExitDataError;
    }
    Body.resize(BodySize);
    char Header[13];
    std::snprintf(
        Header, sizeof Header, "#CVV%08X",
        static_cast<unsigned>(static_cast<std::uint32_t>(Text->size()) ^ CatalogLengthMask));
    std::ofstream Out(OutPath, std::ios::binary | std::ios::trunc);
    Out.write(Header, 12);
    Out.write(Body.data(), static_cast<std::streamsize>(Body.size()));
    Out.close();
    if (!Out) {
        std::cerr << "cvcatalog: cannot write " << OutPath << "\n";
        return ExitCannotCreate;
    }
    return ExitOk;
}

int Dump(const char* Path)
{
    std::optional<std::string> Data = ReadFile(Path);
    if (!Data) {
        std::cerr << "cvcatalog: cannot read " << Path << "\n";
        return ExitNoInput;
    }
    std::string Reason;
    std::string Text;
    try {
        Text = DecodeCatalogFile(*Data, Path, Reason);
    } catch (const Exception& E) {
        std::cerr << E.Message() << "\n";
        return ExitRaised;
    }
    if (!Reason.empty()) {
        std::cerr << Reason << "\n";
        return ExitRejected;
    }
    TCatalogEntries Products;
    ParseCatalogText(Text, Products);
    for (int Slot = 0; Slot < ProductCount; ++Slot) {
        const TCatalogEntry& Entry = Products[static_cast<std::size_t>(Slot)];
        std::cout << Slot << '\t' << Entry.Key.str() << '\t' << Entry.Version.str() << '\t'
                  << Entry.Extra.str() << '\t' << Entry.Rest.str() << '\n';
    }
    return std::cout.flush() ? ExitOk : ExitCannotCreate;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string Command = argc > 1 ? argv[1] : "";
    if (argc == 2 && (Command == "--help" || Command == "-h")) {
        std::cout << Usage;
        return ExitOk;
    }
    if (argc == 4 && Command == "pack")
        return Pack(argv[2], argv[3]);
    if (argc == 3 && Command == "dump")
        return Dump(argv[2]);
    std::cerr << Usage;
    return ExitUsage;
}
