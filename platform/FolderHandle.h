// Folders held open from the moment they were checked, and files opened once
// for checking and running.
//
// A folder is opened from its drive's root through real folders only (no link
// below the drive's root). Everything written, deleted, checked or run inside
// it afterwards goes through that descriptor (openat, a temporary file in the
// folder, renameat), so a link planted in any folder above it after the check
// changes nothing: the writes stay in the folder that was checked.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "platform/NoFollow.h"
#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCheckedFile;
class TGrowingFile;

class TFolderHandle {
public:
    TFolderHandle() = default;
    ~TFolderHandle();
    TFolderHandle(TFolderHandle&& Other) noexcept;
    TFolderHandle& operator=(TFolderHandle&& Other) noexcept;
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    // Opens a Windows folder ("c:\a\b\" or "c:\a\b") reached from its drive's
    // root through real folders only. Invalid when it is missing, is no
    // folder, or a component below the drive's root is a link; Why() then
    // says which, in plain words ("c:\data is a symbolic link").
    static TFolderHandle Open(const std::string& WindowsFolder);

    bool Valid() const { return FFd >= 0; }
    // The folder as it was asked for, with one trailing backslash.
    const std::string& WindowsFolder() const { return FWindowsFolder; }
    // Why the folder could not be opened; empty when it was.
    const std::string& Why() const { return FWhy; }

    // Whether Name is a plain file name: not empty, no "\", "/", ":" or NUL,
    // not "." or "..", and not only dots and blanks.
    static bool IsPlainName(const std::string& Name);

    // Replaces the file Name (windows-1252, a plain name, matched in the
    // folder exactly or else without regard to ASCII case) whole or not at
    // all: a temporary file in this folder, written, fsynced, renamed over.
    // A replaced file keeps its mode; a new one gets 0666 (Program: 0777)
    // less the umask. A Name that is a link is not written through and not
    // replaced: CannotCreate with ERROR_ACCESS_DENIED. When the folder refuses
    // the temporary file but the existing file may be written, it is
    // rewritten in place (O_NOFOLLOW). Not Valid: CannotCreate,
    // ERROR_PATH_NOT_FOUND. A Name that is not plain: CannotCreate,
    // ERROR_INVALID_PARAMETER.
    TWriteOutcome Replace(const std::string& Name, std::string_view Content,
                          bool Program = false) const;
    // Deletes the file Name (never a folder, a link only as a name); true when
    // it is gone, also when there was none. False for a folder, a Name that is
    // not plain, or a handle that is not Valid.
    bool DeleteFile(const std::string& Name) const;
    // Whether Name is a regular file in the folder (a link is not).
    bool HasFile(const std::string& Name) const;

    // Deletes each entry whose name Matches accepts, a folder with everything
    // in it, links as names; Step after each deleted entry. FolderUsable is
    // false when the handle is not Valid.
    TDeleteOutcome DeleteMatching(const std::function<bool(const std::string&)>& Matches,
                                  const std::function<void()>& Step) const;

    // Opens the regular file Name with O_NOFOLLOW for checking and running;
    // nothing, with the Windows error code in ErrorCode, when it is missing
    // (ERROR_FILE_NOT_FOUND), a link or no regular file (ERROR_ACCESS_DENIED;
    // a FIFO does not hold the open), Name is not plain
    // (ERROR_INVALID_PARAMETER), or the handle is not Valid
    // (ERROR_PATH_NOT_FOUND).
    std::optional<TCheckedFile> OpenFile(const std::string& Name, std::uint32_t& ErrorCode) const;

    // Opens the regular file Name for a download that grows it, created
    // (0666 less the umask) when missing, never through a link; nothing, with
    // ErrorCode as OpenFile gives it, when it cannot.
    std::optional<TGrowingFile> OpenGrowing(const std::string& Name,
                                            std::uint32_t& ErrorCode) const;
    // Renames the file From over To inside the folder and makes the rename
    // durable (the folder fsynced). Neither may be a link or a folder; To is
    // spelled as on disk when it exists in another case. False with the
    // Windows error code.
    bool Rename(const std::string& From, const std::string& To, std::uint32_t& ErrorCode) const;

private:
    // Opens the regular file Name of the folder with Flags (O_RDONLY, or
    // O_RDWR | O_CREAT), never through a link and never held by a FIFO;
    // answers the descriptor, or -1 with the Windows error code. OnDisk gets
    // the entry's spelling on disk, Size (when given) the file's size.
    int OpenRegular(const std::string& Name, int Flags, std::string& OnDisk,
                    std::uint32_t& ErrorCode, std::uint64_t* Size) const;

    int FFd = -1;
    std::string FWindowsFolder;
    std::string FHostFolder;
    std::string FWhy;
};

// A file opened once; what is learnt about it (size, bytes, MZ) is learnt
// through this descriptor, and it runs only while its name still names the
// very file that was opened.
class TCheckedFile {
public:
    ~TCheckedFile();
    TCheckedFile(TCheckedFile&& Other) noexcept;
    TCheckedFile& operator=(TCheckedFile&& Other) noexcept;
    TCheckedFile(const TCheckedFile&) = delete;
    TCheckedFile& operator=(const TCheckedFile&) = delete;

    // The Windows path the file was opened as.
    const std::string& WindowsPath() const { return FWindowsPath; }
    // Its size, from the descriptor.
    std::uint64_t Size() const;
    // Reads the whole file from its start through the descriptor, in blocks of
    // at most 1 MiB; false when a read fails.
    bool ReadBlocks(const std::function<void(std::string_view)>& Sink) const;
    // Whether its first two bytes are "MZ", the mark of a Windows program.
    bool StartsWithMZ() const;
    // The PE machine of the file (IMAGE_FILE_MACHINE_I386, ..._AMD64), read
    // through the descriptor; nothing for a file that is no PE.
    std::optional<std::uint16_t> PeMachine() const;

