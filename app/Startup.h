// The program's start: one copy per program file, then the main window and
// the message loop. Answers the process's exit code.
//
// Design names: none; every name here is the project's own.
#pragma once

int RunInstaller(int& Argc, char** Argv);
