// The program's command line. With no arguments (or only --prefix) the
// program is the window; with a command it answers on the terminal, with no
// window and no display, and ends.
//
//   cvsetup [--prefix DIR] list [--json]
//   cvsetup [--prefix DIR] install KEY... [--yes]
//   cvsetup [--prefix DIR] upgrade [--all | KEY...] [--yes]
//   cvsetup --help | --version
//
// Design names: none; every name here is the project's own.
#pragma once

#include "installer/Installer.h"

#include <string>
#include <vector>

// Exit codes of the command line.
namespace ExitCode {
inline constexpr int Success = 0;       // everything asked for is done
inline constexpr int Failed = 1;        // an install failed; the reason is on standard error
inline constexpr int Usage = 2;         // the command line was not understood
inline constexpr int NoCatalog = 3;     // the catalog could not be had or verified
inline constexpr int Declined = 4;      // a question was answered CANCEL
inline constexpr int Interrupted = 130; // Ctrl-C
} // namespace ExitCode

// Whether the arguments after the program's name ask for the window: none,
// or only --prefix DIR (which then names the prefix, as WINEPREFIX does).
bool WantsWindow(int Argc, char** Argv);

// Answers the arguments after the program's name. Prints to standard output
// (messages and progress to standard error) and answers the exit code.
int RunCommandLine(int& Argc, char** Argv);

// What --version prints: "cvsetup <version>", then one line per compiled-in
// catalog key, "catalog key: ed25519 <SHA-256 of its 32 raw bytes>", or
// "catalog key: none (signatures not checked)" in a build without one. Lines
// end with LF.
std::string VersionText();

// One row of "list".
struct TProductRow {
    std::string Key;
    std::string Name;      // UTF-8
    std::string Installed; // empty when none is installed
    std::string Latest;    // empty when the catalog lists none
    TProductState State;
};
// Each product's row: what the prefix's drives hold against the catalog.
std::vector<TProductRow> ProductRows(const TInstaller& Installer);
// The rows as an aligned table with a heading, or as a JSON array of objects
// with the keys key, name, installed, latest (null when empty) and state.
std::string RowsAsTable(const std::vector<TProductRow>& Rows);
std::string RowsAsJson(const std::vector<TProductRow>& Rows);

// The exit code for the ends of the installs a command ran: Interrupted
// before Failed before Declined before Success.
int ExitCodeOf(const std::vector<TInstaller::TInstallResult::TEnd>& Ends, bool Interrupted);
