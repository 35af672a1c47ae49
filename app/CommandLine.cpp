// The command line: parsed with QCommandLineParser under a QCoreApplication,
// so that it needs no display. Its installs are the installer's own, shown
// through the terminal's face.
#include "app/CommandLine.h"

#include "app/TerminalInstallUi.h"
#include "catalog/CatalogTrust.h"
#include "cvconfig.h"
#include "platform/AnsiText.h"
#include "platform/Platform.h"
#include "support/Resources.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Printed unchanged by --help. Its list of keys and its exit statuses are written out by hand, so
// they must agree with ProductTable and the ExitCode values.
const char HelpText[] =
    "Usage: cvsetup [--prefix DIR]\n"
    "       cvsetup [--prefix DIR] list [--json]\n"
    "       cvsetup [--prefix DIR] install KEY... [--yes]\n"
    "       cvsetup [--prefix DIR] upgrade [--all | KEY...] [--yes]\n"
    "       cvsetup --help | --version\n"
    "\n"
    "The Corvantis Web Installer. It fetches the catalog of Corvantis programs\n"
    "from the Corvantis web site and installs or upgrades them in a Wine prefix.\n"
    "Without a command it opens its window.\n"
    "\n"
    "Commands:\n"
    "  list           Show each program: the version installed in the prefix, the\n"
    "                 catalog's latest, and a state: current, upgrade, not\n"
    "                 installed, or newer installed.\n"
    "  install KEY... Install the programs named by their keys, in that order.\n"
    "  upgrade        Install the programs that list shows as upgrade: all of them\n"
    "                 (--all), or those named.\n"
    "\n"
    "Keys: nova, orbit, qgen, cvhnet, zenith, cvhchron, mqmenu.\n"
    "\n"
    "Options:\n"
    "  --prefix DIR   The Wine prefix to work in (default: $WINEPREFIX, else\n"
    "                 ~/.wine).\n"
    "  --json         list: print a JSON array of objects with the keys key, name,\n"
    "                 installed, latest and state.\n"
    "  --yes          Answer YES to the installer's questions. Without it they\n"
    "                 are asked on the terminal, and answered CANCEL when there\n"
    "                 is none.\n"
    "  --all          upgrade: every program that has an upgrade.\n"
    "  -h, --help     Print this text and exit.\n"
    "  --version      Print the installer's version and the catalog keys it\n"
    "                 checks the site's catalog with, and exit.\n"
    "\n"
    "Progress goes to standard error. Ctrl-C stops a download as Cancel does: what\n"
    "arrived is kept, and the next install resumes it. One install runs in a\n"
    "prefix at a time; list never waits.\n"
    "\n"
    "Exit status:\n"
    "  0    everything asked for is installed (or listed)\n"
    "  1    an install failed; the reason is on standard error\n"
    "  2    the command line was not understood (a command, option or key)\n"
    "  3    the catalog could not be had or verified\n"
    "  4    declined: a question was answered CANCEL\n"
    "  130  interrupted (Ctrl-C)\n";

void Print(std::FILE* Stream, const std::string& Text)
{
    // Writes the bytes as they are and flushes at once, so text sent to standard output and
    // standard error appears in the order it was printed, even when one of them is a pipe and
    // would otherwise be buffered.
    std::fwrite(Text.data(), 1, Text.size(), Stream);
    std::fflush(Stream);
}

int UsageError(const std::string& Why)
{
    // Prints the reason and the pointer to --help on standard error and answers ExitCode::Usage,
    // so a caller can simply return it.
    Print(stderr, "cvsetup: " + Why + "\nTry 'cvsetup --help' for more information.\n");
    return ExitCode::Usage;
}

// Makes DIR the prefix, as WINEPREFIX does (Wine wants it absolute).
void ChoosePrefix(const QString& Folder)
{
    // A relative folder is resolved against the current folder and cleaned: "p/../q" run in
    // /home/u becomes /home/u/q. The variable is set in this process only, so it must be set
    // before List or Install reads the prefix.
    qputenv("WINEPREFIX", QDir::cleanPath(QDir(Folder).absolutePath()).toLocal8Bit());
}

std::string KeysText()
{
    std::string Keys;
    // Keys in table order, separated by single spaces; the first key is preceded by nothing, so
    // there is no leading space.
    for (const TProductInfo& Row : ProductTable)
        Keys += (Keys.empty() ? "" : " ") + std::string(Row.Key);
    return Keys;
}

