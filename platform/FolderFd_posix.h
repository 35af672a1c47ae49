// Internal to the POSIX platform layer: what is done inside a folder held by
// its descriptor. The routines that take Windows or host paths open the
// folder and call these, and so does TFolderHandle, which keeps the folder
// open between its steps.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "platform/NoFollow.h"
#include "platform/Platform.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// A Windows folder opened from its drive's root through real folders only.
struct TOpenedFolder {
    int Fd = -1;      // -1 when it could not be opened
    std::string Host; // its host path, components as spelled on disk
    std::string Why;  // why not, in plain words (windows-1252); empty when opened
};
TOpenedFolder OpenFolderChecked(const std::string& WindowsFolder);

// The names in an open folder, without "." and "..".
std::vector<std::string> NamesIn(int Folder);

// The on-disk spelling of Name (UTF-8) in an open folder: Name itself when an
// entry has that name, else the entry equal to it without regard to ASCII case
// (the smallest such name, so the answer does not depend on the order of the
// directory), else Name for an entry still to be made.
std::string EntryNameIn(int Folder, const std::string& Name);

// Deletes each entry of an open folder whose name (windows-1252) Matches
// accepts, a folder with everything in it, links as names. The folder stays
// open.
TDeleteOutcome DeleteMatchingIn(int Folder, const std::function<bool(const std::string&)>& Matches,
                                const std::function<void()>& Step);

// How a file is replaced in a folder.
struct TReplaceRules {
    mode_t NewMode = 0666;      // a new file's mode
    bool LessUmask = true;      // NewMode less the umask
    bool KeepMode = true;       // a replaced file keeps its mode
    bool RewriteInPlace = true; // when the folder refuses a temporary file
};

// Replaces the entry Name (on-disk spelling) of an open folder whole or not at
// all: a temporary file in the folder, written, fsynced, renamed over Name,
// then the folder fsynced. A link or a folder of that name is neither followed
// nor replaced (CannotCreate, ERROR_ACCESS_DENIED). When the folder refuses
// the temporary file and Rules allow it, an existing file is rewritten in
// place, never through a link.
TWriteOutcome ReplaceInFolder(int Folder, const std::string& Name, std::string_view Content,
                              const TReplaceRules& Rules = {});
