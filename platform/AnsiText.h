// windows-1252 <-> UTF-8, for the edges where the installer's 8-bit texts meet
// the host or Qt.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <string>

std::string AnsiToUtf8(const std::string& Ansi);
std::string Utf8ToAnsi(const std::string& Utf8); // unmappable characters become "?"
