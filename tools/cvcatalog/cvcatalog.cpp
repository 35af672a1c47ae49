// cvcatalog: the publisher's tool for the catalog file (cvvers.dat) the
// installer fetches. It packs a catalog text into such a file, signed when
// asked; makes one from a template and the folder of setup files, with each
// product's version read from its setup file and the digests of the files;
// verifies a published site, an https address or a folder, as the installer
// would meet it; dumps what the installer would read from a file; and prints
// the installer's product table for scripts such as the demo.
#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "platform/Errors.h"
#include "tools/cvcatalog/CatalogTool.h"

#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "Usage: cvcatalog pack <catalog.txt> <cvvers.dat> [--sign <key.pem>]\n"
    "       cvcatalog make <template.txt> <exes-folder> <cvvers.dat> [--sign <key.pem>]\n"
    "       cvcatalog verify <site> [--key <public.pem>] [--ca <ca.pem>]\n"
    "       cvcatalog dump <cvvers.dat>\n"
    "       cvcatalog products\n"
    "       cvcatalog --help\n"
    "\n"
    "pack    compresses a catalog text, taken byte for byte, into a catalog file:\n"
    "        \"#CVV\", the text's length XOR 6D2B4F19 as eight hex digits, and a\n"
    "        zlib stream of the text. With --sign the text first gets a [Signature]\n"
    "        section made with the Ed25519 private key in key.pem (PEM, as\n"
    "        \"openssl genpkey -algorithm ed25519\" writes it); a signature the text\n"
    "        already has is replaced.\n"
    "make    makes the catalog file for a folder of setup files from a catalog text:\n"
    "        each product line of the version section gets the file version of the\n"
    "        product's setup file in exes-folder as its version, the template's\n"
    "        [SHA256] and [Signature] sections are dropped, and a [SHA256] section\n"
    "        with the digests of the setup files and of zenith.exe is added; then it\n"
    "        is signed and packed as pack does. A product line whose setup file is\n"
    "        missing or has no version resource stops it, and nothing is written;\n"
    "        a product without a line, and a folder without zenith.exe, are warned\n"
    "        of on stderr. The file is replaced whole or not at all.\n"
    "verify  checks a published site: an https address of the site root, or a\n"
    "        folder that holds exes/. It fetches the catalog as the installer does\n"
    "        (exes/cvvers.dat?webinstall), says whether it decodes and, with --key\n"
    "        (an Ed25519 public key, PEM), whether its signature holds; then prints\n"
    "        one row for each product's setup file and for zenith.exe: whether it is\n"
    "        there with a usable size (an announced length, no transfer coding), its\n"
    "        version resource against the catalog's version, and its SHA-256 digest\n"
    "        against the catalog's. --ca names the CA file (PEM) that verifies the\n"
    "        site's certificate.\n"
    "dump    decodes a catalog file as the installer does and prints one line per\n"
    "        product slot: slot, key, version, extra and rest, separated by tabs.\n"
    "products prints the installer's product table, one line per product slot\n"
    "        in slot order, its fields separated by \"|\": slot, key, display name\n"
    "        (the download window's title), program file, site folder, setup\n"
    "        file, install folder (relative with a closing backslash, absolute, or\n"
    "        empty), caption (UTF-8, the name on the product's row), icon (a\n"
    "        picture's resource path, else the text drawn in its place), the name\n"
    "        in the button's hint and the name in its accessible name.\n"
    "\n"
    "Exit status: 0 success; 1 dump: the installer would reject the file and show\n"
    "no versions (the reason goes to stderr), verify: something on the site does\n"
    "not hold; 2 dump: the installer would stop with an error (its message goes to\n"
    "stderr); 64 bad arguments; 65 a text too long to pack, an empty template, or a\n"
    "setup file without a version resource or with a version longer than the\n"
    "installer reads (20 characters); 66 an input that cannot be read (a text, a\n"
    "key, a setup file, a folder without exes/cvvers.dat) or a private key that is\n"
    "no Ed25519 key; 73 an output file that cannot be written.\n";

