// The Windows services the installer uses, served on this host.
//
// The installer works with Windows paths as text ("c:\corvantis\mq\zenith.exe").
// Only this layer touches the host: on Linux it maps that Windows world onto a
// Wine prefix (drives are the symlinks in <prefix>/dosdevices, drive types come
// from the prefix registry or the mount, path components match without regard
// to case as Wine matches them). All texts are 8-bit ANSI (windows-1252);
// host paths are UTF-8.
//
// Design names: none. Windows API names: GetLogicalDriveStringsA,
// GetDriveTypeA, DeleteFileA, DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR,
// DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_REMOTE, DRIVE_CDROM and DRIVE_RAMDISK.
// The other names are the project's own.
#pragma once

#include "platform/AnsiText.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- the prefix

// The host folder of the Wine prefix: $WINEPREFIX, else ~/.wine (Wine's own
// convention). It is read at every call, so a program that chooses a prefix
// sets WINEPREFIX, and the Windows programs it starts use the same one.
std::string PrefixFolder();

// Whether the prefix folder holds a Wine prefix: its system registry file and
// a drive C: that names a folder. A folder that does not exist, is empty or
// was left half made by an interrupted wineboot holds none.
bool PrefixReady();

// The host path of an executable program Name in a folder of $PATH (the
// shell's default list when PATH is unset); empty when there is none. Only
// absolute entries are searched: an empty or relative one ("", ".", "bin")
// names a folder that depends on the current folder, and is skipped.
std::string FindProgramOnPath(const std::string& Name);

// ---------------------------------------------------------------- drives

enum : std::uint32_t {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// The roots of the drives the prefix has, one per link in <prefix>/dosdevices
// that names a folder ("C:\" followed by one NUL each, in letter order, the
// list ended by one more NUL), written into lpBuffer. No drive is assumed, not
// even z:. Answers the number of characters written without the final NUL;
// when nBufferLength is too small, writes nothing and answers the length
// needed including the final NUL.
std::uint32_t GetLogicalDriveStringsA(std::uint32_t NBufferLength, char* LpBuffer);

// The type of the drive whose root is given ("c:\", any case): 2 removable,
// 3 fixed, 4 remote, 5 optical, 6 RAM disk, 1 when there is no such drive.
std::uint32_t GetDriveTypeA(const std::string& RootPath);

// ---------------------------------------------------------------- paths

// The host path of a Windows path: through its drive's symlink, then each
// component matched exactly or, failing that, without regard to ASCII case.
// Missing components keep their spelling. Empty when the drive does not exist
// or the path is not absolute.
std::string HostPath(const std::string& WindowsPath);

// The Windows path of a host path, through the drive whose target is the
// longest prefix of it (a drive that names "/", as Wine's z: does, covers
// every path). Uses backslashes; empty on failure and when no drive covers it.
std::string WindowsPath(const std::string& HostPath);

bool FileExists(const std::string& WindowsPath);      // a file, not a folder
bool DirectoryExists(const std::string& WindowsPath); // a folder
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& WindowsPath);

// The process's current directory as a Windows path; empty when no drive
// covers it.
std::string GetCurrentDir();

// The full Windows path of the running program's own file; empty when no drive
// covers it (a prefix without z: usually has none for it).
std::string ModuleFileName();

// The all-users documents folder of the prefix (C:\users\Public\Documents in
// its on-disk spelling); empty when the prefix has no drive C:.
std::string GetCommonDocumentsPath();

// Last-write time of a file, or nothing when it cannot be read.
std::optional<std::time_t> GetFileLastWriteTime(const std::string& WindowsPath);

// ---------------------------------------------------------------- files

// Reads a whole file; nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& WindowsPath);

// Result of ReplaceFileContent.
struct TWriteOutcome {
    enum TResult { Written, CannotCreate, ShortWrite } Result;
    std::uint32_t ErrorCode; // Windows error code when not Written
};

// Replaces a file whole or not at all: writes a temporary file beside it,
// flushes it and renames it over the target. CannotCreate when the temporary
// file cannot be created (missing folder, no access); ShortWrite when a write,
// flush or the rename fails. In both cases the old file stays as it was.
// When the folder refuses the temporary file but an existing file may be
// written, the file is rewritten in place instead, as a plain write would.
// A replaced file keeps its mode; a new one gets 0666 less the umask. A path
// whose file is a symbolic link is never written: CannotCreate with
// ERROR_ACCESS_DENIED, the link and what it names stay as they were.
TWriteOutcome ReplaceFileContent(const std::string& WindowsPath, const std::string& Content);
// The same for a host path (the publisher's tool writes host files).
TWriteOutcome ReplaceHostFile(const std::string& HostPath, const std::string& Content);

// The size of a file in bytes; nothing when it is no file or cannot be read.
std::optional<std::uint64_t> FileSizeOf(const std::string& WindowsPath);

