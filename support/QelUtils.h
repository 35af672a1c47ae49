// Small routines shared by the installer: text cutting and parsing, paths and
// folders, file version texts, writing a text to a file, deleting files,
// starting a process and waiting for it; they show no window (those that do
// are in widgets/WindowRoutines.h). All run on the GUI thread and
// keep no state. Texts are 8-bit ANSI byte strings; positions count from 1 and
// 0 means "not found"; lower-casing touches only the ASCII letters.
//
// Design names: ForceFolder, UrlFileName, HexToCard, GetFileVersionString,
// GetAppVersionString, SafeObjectName, GetCommonDocumentsFolder,
// TextAfterLast, SaveString, SplitToken, FindSubText, RunAndWait, AddBackslash,
// StripTrailingBackslashes, GetSpecialFolder, GetFileDate. Windows API names:
// CSIDL_COMMON_DOCUMENTS. The other names are the project's own.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

class TFolderHandle;

// Deletes the files and sub-folders matching Path (wildcards allowed in its
// last component, matched as MatchesFileMask does) without asking, calling
// OnStep (when given) now and then while it works. True when everything
// matching was deleted (a mask that matches nothing counts, a plain name that
// does not exist does not); false when the folder does not exist. Raises
// nothing.
bool DeleteMatchingFiles(const std::string& Path, const std::function<void()>& OnStep = {});

// The same inside a folder held open (platform/FolderHandle.h): the entries
// matching Mask (no path, wildcards allowed) are deleted through that folder,
// so a link planted above it since it was opened changes nothing. False when
// the folder is not valid.
bool DeleteMatchingFiles(const TFolderHandle& Folder, const std::string& Mask,
                         const std::function<void()>& OnStep = {});

// Whether a file name matches a mask the way Windows matches FindFirstFile
// masks, ASCII letters without regard to case: "*" any run, "?" one
// character, with DOS meanings where Windows gives them: "*.*" matches every
// name (also one without a dot), "a?.txt" also matches "a.txt", "*.htm" does
// not match "x.html".
bool MatchesFileMask(const std::string& Name, const std::string& Mask);

// Makes sure a folder exists, creating every missing level. A relative path is
// made absolute under the current directory, and on success written back.
bool ForceFolder(std::string& Path);

// The last path segment of a URL, before any query ("/exes/cvvers.dat?x" gives
// "cvvers.dat"); one trailing "/" is ignored.
std::string UrlFileName(const std::string& Url);

// Up to Len (at most 8) hexadecimal digits read from Digits; stops at the first
// character that is no digit. A null pointer gives 0. Len above 8 raises
// EAssertionFailed("HexToCard cannot use length greater than 8").
std::uint32_t HexToCard(const char* Digits, int Len);

// "%d.%d.%d.%d" of a file's fixed file version, or "date: " followed by the
// file's local last-write date in the locale's short format when it has no
// version resource. A version resource without a readable fixed file info
// counts as none ("date: ..."), as does a file that is no PE file. A path that
// does not exist answers an empty text.
std::string GetFileVersionString(const std::string& FileName);

// The installer's own release as "%d.%d.%d.%d", from the build (the program
// file is no PE file on every host).
std::string GetAppVersionString();

// Lower-cased text with " " -> "-", ":" -> "~", "\" -> "_".
std::string SafeObjectName(const std::string& Text);

// The all-users documents folder, lower case with a trailing backslash; empty
// when it cannot be named.
std::string GetCommonDocumentsFolder();

// The text after the last Ch; the whole Text when Ch does not occur.
std::string TextAfterLast(const std::string& Text, char Ch);

// What SaveString did.
struct TSaveOutcome {
    bool Saved = true;           // the file holds the content (for an empty content: is gone)
    std::uint32_t ErrorCode = 0; // the Windows error code when not
    // "<path>: <the system's text>", for a caller's report; empty when saved.
    std::string Describe(const std::string& FileName) const;
};

// Writes Content to FileName, replacing the file whole (in place when the
// folder allows no temporary file beside it); an empty Content deletes the
// file instead. Shows nothing: a failed write leaves the old file as it was,
// and the caller that needed the file reports it.
TSaveOutcome SaveString(const std::string& FileName, const std::string& Content);

// Cuts the text before the first Delimiter off Text into Token.
void SplitToken(std::string& Text, const std::string& Delimiter, std::string& Token);

// Position (from 1) of the first Sub in Text, 0 when absent or either is empty;
// the same value is stored into Position.
int FindSubText(const std::string& Sub, const std::string& Text, int& Position);

// Starts a command line and waits for the process; answers its exit code.
// Raises ERangeError for a ShowCmd above 65535 and EOSError when the process
// cannot be started. Never uses a shell.
std::uint32_t RunAndWait(const std::string& CommandLine, std::uint32_t ShowCmd);

// The path with exactly one trailing backslash; empty stays empty.
std::string AddBackslash(const std::string& Path);

// Steps of the routines above.
std::string StripTrailingBackslashes(const std::string& Path);
std::string GetSpecialFolder(int Csidl); // CSIDL_COMMON_DOCUMENTS (0x2E) is served
std::optional<std::tm> GetFileDate(const std::string& FileName);

// ASCII-only lower-casing, as every routine here lowers text.
std::string AnsiLowerCase(const std::string& Text);

enum : int { CSIDL_COMMON_DOCUMENTS = 0x2E };
