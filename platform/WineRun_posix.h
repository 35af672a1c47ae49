// Internal to the POSIX platform layer: running a Windows program through
// wine, shared by CreateProcessAndWait and TCheckedFile.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs the host file Host through wine with Args and waits for it: wine's
// standard error goes to the prefix's log (WineLogFile), and what it said
// there becomes LastWineFailure, judged with the program's PE Machine.
// LastCheck, when given, runs right before wine starts and raises to stop
// the run. Raises EOSError ERROR_FILE_NOT_FOUND, with a message naming Wine,
// when wine is not installed. Answers the exit code.
std::uint32_t RunHostThroughWine(const std::string& Host, const std::vector<std::string>& Args,
                                 std::optional<std::uint16_t> Machine,
                                 const std::function<void()>& LastCheck);