int Pack(const std::string& TextPath, const std::string& OutPath,
         const std::optional<std::string>& KeyPath)
{
    std::optional<std::string> Text = ReadFile(TextPath);
    if (!Text) {
        Complain("cannot read " + TextPath);
        return ExitNoInput;
    }
    if (KeyPath) {
        if (const int Code = SignWithKeyFile(*Text, *KeyPath); Code != ExitOk)
            return Code;
    }
    return WriteCatalogFile(*Text, TextPath, OutPath);
}

int Dump(const std::string& Path)
{
    std::optional<std::string> Data = ReadFile(Path);
    if (!Data) {
        Complain("cannot read " + Path);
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

int PrintProducts()
{
    for (const TProductInfo& Row : ProductTable)
        std::cout << Row.Slot << '|' << Row.Key << '|' << Row.DisplayName << '|' << Row.ProgramFile
                  << '|' << Row.SiteFolder << '|' << Row.SetupFile << '|' << Row.InstallFolder
                  << '|' << Row.Caption << '|' << Row.Icon << '|' << ProductHintName(Row) << '|'
                  << ProductShortName(Row) << '\n';
    return std::cout.flush() ? ExitOk : ExitCannotCreate;
}

// The arguments after the command: the positional ones in order, and each
// option ("--name value") at most once.
struct TArguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;

    std::optional<std::string> Option(const std::string& Name) const
    {
        const auto Found = Options.find(Name);
        return Found == Options.end() ? std::nullopt : std::optional(Found->second);
    }
};

// The arguments of a command; nothing, with Problem set, for an option the
// command does not take, one without a value, or one given twice.
std::optional<TArguments> ParseArguments(int argc, char** argv, const std::set<std::string>& Known,
                                         std::string& Problem)
{
    TArguments Arguments;
    for (int I = 2; I < argc; ++I) {
        const std::string Argument = argv[I];
        if (!Argument.starts_with("--")) {
            Arguments.Positional.push_back(Argument);
            continue;
        }
        if (!Known.contains(Argument)) {
            Problem = "unknown option " + Argument;
            return std::nullopt;
        }
        if (I + 1 >= argc) {
            Problem = Argument + " needs a value";
            return std::nullopt;
        }
        if (!Arguments.Options.emplace(Argument, argv[++I]).second) {
            Problem = Argument + " is given twice";
            return std::nullopt;
        }
    }
    return Arguments;
}

int BadArguments(const std::string& Problem)
{
    std::cerr << Usage;
    if (!Problem.empty())
        Complain(Problem);
    return ExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string Command = argc > 1 ? argv[1] : "";
    if (argc == 2 && (Command == "--help" || Command == "-h")) {
        std::cout << Usage;
        return ExitOk;
    }

    struct TForm {
        std::size_t Positional;
        std::set<std::string> Options;
    };
    static const std::map<std::string, TForm> Forms{
        {"pack", {2, {"--sign"}}}, {"make", {3, {"--sign"}}}, {"verify", {1, {"--key", "--ca"}}},
        {"dump", {1, {}}},         {"products", {0, {}}},
    };
    const auto Form = Forms.find(Command);
    if (Form == Forms.end())
        return BadArguments(Command.empty() ? "" : "unknown command " + Command);
    std::string Problem;
    const std::optional<TArguments> Arguments =
        ParseArguments(argc, argv, Form->second.Options, Problem);
    if (!Arguments)
        return BadArguments(Problem);
    const std::vector<std::string>& Positional = Arguments->Positional;
    if (Positional.size() != Form->second.Positional)
        return BadArguments(Command + " takes " + std::to_string(Form->second.Positional) +
                            (Form->second.Positional == 1 ? " argument" : " arguments"));

    if (Command == "pack")
        return Pack(Positional[0], Positional[1], Arguments->Option("--sign"));
    if (Command == "make")
        return MakeCatalog(Positional[0], Positional[1], Positional[2],
                           Arguments->Option("--sign"));
    if (Command == "verify")
        return VerifySite(Positional[0], Arguments->Option("--key"), Arguments->Option("--ca"));
    if (Command == "products")
        return PrintProducts();
    return Dump(Positional[0]);
}