// The slots the keys name, in their order, each once; nothing (after saying
// which) when one names no product.
std::optional<std::vector<int>> SlotsOf(const QStringList& Keys)
{
    std::vector<int> Slots;
    for (const QString& Key : Keys) {
        // An exact, case-sensitive match against each row's Key.
        const auto Found =
            std::find_if(ProductTable.begin(), ProductTable.end(),
                         [&Key](const TProductInfo& Row) { return Key == QLatin1String(Row.Key); });
        if (Found == ProductTable.end()) {
            // The message is printed here and its code is dropped; the caller turns the empty
            // answer into ExitCode::Usage.
            UsageError("no Corvantis program has the key '" + Key.toStdString() +
                       "' (keys: " + KeysText() + ")");
            return std::nullopt;
        }
        // A repeated key is dropped and keeps its first place: "orbit nova orbit" gives the slots
        // of orbit and nova, in that order.
        if (std::find(Slots.begin(), Slots.end(), Found->Slot) == Slots.end())
            Slots.push_back(Found->Slot);
    }
    return Slots;
}

// The installer with its catalog, or nothing after saying why there is no
// catalog it may act on.
std::unique_ptr<TInstaller> InstallerWithCatalog(TInstallUi& Ui)
{
    std::unique_ptr<TInstaller> Installer = CreateInstaller(Ui);
    if (Installer == nullptr)
        return nullptr;
    // A non-empty problem text means the catalog may not be acted on. The text goes to the user
    // through Ui, and no installer is returned, which callers turn into ExitCode::NoCatalog.
    if (const std::string Problem = Installer->CatalogProblem(); !Problem.empty()) {
        Ui.Tell(TInstallUi::TMessage::Info, Problem);
        return nullptr;
    }
    return Installer;
}

int List(bool Json)
{
    TTerminalInstallUi Ui(false, false);
    const std::unique_ptr<TInstaller> Installer = InstallerWithCatalog(Ui);
    if (Installer == nullptr)
        return ExitCode::NoCatalog;
    const std::vector<TProductRow> Rows = ProductRows(*Installer);
    // Only the table or the JSON goes to standard output; anything Ui said went earlier.
    Print(stdout, Json ? RowsAsJson(Rows) : RowsAsTable(Rows));
    return ExitCode::Success;
}

// Installs the products of Slots in order. An upgrade takes only those with
// an upgrade: a program named on the command line without one is said to have
// none; with --all (Named false) the others are passed over in silence.
int Install(std::vector<int> Slots, bool Upgrade, bool Named, bool AssumeYes)
{
    TTerminalInstallUi Ui(AssumeYes, true);
    const std::unique_ptr<TInstaller> Installer = InstallerWithCatalog(Ui);
    if (Installer == nullptr)
        return ExitCode::NoCatalog;
    if (Upgrade) {
        // Only what has an upgrade; the others are said and left.
        const std::vector<TProductRow> Rows = ProductRows(*Installer);
        std::vector<int> Upgrades;
        for (const int Slot : Slots) {
            // Rows is indexed by slot, so this relies on each product's Slot being its position in
            // ProductTable, which is the order ProductRows builds its rows in.
            const TProductRow& Row = Rows[static_cast<std::size_t>(Slot)];
            if (Row.State == TProductState::Upgrade)
                Upgrades.push_back(Slot);
            else if (Named)
                Print(stderr, "cvsetup: " + Row.Key + " is " + StateName(Row.State) +
                                  "; nothing to upgrade\n");
        }
        // With --all and no upgrades, this one line is all that is printed; the loop below then
        // runs nothing, and the exit code is Success.
        if (Upgrades.empty() && !Named)
            Print(stderr, "cvsetup: every installed program is current; nothing to upgrade\n");
        Slots = Upgrades;
    }
    // Opened once and handed to every install in turn.
    const std::unique_ptr<QIODevice> Tips = OpenRCData("rctips");
    std::vector<TInstaller::TInstallResult::TEnd> Ends;
    for (const int Slot : Slots) {
        // Checked before each program, so a Ctrl-C during one install leaves the programs after it
        // untouched.
        if (TTerminalInstallUi::Interrupted())
            break;
        const TProductInfo& Row = ProductTable[static_cast<std::size_t>(Slot)];
        Print(stderr, std::string("== ") + Row.Key + ": " + Row.DisplayName + "\n");
        try {
            // An exception from one install is reported through Ui and counted as Failed, and the
            // loop goes on with the next program.
            Ends.push_back(Installer->Install(Slot, Ui, Tips.get()).End);
        } catch (const std::exception& Error) {
            Ui.Tell(TInstallUi::TMessage::Info, Error.what());
            Ends.push_back(TInstaller::TInstallResult::TEnd::Failed);
        }
    }
    return ExitCodeOf(Ends, TTerminalInstallUi::Interrupted());
}

} // namespace

