// The program's command line. With no arguments the program is the window;
// with arguments it answers them on the terminal, with no window and no
// display, and ends.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <string>

// Exit codes of the command line.
namespace ExitCode {
inline constexpr int Success = 0;
inline constexpr int Usage = 2;
} // namespace ExitCode

// Answers the arguments after the program's name (Argc > 1): --help,
// --version. Prints to standard output (errors to standard error) and answers
// the process's exit code; an unknown option or argument is a usage error.
int RunCommandLine(int& Argc, char** Argv);

// What --version prints: "cvsetup <version>", then one line per compiled-in
// catalog key, "catalog key: ed25519 <SHA-256 of its 32 raw bytes>", or
// "catalog key: none (signatures not checked)" in a build without one. Lines
// end with LF.
std::string VersionText();