// Deletes a file; true on success.
bool DeleteFileA(const std::string& WindowsPath);

// ---------------------------------------------------------------- processes

// Starts a program and waits for it without a time limit; answers its exit
// code. The command line names the program first (a path that holds blanks is
// found the way Windows finds it, or may be quoted) and then its arguments,
// split without a shell. A Windows program (a file starting with "MZ") runs
// through wine; a native executable or script runs directly, and is made
// executable first where it is readable and the umask allows. Raises EOSError
// when the program cannot be started. A program ended by a signal answers
// 128 + the signal number.
std::uint32_t CreateProcessAndWait(const std::string& CommandLine, std::uint16_t ShowCmd);

// Starts a file with administrator rights and waits for it. Wine has no
// elevation prompt, so this runs like CreateProcessAndWait.
void ShellExecuteRunasAndWait(const std::string& FileName);

// Whether a file is a Windows program, one that starts with "MZ": those run
// through wine. Only its first two bytes are read. Nothing when it cannot be
// opened.
std::optional<bool> IsWindowsProgram(const std::string& WindowsPath);

// Wine's standard error for every Windows program started above goes to this
// log, <prefix>/cvsetup-wine.log, appended after a line naming the program and
// the time (UTC); what this run wrote is read back through the same open
// file. When the prefix folder cannot take it, or its name holds anything but
// a regular file of this user's (a link, a FIFO, a device), the text goes to
// the installer's own standard error after the program ends.
std::string WineLogFile();

// What Wine said when it could not start the last Windows program run by
// CreateProcessAndWait or ShellExecuteRunasAndWait, in a few short lines
// (e.g. "wine: could not load kernel32.dll, status c0000135"); empty when Wine
// started it, whatever the program's exit code, and after a native program.
// Recognised: the loader's own "wine: ..." lines that say it could not load,
// open, find or start something; Debian's "wine32 is missing" hint for a
// program that is not 64-bit when the prefix has no 32-bit side either (then
// the program does nothing and wine ends with 0); and a loader error naming
// the status whose low byte is the exit code (0xc0000135 ends it with 53).
// The program's own exit code is never taken for a failure.
std::string LastWineFailure();

// Whether Wine and the prefix can run 32-bit Windows programs (most setups
// are). The check reads files only and starts nothing.
enum class TWin32Support {
    Ready,         // both can, or the prefix is not made yet and Wine can
    NoWine32,      // Wine has no 32-bit side: install it (Debian: wine32:i386)
    PrefixLacks32, // Wine can, but the prefix was made without it: re-create it
};
// HostRoot stands for the host's root where Wine's packaged files are looked
// for ("" is the real root).
TWin32Support Check32BitSupport(const std::string& HostRoot = "");

// ---------------------------------------------------------------- the terminal

// Whether a standard stream of the process is a terminal.
enum class TStandardStream { Input, Output, Error };
bool IsTerminal(TStandardStream Stream);

// ---------------------------------------------------------------- errors

// The Windows error code that stands for a host errno value.
std::uint32_t WinErrorFromErrno(int Err);

// The system's text for a Windows error code.
std::string SysErrorMessage(std::uint32_t Code);

// ---------------------------------------------------------------- private folders

// This user's numeric id.
std::uint32_t CurrentUserId();
// Why a host folder may not hold this user's private state; empty when it may:
// a real folder (not a link to one) of this user's that no one else can enter
// (mode 700).
std::string WhyNotPrivateFolder(const std::string& HostFolder);
// Makes a folder that no one else can enter, unless something has the name
// already (WhyNotPrivateFolder then tells whether it will do); false, with the
// system's words in why, when it cannot be made.
bool MakePrivateFolder(const std::string& HostFolder, std::string& Why);
enum class THostEntryKind { File, Socket };
// Whether a host path names nothing, or an entry of that kind of this user's
// (a link counts as neither).
bool IsOwnEntryOrMissing(const std::string& HostPath, THostEntryKind Kind);

// ---------------------------------------------------------------- own version

// The installer's own release as four numbers, from the build.
struct TAppVersion {
    std::uint16_t Major, Minor, Release, Build;
};
TAppVersion AppVersion();

// ---------------------------------------------------------------- memory

// Asks the host to back a large buffer with large pages where it offers them:
// a body of hundreds of megabytes then faults in far fewer pages as it fills.
// Pages stay unresident until written either way. Only advice: nothing fails.
void AdviseLargePages(void* Data, std::size_t Size);

// The index of the last byte Byte in Bytes; std::string_view::npos when there
// is none. The host's own search (memrchr) compares many bytes at a step,
// where a plain loop compares one: it decides how fast a large file that is
// no ZIP archive is rejected.
std::size_t FindLastByte(std::string_view Bytes, char Byte);
