// cvcatalog: the publisher's tool for the catalog file (cvvers.dat) the
// installer fetches. It packs a catalog text into such a file, dated and, when
// asked, signed; makes one from a template and the folder of setup files, with
// each product's version read from its setup file and the digests of the
// files; verifies a published site, an https address or a folder, as the
// installer would meet it; prints the fingerprints of a key file; dumps what
// the installer would read from a file; and prints the installer's product
// table for scripts such as the demo.
#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "platform/Errors.h"
#include "tools/cvcatalog/CatalogTool.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Printed on stdout for --help and on stderr before any argument problem; the exit status list
// here must follow the TExitCode values the commands return.
const char Usage[] =
    "Usage: cvcatalog pack <catalog.txt> <cvvers.dat> [--sign <key.pem>] [release times]\n"
    "       cvcatalog make <template.txt> <exes-folder> <cvvers.dat> [--sign <key.pem>]\n"
    "                      [release times]\n"
    "       cvcatalog verify <site> [--key <public.pem>] [--ca <ca.pem>]\n"
    "       cvcatalog key <public.pem>\n"
    "       cvcatalog dump <cvvers.dat>\n"
    "       cvcatalog products\n"
    "       cvcatalog --help\n"
    "release times: [--issued <YYYY-MM-DDTHH:MM:SSZ>] [--expires-days <N>]\n"
    "\n"
    "pack    compresses a catalog text into a catalog file: \"#CVV\", the text's\n"
    "        length XOR 6D2B4F19 as eight hex digits, and a zlib stream of the\n"
    "        text. The text is taken byte for byte, except that any [Release] and\n"
    "        [Signature] section it has are dropped and a [Release] section is\n"
    "        added at its end: issued= the time of --issued (UTC, exactly as\n"
    "        2026-12-13T10:00:00Z), else now; and, with --expires-days N (a whole\n"
    "        number of days, at least 1), expires= N days after issued. With\n"
    "        --sign the text then gets a [Signature] section made with the Ed25519\n"
    "        private key in key.pem (PEM, as \"openssl genpkey -algorithm ed25519\"\n"
    "        writes it), which covers the release times.\n"
    "make    makes the catalog file for a folder of setup files from a catalog text:\n"
    "        each product line of the version section gets the file version of the\n"
    "        product's setup file in exes-folder as its version, the template's\n"
    "        [SHA256], [Release] and [Signature] sections are dropped, and a [SHA256]\n"
    "        section with the digests of the setup files and of zenith.exe is added;\n"
    "        then it gets its [Release] section, is signed and packed as pack does.\n"
    "        A product line whose setup file is missing or has no version resource,\n"
    "        and a folder without zenith.exe, stop it, and nothing is written; a\n"
    "        product without a line is warned of on stderr. The file is replaced\n"
    "        whole or not at all.\n"
    "verify  checks a published site: an https address of the site root, or a\n"
    "        folder that holds exes/. It fetches the catalog as the installer does\n"
    "        (exes/cvvers.dat?webinstall), says whether it decodes and, with --key\n"
    "        (a file of one or more Ed25519 public keys, PEM), whether its signature\n"
    "        holds under one of them and under which (its fingerprint, as key\n"
    "        prints it); prints its issued and expires times; then prints one row\n"
    "        for each product's setup file and for zenith.exe: whether it is there\n"
    "        with a usable size (an announced length, no transfer coding), its\n"
    "        version resource against the catalog's version, and its SHA-256 digest\n"
    "        against the catalog's; a file the catalog lists no digest for fails.\n"
    "        --ca names the CA file (PEM) that verifies the site's certificate.\n"
    "key     prints one line for each Ed25519 public key in the file (PEM; a file\n"
    "        may hold several): \"ed25519 \" and its fingerprint, the SHA-256 of the\n"
    "        key's 32 raw bytes in 64 lower-case hex digits.\n"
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
    "not hold, key: the file holds no Ed25519 public key; 2 dump: the installer\n"
    "would stop with an error (its message goes to stderr); 64 bad arguments (a\n"
    "time not in the form above, a number of days that is not a whole number of\n"
    "at least 1); 65 a text too long to pack, an empty template, or a setup file\n"
    "without a version resource or with a version longer than the installer reads\n"
    "(20 characters); 66 an input that cannot be read (a text, a key, a setup file\n"
    "or zenith.exe missing from the folder, a folder without exes/cvvers.dat) or a\n"
    "private key that is no Ed25519 key; 73 an output file that cannot be written.\n";

