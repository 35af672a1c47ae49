// The command line: parsed with QCommandLineParser under a QCoreApplication,
// so that it needs no display.
#include "app/CommandLine.h"

#include "catalog/CatalogTrust.h"
#include "cvconfig.h"
#include "installer/Installer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

const char HelpText[] =
    "Usage: cvsetup [--help | --version]\n"
    "\n"
    "The Corvantis Web Installer. Without arguments it opens its window, fetches\n"
    "the catalog of Corvantis programs from the Corvantis web site, and installs\n"
    "or upgrades the program you pick in the Wine prefix ($WINEPREFIX, else\n"
    "~/.wine).\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this text and exit.\n"
    "  --version      Print the installer's version and the catalog keys it\n"
    "                 checks the site's catalog with, and exit.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  2  the command line was not understood\n";

void Print(std::FILE* Stream, const std::string& Text)
{
    std::fwrite(Text.data(), 1, Text.size(), Stream);
    std::fflush(Stream);
}

} // namespace

std::string VersionText()
{
    std::string Text = std::string("cvsetup ") + CVSETUP_VERSION_TEXT + "\n";
    const std::vector<std::string> Keys = CompiledCatalogKeys();
    if (Keys.empty())
        Text += "catalog key: none (signatures not checked)\n";
    for (const std::string& Key : Keys)
        Text += "catalog key: ed25519 " + KeyFingerprint(Key).value_or("(unreadable)") + "\n";
    return Text;
}

int RunCommandLine(int& Argc, char** Argv)
{
    const QCoreApplication App(Argc, Argv);
    QCommandLineParser Parser;
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption Help(QStringList{"h", "help"});
    const QCommandLineOption Version("version");
    Parser.addOption(Help);
    Parser.addOption(Version);
    if (!Parser.parse(QCoreApplication::arguments())) {
        Print(stderr, "cvsetup: " + Parser.errorText().toStdString() +
                          "\nTry 'cvsetup --help' for more information.\n");
        return ExitCode::Usage;
    }
    if (!Parser.positionalArguments().isEmpty()) {
        Print(stderr, "cvsetup: unknown command '" +
                          Parser.positionalArguments().first().toStdString() +
                          "'\nTry 'cvsetup --help' for more information.\n");
        return ExitCode::Usage;
    }
    if (Parser.isSet(Help)) {
        Print(stdout, HelpText);
        return ExitCode::Success;
    }
    if (Parser.isSet(Version)) {
        Print(stdout, VersionText());
        return ExitCode::Success;
    }
    Print(stderr, "cvsetup: nothing to do\nTry 'cvsetup --help' for more information.\n");
    return ExitCode::Usage;
}