std::string VersionText()
{
    std::string Text = std::string("cvsetup ") + CVSETUP_VERSION_TEXT + "\n";
    const std::vector<std::string> Keys = CompiledCatalogKeys();
    // A build without keys gets the single "none" line; otherwise there is one line per key.
    if (Keys.empty())
        Text += "catalog key: none (signatures not checked)\n";
    for (const std::string& Key : Keys)
        Text += "catalog key: ed25519 " + KeyFingerprint(Key).value_or("(unreadable)") + "\n";
    return Text;
}

bool WantsWindow(int Argc, char** Argv)
{
    if (Argc == 1)
        return true;
    const std::string First = Argv[1];
    // Only exactly "--prefix DIR" asks for the window. The prefix is set here as a side effect of
    // answering.
    if (Argc == 3 && First == "--prefix") {
        ChoosePrefix(QString::fromLocal8Bit(Argv[2]));
        return true;
    }
    // The size test needs at least one character after the 9 of "--prefix=", so a bare "--prefix="
    // goes to the command line.
    if (Argc == 2 && First.starts_with("--prefix=") && First.size() > 9) {
        ChoosePrefix(QString::fromLocal8Bit(Argv[1] + 9));
        return true;
    }
    return false;
}

std::vector<TProductRow> ProductRows(const TInstaller& Installer)
{
    // The drives are read once and shared by every product's row.
    const std::vector<TDriveRoot> Drives = DriveRootsOf(ReadLogicalDrives());
    std::vector<TProductRow> Rows;
    for (const TProductInfo& Product : ProductTable) {
        TProductRow Row;
        Row.Key = Product.Key;
        Row.Name = AnsiToUtf8(Product.DisplayName);
        Row.Installed = AnsiToUtf8(InstalledVersion(Product.Slot, Drives));
        Row.Latest = Installer.CatalogVersion(Product.Slot);
        Row.State = StateOf(Row.Installed, Row.Latest);
        Rows.push_back(Row);
    }
    return Rows;
}

std::string RowsAsTable(const std::vector<TProductRow>& Rows)
{
    const std::vector<std::string> Heading = {"KEY", "NAME", "INSTALLED", "LATEST", "STATE"};
    std::vector<std::vector<std::string>> Cells = {Heading};
    for (const TProductRow& Row : Rows)
        Cells.push_back({Row.Key, Row.Name, Row.Installed.empty() ? "-" : Row.Installed,
                         Row.Latest.empty() ? "-" : Row.Latest, StateName(Row.State)});
    std::vector<std::size_t> Widths(Heading.size(), 0);
    for (const auto& Line : Cells)
        for (std::size_t Column = 0; Column < Line.size(); ++Column)
            Widths[Column] =
                std::max<std::size_t>(Widths[Column], QString::fromStdString(Line[Column]).size());
    std::string Table;
    for (const auto& Line : Cells) {
        std::string Text;
        for (std::size_t Column = 0; Column < Line.size(); ++Column) {
            Text += Line[Column];
            if (Column + 1 < Line.size())
                Text += std::string(
                    Widths[Column] + 2 - QString::fromStdString(Line[Column]).size(), ' ');
        }
        Table += Text + "\n";
    }
    return Table;
}

std::string RowsAsJson(const std::vector<TProductRow>& Rows)
{
    QJsonArray Array;
    for (const TProductRow& Row : Rows) {
        const auto TextOrNull = [](const std::string& Text) {
            // An empty version becomes JSON null, not "".
            return Text.empty() ? QJsonValue(QJsonValue::Null)
                                : QJsonValue(QString::fromStdString(Text));
        };
        Array.append(QJsonObject{{"key", QString::fromStdString(Row.Key)},
                                 {"name", QString::fromStdString(Row.Name)},
                                 {"installed", TextOrNull(Row.Installed)},
                                 {"latest", TextOrNull(Row.Latest)},
                                 {"state", QString::fromLatin1(StateName(Row.State))}});
    }
    return QJsonDocument(Array).toJson(QJsonDocument::Indented).toStdString();
}