// Reads the text, dates and signs it, then packs and writes it; each step runs only when the one
// before succeeded, so an unreadable text or a failed signing writes nothing, and its exit code is
// returned as it came.
int Pack(const std::string& TextPath, const std::string& OutPath, const TReleaseTimes& Times,
         const std::optional<std::string>& KeyPath)
{
    std::optional<std::string> Text = ReadFile(TextPath);
    if (!Text) {
        Complain("cannot read " + TextPath);
        return ExitNoInput;
    }
    if (const int Code = ReleaseAndSign(*Text, Times, KeyPath); Code != ExitOk)
        return Code;
    return WriteCatalogFile(*Text, TextPath, OutPath);
}

// Decodes as the installer does: an exception means the installer would stop (exit 2), a non-empty
// Reason means it would reject the file (exit 1); only a clean decode prints slots.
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
    // Prints each of the ProductCount slots in slot order, whatever the text held for it.
    for (int Slot = 0; Slot < ProductCount; ++Slot) {
        const TCatalogEntry& Entry = Products[static_cast<std::size_t>(Slot)];
        std::cout << Slot << '\t' << Entry.Key.str() << '\t' << Entry.Version.str() << '\t'
                  << Entry.Extra.str() << '\t' << Entry.Rest.str() << '\n';
    }
    // Flushing reports a failed write to stdout, such as a closed pipe, as exit 73 instead of
    // success.
    return std::cout.flush() ? ExitOk : ExitCannotCreate;
}

// One line per Ed25519 public key of a key file, so that a script can say
// which keys a build compiles in.
int PrintKeys(const std::string& Path)
{
    const std::optional<std::string> Text = ReadFile(Path);
    if (!Text) {
        Complain("cannot read " + Path);
        return ExitNoInput;
    }
    // Every PEM block is tried; only those KeyFingerprint accepts are printed, the rest are warned
    // of and skipped, and a file with none usable exits 1.
    const std::vector<std::string> Blocks = SplitPemBlocks(*Text);
    int Keys = 0;
    for (std::size_t I = 0; I < Blocks.size(); ++I) {
        if (const std::optional<std::string> Fingerprint = KeyFingerprint(Blocks[I])) {
            std::cout << "ed25519 " << *Fingerprint << "\n";
            ++Keys;
        } else {
            Warn(Path + ": PEM block " + std::to_string(I + 1) +
                 " is no Ed25519 public key; passed over");
        }
    }
    if (Keys == 0) {
        Complain(Path + " holds no Ed25519 public key");
        return ExitRejected;
    }
    return std::cout.flush() ? ExitOk : ExitCannotCreate;
}

int PrintProducts()
{
    // The field order is the one the usage text documents for scripts, so a change here needs the
    // same change there.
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
    // Arguments not starting with "--", in the order given.
    std::vector<std::string> Positional;
    // Keyed by the option name with its leading "--", as given on the command line.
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
    // Starts at 2: argv[0] is the program and argv[1] the command, which main has already read.
    for (int I = 2; I < argc; ++I) {
        const std::string Argument = argv[I];
        // Only a leading "--" marks an option, so "-h" or "-" after the command counts as a
        // positional argument.
        if (!Argument.starts_with("--")) {
            Arguments.Positional.push_back(Argument);
            continue;
        }
        if (!Known.contains(Argument)) {
            Problem = "unknown option " + Argument;
            return std::nullopt;
        }
        // The next argument is always taken as the value, even one starting with "--": "--sign
        // --issued" signs with a file named "--issued".
        if (I + 1 >= argc) {
            Problem = Argument + " needs a value";
            return std::nullopt;
        }
        // emplace leaves an existing entry alone and answers false, so a repeated option is
        // refused instead of the later value winning.
        if (!Arguments.Options.emplace(Argument, argv[++I]).second) {
            Problem = Argument + " is given twice";
            return std::nullopt;
        }
    }
    return Arguments;
}