    // Runs the file through wine, never natively, and waits for it, as
    // CreateProcessAndWait does for a Windows program (wine's standard error
    // to the prefix's log, LastWineFailure afterwards). Wine has no elevation
    // prompt, so Elevated runs like a normal start.
    // Raises EOSError: ERROR_BAD_EXE_FORMAT when it does not start with MZ;
    // ERROR_FILE_NOT_FOUND, with a message naming Wine, when wine is not
    // installed; ERROR_ACCESS_DENIED when its name in the folder no longer
    // names the file that was opened (replaced or made a link since), or its
    // host path, which wine is given, no longer reaches it (a folder above
    // swapped for a link). These are checked right before wine starts; a
    // process of this same user can still swap the file between that check
    // and wine's own open of the path. Answers the program's exit code.
    std::uint32_t RunThroughWine(bool Elevated = false) const;

private:
    friend class TFolderHandle;
    TCheckedFile(int Fd, int FolderFd, std::string Name, std::string HostPath,
                 std::string WindowsPath);
    int FFd = -1;
    int FFolderFd = -1; // a duplicate of the folder's descriptor
    std::string FName;  // the name on disk inside the folder
    std::string FHostPath;
    std::string FWindowsPath;
};

// A file a download writes at its end, in large blocks: what is appended is
// held in memory up to a block and written when the block is full or at
// Flush. What Size counts is on disk only after Flush.
class TGrowingFile {
public:
    static constexpr std::size_t BlockSize = 1 << 20;

    ~TGrowingFile();
    TGrowingFile(TGrowingFile&& Other) noexcept;
    TGrowingFile& operator=(TGrowingFile&& Other) noexcept;
    TGrowingFile(const TGrowingFile&) = delete;
    TGrowingFile& operator=(const TGrowingFile&) = delete;

    const std::string& WindowsPath() const { return FWindowsPath; }
    // Bytes in the file, those still held in memory included.
    std::uint64_t Size() const { return FSize; }
    // Appends Bytes; false, with the Windows error code in ErrorCode(), when
    // a block could not be written. After a failure nothing more is taken.
    bool Append(std::string_view Bytes);
    // Writes what is held and makes the file durable (fdatasync); false as
    // Append. After a failed write the file is cut back to what was written
    // whole, so what it holds is sound.
    bool Flush();
    // Cuts the file to Length (at most Size()) bytes, what is held in memory
    // included, and clears a failure; false as Append.
    bool Truncate(std::uint64_t Length);
    // Reads the first Length bytes, in blocks of at most 1 MiB, as they are
    // on disk; false when a read fails or the file is shorter.
    bool ReadBlocks(std::uint64_t Length, const std::function<void(std::string_view)>& Sink) const;
    // The Windows error code of the last failure; 0 when none.
    std::uint32_t ErrorCode() const { return FError; }

private:
    friend class TFolderHandle;
    TGrowingFile(int Fd, std::uint64_t Size, std::string WindowsPath);
    bool WriteHeld();
    void WriteBehind();

    static constexpr std::uint64_t WriteBehindStretch = 8 << 20;

    int FFd = -1;
    std::uint64_t FSize = 0;        // on disk and held
    std::uint64_t FWritten = 0;     // on disk
    std::uint64_t FWriteBehind = 0; // writeback started up to here
    std::uint64_t FWaitedUpTo = 0;  // durable up to here, as far as waited for
    std::string FHeld;
    std::uint32_t FError = 0;
    std::string FWindowsPath;
};

// ---------------------------------------------------------------- state files

// The folder where the installer keeps what it must remember between runs:
// $XDG_STATE_HOME/cvsetup, else ~/.local/state/cvsetup (host path). Empty when
// neither XDG_STATE_HOME (absolute) nor HOME (absolute) names a base.
std::string StateFolder();

// The content of the state file Name (a plain name) in StateFolder; nothing
// when it does not exist. A file that is not a regular file of this user's,
// or a folder that is a link or is not this user's, counts as none.
std::optional<std::string> ReadStateFile(const std::string& Name);

// Writes the state file Name whole or not at all (temporary file, fsync,
// rename), mode 0600, making StateFolder (0700) and missing parents (0700)
// first. False with the system's words in Why when it cannot.
bool WriteStateFile(const std::string& Name, const std::string& Content, std::string& Why);

// The hold of one install on the Wine prefix, among all processes of this
// user: two installs (the window's, the command line's) never run in one
// prefix at once. It is a lock (flock) on a file of StateFolder named after
// the prefix's folder, and goes with the object or the process, also when the
// process is killed.
class TPrefixLock {
public:
    // Takes the hold on PrefixFolder() without waiting. Nothing when another
    // process holds it (Why: empty) or the lock file cannot be made (Why: the
    // system's words).
    static std::optional<TPrefixLock> TryTake(std::string& Why);

    ~TPrefixLock();
    TPrefixLock(TPrefixLock&& Other) noexcept;
    TPrefixLock& operator=(TPrefixLock&& Other) noexcept;
    TPrefixLock(const TPrefixLock&) = delete;
    TPrefixLock& operator=(const TPrefixLock&) = delete;

private:
    explicit TPrefixLock(int Fd) : FFd(Fd) {}
    int FFd = -1;
};