int ExitCodeOf(const std::vector<TInstaller::TInstallResult::TEnd>& Ends, bool Interrupted)
{
    using TEnd = TInstaller::TInstallResult::TEnd;
    // Busy counts as a failure. Ends {Declined, Failed} give 1; {Declined} gives 4; an empty list
    // when not interrupted gives 0.
    const auto Any = [&Ends](TEnd End) { return std::ranges::count(Ends, End) > 0; };
    if (Interrupted || Any(TEnd::Cancelled))
        return ExitCode::Interrupted;
    if (Any(TEnd::Failed) || Any(TEnd::Busy))
        return ExitCode::Failed;
    if (Any(TEnd::Declined))
        return ExitCode::Declined;
    return ExitCode::Success;
}

int RunCommandLine(int& Argc, char** Argv)
{
    // Must exist before QCoreApplication::arguments is read. A core application needs no display.
    const QCoreApplication App(Argc, Argv);
    // The terminal shows what the installer tells; its log stays quiet
    // unless QT_LOGGING_RULES asks for it.
    QLoggingCategory::setFilterRules(QStringLiteral("cvsetup.*=false\ncvsetup.*.critical=true"));
    QCommandLineParser Parser;
    // "-help" is read as "--help", not as the letters -h -e -l -p.
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption Help(QStringList{"h", "help"});
    const QCommandLineOption Version("version");
    const QCommandLineOption Prefix("prefix", "", "DIR");
    const QCommandLineOption Json("json");
    const QCommandLineOption Yes("yes");
    const QCommandLineOption All("all");
    Parser.addOptions({Help, Version, Prefix, Json, Yes, All});
    // Catches unknown options and a --prefix with no value after it.
    if (!Parser.parse(QCoreApplication::arguments()))
        return UsageError(Parser.errorText().toStdString());
    // Help and version are answered before any command checks, so "cvsetup list --help" prints the
    // help.
    if (Parser.isSet(Help)) {
        Print(stdout, HelpText);
        return ExitCode::Success;
    }
    if (Parser.isSet(Version)) {
        Print(stdout, VersionText());
        return ExitCode::Success;
    }
    QStringList Words = Parser.positionalArguments();
    if (Words.isEmpty())
        return UsageError("nothing to do");
    const QString Command = Words.takeFirst();
    if (Command != "list" && Command != "install" && Command != "upgrade")
        return UsageError("unknown command '" + Command.toStdString() + "'");
    // Options are paired with their command before the prefix is chosen, so a usage error leaves
    // WINEPREFIX as it was.
    if (Parser.isSet(Json) && Command != "list")
        return UsageError("--json goes with list only");
    if (Parser.isSet(Yes) && Command == "list")
        return UsageError("--yes goes with install and upgrade only");
    if (Parser.isSet(All) && Command != "upgrade")
        return UsageError("--all goes with upgrade only");
    if (Parser.isSet(Prefix)) {
        // Catches "--prefix=" with an empty value.
        if (Parser.value(Prefix).isEmpty())
            return UsageError("--prefix needs a folder");
        ChoosePrefix(Parser.value(Prefix));
    }

    if (Command == "list") {
        if (!Words.isEmpty())
            return UsageError("list takes no keys");
        return List(Parser.isSet(Json));
    }
    if (Command == "install" && Words.isEmpty())
        return UsageError("install needs the key of at least one program (keys: " + KeysText() +
                          ")");
    // This is an error when both or neither are given: "upgrade" alone gives true == true, and
    // "upgrade --all nova" gives false == false.
    if (Command == "upgrade" && Words.isEmpty() == !Parser.isSet(All))
        return UsageError("upgrade needs --all or the keys of programs, not both");
    std::vector<int> Slots;
    if (Parser.isSet(All)) {
        // --all takes every product; Install then keeps only those with an upgrade.
        for (const TProductInfo& Row : ProductTable)
            Slots.push_back(Row.Slot);
    } else {
        const std::optional<std::vector<int>> Named = SlotsOf(Words);
        if (!Named)
            return ExitCode::Usage;
        Slots = *Named;
    }
    // Named is true unless --all was given, and decides whether Install reports each program it
    // skips.
    return Install(Slots, Command == "upgrade", !Parser.isSet(All), Parser.isSet(Yes));
}