// The release times of --issued and --expires-days; nothing, with Problem
// set, when either does not read. Without --issued the catalog is issued now.
std::optional<TReleaseTimes> ReleaseTimesOf(const TArguments& Arguments, std::string& Problem)
{
    TReleaseTimes Times;
    if (const std::optional<std::string> Issued = Arguments.Option("--issued")) {
        const std::optional<std::int64_t> Seconds = ParseUtcTime(*Issued);
        if (!Seconds) {
            Problem = "--issued " + *Issued +
                      ": not a time of the form 2026-12-13T10:00:00Z (UTC) that exists";
            return std::nullopt;
        }
        Times.Issued = *Seconds;
    } else {
        // Whole seconds since the system clock's epoch, rounded down.
        Times.Issued = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
                           .time_since_epoch()
                           .count();
    }
    if (const std::optional<std::string> Days = Arguments.Option("--expires-days")) {
        // Six digits reach far past any year the catalog can write, and
        // cannot overflow.
        const bool Digits = !Days->empty() && Days->size() <= 6 &&
                            Days->find_first_not_of("0123456789") == std::string::npos;
        // A value that is not all digits gives 0, which the check below refuses, as it does "0" or
        // "000". Six digits reach at most 999999, and 999999 × 86400 fits easily in 64 bits.
        const std::int64_t Count = Digits ? std::stoll(*Days) : 0;
        // 86400 seconds per day: --expires-days 2 with issued 1000 gives 173800.
        const std::int64_t Expires = Times.Issued + Count * 86400;
        // Formatting the expiry and parsing it back must succeed, so only times the catalog's time
        // form can hold are accepted.
        if (Count < 1 || !ParseUtcTime(FormatUtcTime(Expires))) {
            Problem = "--expires-days " + *Days +
                      ": not a whole number of days of at least 1 that ends before the year "
                      "10000";
            return std::nullopt;
        }
        Times.Expires = Expires;
    }
    return Times;
}

int BadArguments(const std::string& Problem)
{
    // Usage comes first, so the problem is the last line the user sees; with an empty Problem only
    // the usage is printed.
    std::cerr << Usage;
    if (!Problem.empty())
        Complain(Problem);
    return ExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string Command = argc > 1 ? argv[1] : "";
    // --help and -h count only alone; "--help" with more arguments reaches the command table and
    // is refused as an unknown command.
    if (argc == 2 && (Command == "--help" || Command == "-h")) {
        std::cout << Usage;
        return ExitOk;
    }

    struct TForm {
        std::size_t Positional;
        std::set<std::string> Options;
    };
    // For each command, its exact count of positional arguments and the only options it takes; a
    // new command needs an entry here and a branch below.
    static const std::map<std::string, TForm> Forms{
        {"pack", {2, {"--sign", "--issued", "--expires-days"}}},
        {"make", {3, {"--sign", "--issued", "--expires-days"}}},
        {"verify", {1, {"--key", "--ca"}}},
        {"key", {1, {}}},
        {"dump", {1, {}}},
        {"products", {0, {}}},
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
    // Options may stand anywhere among the positional arguments; only the count left after them is
    // checked, and it must match exactly.
    if (Positional.size() != Form->second.Positional)
        return BadArguments(Command + " takes " + std::to_string(Form->second.Positional) +
                            (Form->second.Positional == 1 ? " argument" : " arguments"));

    if (Command == "pack" || Command == "make") {
        // Checked before anything is read, so that a bad time writes nothing.
        const std::optional<TReleaseTimes> Times = ReleaseTimesOf(*Arguments, Problem);
        if (!Times)
            return BadArguments(Problem);
        // --sign is optional; without it ReleaseAndSign dates the text but leaves it unsigned.
        if (Command == "pack")
            return Pack(Positional[0], Positional[1], *Times, Arguments->Option("--sign"));
        return MakeCatalog(Positional[0], Positional[1], Positional[2], *Times,
                           Arguments->Option("--sign"));
    }
    if (Command == "key")
        return PrintKeys(Positional[0]);
    if (Command == "verify")
        return VerifySite(Positional[0], Arguments->Option("--key"), Arguments->Option("--ca"));
    if (Command == "products")
        return PrintProducts();
    // dump is the only command left in Forms, so reaching here means it, with its one positional
    // argument.
    return Dump(Positional[0]);
}
