// Reaching and deleting folders without following links. A drive's own link
// (dosdevices/c:) is followed, as it is what makes the drive; below the drive's
// root, a folder reached through a link could be anywhere on the host (z: is
// "/"), so deletion and the writes that must stay inside a folder go through
// real folders only.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <functional>
#include <string>

// An open descriptor of the Windows folder, reached from its drive's root
// through real folders only; -1 when the folder is missing, is no folder, or a
// component below the drive's root is a link. The caller closes it.
int OpenFolderNoFollow(const std::string& WindowsFolder);

// Whether every existing component of the Windows path below its drive's root
// is a real folder or file, not a link. The components that do not exist yet
// count as fine: what is made there is made inside real folders.
bool ReachedWithoutLinks(const std::string& WindowsPath);

struct TDeleteOutcome {
    bool FolderUsable = false; // the folder was reached without a link
    bool Matched = false;      // at least one entry matched
    int Failed = 0;            // entries (at any depth) that could not be deleted
};

// Deletes each entry of the Windows folder whose name (windows-1252) Matches
// accepts, a folder with everything in it. Links are deleted, never followed.
// Nothing is deleted when the folder cannot be reached without a link. Step is
// called after each deleted entry.
TDeleteOutcome DeleteMatchingEntries(const std::string& WindowsFolder,
                                     const std::function<bool(const std::string&)>& Matches,
                                     const std::function<void()>& Step);
