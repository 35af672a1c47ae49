// Folders held open from the moment they were checked, files opened once for
// checking and running, and the installer's own state files.
#include "platform/Errors.h"
#include "platform/FolderFd_posix.h"
#include "platform/FolderHandle.h"
#include "platform/PeVersion.h"
#include "platform/WineRun_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Joins a host folder and a name with one slash; at the root this gives "/name" instead of
// "//name".
std::string JoinHost(const std::string& Folder, const std::string& Name)
{
    return Folder == "/" ? "/" + Name : Folder + "/" + Name;
}

// Closes a descriptor that is open and always leaves it at -1, so a later call on the same field
// (a destructor after a move-assignment) closes nothing twice.
void CloseIfOpen(int& Fd)
{
    if (Fd >= 0)
        close(Fd);
    Fd = -1;
}

// Reads exactly Len bytes at Offset; false when they are not all there.
bool ReadExactly(int Fd, std::uint64_t Offset, void* Buffer, std::size_t Len)
{
    // Uses pread at an explicit offset, so the descriptor's file position is never moved and
    // callers may read the same file in any order.
    auto* Bytes = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Len) {
        const ssize_t N = pread(Fd, Bytes + Done, Len - Done, static_cast<off_t>(Offset + Done));
        if (N < 0 && errno == EINTR)
            continue;
        // End of file (N == 0) before Len bytes counts as failure, so a file of one byte is not
        // "MZ".
        if (N <= 0)
            return false;
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

bool HeadIsMZ(int Fd)
{
    char Head[2] = {};
    return ReadExactly(Fd, 0, Head, sizeof Head) && Head[0] == 'M' && Head[1] == 'Z';
}

[[noreturn]] void RaiseOSError(std::uint32_t Code, const std::string& More = "")
{
    // The system's message for Code comes first; More, when given, follows on a new line after
    // CRLF.
    throw EOSError(Code, SysErrorMessage(Code) + (More.empty() ? "" : "\r\n" + More));
}

// Whether what wine is about to open is still the file held open: its name in
// the held folder is that very file (not a link, not a file renamed over it),
// its host path, which wine follows, reaches it too (no folder above it was
// swapped for a link), and it still starts with MZ. Raises when not.
//
// A process of this same user can still swap the file between this check and
// wine's own open of the path; nothing here can close that gap, as wine takes
// a path, not a descriptor.
void CheckStillTheOpenedFile(int Fd, int FolderFd, const std::string& Name, const std::string& Host,
                             const std::string& WindowsPath)
{
    // Three stats are compared: the held descriptor, the name inside the held folder without
    // following a link, and the host path wine will follow; device and inode must agree in all
    // three.
    struct stat Held {
    }, Named{}, AtPath{};
    const bool Same = fstat(Fd, &Held) == 0 &&
                      fstatat(FolderFd, Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(Named.st_mode) && Named.st_dev == Held.st_dev &&
                      Named.st_ino == Held.st_ino && stat(Host.c_str(), &AtPath) == 0 &&
                      AtPath.st_dev == Held.st_dev && AtPath.st_ino == Held.st_ino;
    if (!Same)
        RaiseOSError(ERROR_ACCESS_DENIED,
                     WindowsPath + " changed after it was checked; it was not run.");
    // The head is read again through the descriptor, since the file's content may have changed
    // since it was first checked.
    if (!HeadIsMZ(Fd))
        RaiseOSError(ERROR_BAD_EXE_FORMAT);
}

} // namespace

// ---------------------------------------------------------------- TFolderHandle

TFolderHandle::~TFolderHandle()
{
    // An invalid handle holds -1, which CloseIfOpen leaves alone.
    CloseIfOpen(FFd);
}

// Other is left with -1, so its destructor does not close the descriptor this handle now owns.
TFolderHandle::TFolderHandle(TFolderHandle&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FWindowsFolder(std::move(Other.FWindowsFolder)),
      FHostFolder(std::move(Other.FHostFolder)), FWhy(std::move(Other.FWhy))
{
}

TFolderHandle& TFolderHandle::operator=(TFolderHandle&& Other) noexcept
{
    if (this != &Other) {
        // The descriptor held before is closed first, or it would leak when replaced.
        CloseIfOpen(FFd);
        FFd = std::exchange(Other.FFd, -1);
        FWindowsFolder = std::move(Other.FWindowsFolder);
        FHostFolder = std::move(Other.FHostFolder);
        FWhy = std::move(Other.FWhy);
    }
    return *this;
}

TFolderHandle TFolderHandle::Open(const std::string& WindowsFolder)
{
    TFolderHandle Handle;
    std::string Folder = WindowsFolder;
    // Trailing separators of either kind are stripped and exactly one backslash put back:
    // "c:\a\b\\" and "c:\a\b" both become "c:\a\b\", and "c:\" stays "c:\".
    while (!Folder.empty() && (Folder.back() == '\\' || Folder.back() == '/'))
        Folder.pop_back();
    Handle.FWindowsFolder = Folder + "\\";
    // The handle keeps whatever OpenFolderChecked gives, so a failure shows as Fd -1 with Why set,
    // not as an exception.
    TOpenedFolder Opened = OpenFolderChecked(Handle.FWindowsFolder);
    Handle.FFd = Opened.Fd;
    Handle.FHostFolder = std::move(Opened.Host);
    Handle.FWhy = std::move(Opened.Why);
    return Handle;
}

bool TFolderHandle::IsPlainName(const std::string& Name)
{
    // The view is built with length 4 so that NUL is one of the characters sought; a
    // std::string_view from the literal alone would stop before it.
    return !Name.empty() &&
           Name.find_first_of(std::string_view("\\/:\0", 4)) == std::string::npos &&
           Name.find_first_not_of(". ") != std::string::npos;
}

TWriteOutcome TFolderHandle::Replace(const std::string& Name, std::string_view Content,
                                     bool Program) const
{
    if (!Valid())
        return {TWriteOutcome::CannotCreate, ERROR_PATH_NOT_FOUND};
    if (!IsPlainName(Name))
        return {TWriteOutcome::CannotCreate, ERROR_INVALID_PARAMETER};
    TReplaceRules Rules;
    // Only the new file's mode depends on Program; the other rules keep their defaults, so the
    // umask is subtracted and a replaced file keeps its mode.
    Rules.NewMode = Program ? 0777 : 0666;
    // Name arrives in windows-1252 and is converted to UTF-8, then mapped to the spelling already
    // on disk, so "SETUP.EXE" replaces an existing "setup.exe" instead of making a second entry.
    return ReplaceInFolder(FFd, EntryNameIn(FFd, AnsiToUtf8(Name)), Content, Rules);
}

bool TFolderHandle::DeleteFile(const std::string& Name) const
{
    if (!Valid() || !IsPlainName(Name))
        return false;
    const std::string OnDisk = EntryNameIn(FFd, AnsiToUtf8(Name));
    struct stat St {};
    // AT_SYMLINK_NOFOLLOW makes a link count as a name of its own; a missing entry counts as
    // already deleted, while any other stat failure answers false.
    if (fstatat(FFd, OnDisk.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(St.st_mode))
        return false;
    // ENOENT is accepted here too, for an entry removed by someone else between the stat and the
    // unlink.
    return unlinkat(FFd, OnDisk.c_str(), 0) == 0 || errno == ENOENT;
}

bool TFolderHandle::HasFile(const std::string& Name) const
{
    if (!Valid() || !IsPlainName(Name))
        return false;
    struct stat St {};
    // A link, even one to a regular file, answers false because the stat does not follow it.
    return fstatat(FFd, EntryNameIn(FFd, AnsiToUtf8(Name)).c_str(), &St, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           S_ISREG(St.st_mode);
}

TDeleteOutcome TFolderHandle::DeleteMatching(const std::function<bool(const std::string&)>& Matches,
                                             const std::function<void()>& Step) const
{
    // FFd is passed on as it is, -1 when the handle is not Valid.
    return DeleteMatchingIn(FFd, Matches, Step);
}

int TFolderHandle::OpenRegular(const std::string& Name, int Flags, std::string& OnDisk,
                               std::uint32_t& ErrorCode, std::uint64_t* Size) const
{
    // ErrorCode is reset first so that a successful open always leaves it 0.
    ErrorCode = 0;
    if (!Valid()) {
        ErrorCode = ERROR_PATH_NOT_FOUND;
        return -1;
    }
    if (!IsPlainName(Name)) {
        ErrorCode = ERROR_INVALID_PARAMETER;
        return -1;
    }
    // OnDisk is filled before the open, so callers get the on-disk spelling even though only a
    // successful open makes use of it.
    OnDisk = EntryNameIn(FFd, AnsiToUtf8(Name));
    // O_NONBLOCK: a FIFO in the file's place must not hold the open.
    const int Fd =
        openat(FFd, OnDisk.c_str(), Flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    // O_NOFOLLOW makes a link in Name's place fail with ELOOP, which is reported as access denied
    // instead of a generic code.
    if (Fd < 0) {
        ErrorCode = errno == ELOOP ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno);
        return -1;
    }
    struct stat St {};
    // A folder, FIFO, device or socket opened this way is closed again and reported as access
    // denied.
    if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        close(Fd);
        ErrorCode = ERROR_ACCESS_DENIED;
        return -1;
    }
    // Once the file is known to be regular, O_NONBLOCK is cleared so later reads and writes behave
    // normally.
    const int Status = fcntl(Fd, F_GETFL);
    if (Status >= 0)
        fcntl(Fd, F_SETFL, Status & ~O_NONBLOCK);
    if (Size != nullptr)
        *Size = static_cast<std::uint64_t>(St.st_size);
    return Fd;
}

std::optional<TCheckedFile> TFolderHandle::OpenFile(const std::string& Name,
                                                    std::uint32_t& ErrorCode) const
{
    std::string OnDisk;
    const int Fd = OpenRegular(Name, O_RDONLY, OnDisk, ErrorCode, nullptr);
    if (Fd < 0)
        return std::nullopt;
    // The folder descriptor is duplicated, close-on-exec, so the checked file can verify its name
    // after this handle is closed and so wine does not inherit it.
    const int FolderFd = fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    if (FolderFd < 0) {
        ErrorCode = WinErrorFromErrno(errno);
        close(Fd);
        return std::nullopt;
    }
    // The host path uses the on-disk spelling, which wine must find, while the Windows path keeps
    // Name as the caller gave it.
    return TCheckedFile(Fd, FolderFd, OnDisk, JoinHost(FHostFolder, OnDisk), FWindowsFolder + Name);
}

std::optional<TGrowingFile> TFolderHandle::OpenGrowing(const std::string& Name,
                                                       std::uint32_t& ErrorCode) const
{
    std::string OnDisk;
    std::uint64_t Size = 0;
    // With O_CREAT a missing file is made with 0666 less the umask; Size is the existing length,
    // from which the growing file continues.
    const int Fd = OpenRegular(Name, O_RDWR | O_CREAT, OnDisk, ErrorCode, &Size);
    if (Fd < 0)
        return std::nullopt;
    return TGrowingFile(Fd, Size, FWindowsFolder + Name);
}

bool TFolderHandle::Rename(const std::string& From, const std::string& To,
                           std::uint32_t& ErrorCode) const
{
    // ErrorCode is 0 on success.
    ErrorCode = 0;
    if (!Valid()) {
        ErrorCode = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (!IsPlainName(From) || !IsPlainName(To)) {
        ErrorCode = ERROR_INVALID_PARAMETER;
        return false;
    }
    const std::string Source = EntryNameIn(FFd, AnsiToUtf8(From));
    const std::string Target = EntryNameIn(FFd, AnsiToUtf8(To));
    struct stat St {};
    // Each name is checked without following links; a missing entry is allowed here, so a missing
    // Source fails later in renameat with its own error code.
    for (const std::string& Entry : {Source, Target}) {
        if (fstatat(FFd, Entry.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(St.st_mode)) {
            ErrorCode = ERROR_ACCESS_DENIED;
            return false;
        }
    }
    // The folder is fsynced only after a successful rename, because a rename is durable only once
    // its folder entry reaches the disk.
    if (renameat(FFd, Source.c_str(), FFd, Target.c_str()) != 0 || fsync(FFd) != 0) {
        ErrorCode = WinErrorFromErrno(errno);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- TGrowingFile

TGrowingFile::TGrowingFile(int Fd, std::uint64_t Size, std::string WindowsPath)
    : FFd(Fd), FSize(Size), FWritten(Size), FWriteBehind(Size), FWaitedUpTo(Size),
      FWindowsPath(std::move(WindowsPath))
{
}

TGrowingFile::~TGrowingFile()
{
    // No CloseIfOpen here because the field is not used again after destruction.
    if (FFd >= 0)
        close(FFd);
}

TGrowingFile::TGrowingFile(TGrowingFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FSize(Other.FSize), FWritten(Other.FWritten),
      FWriteBehind(Other.FWriteBehind), FWaitedUpTo(Other.FWaitedUpTo),
      FHeld(std::move(Other.FHeld)), FError(Other.FError),
      FWindowsPath(std::move(Other.FWindowsPath))
{
}

TGrowingFile& TGrowingFile::operator=(TGrowingFile&& Other) noexcept
{
    if (this != &Other) {
        if (FFd >= 0)
            close(FFd);
        // Other keeps its counters but gets -1, so only this object closes the descriptor.
        FFd = std::exchange(Other.FFd, -1);
        FSize = Other.FSize;
        FWritten = Other.FWritten;
        FWriteBehind = Other.FWriteBehind;
        FWaitedUpTo = Other.FWaitedUpTo;
        FHeld = std::move(Other.FHeld);
        FError = Other.FError;
        FWindowsPath = std::move(Other.FWindowsPath);
    }
    return *this;
}

bool TGrowingFile::Append(std::string_view Bytes)
{
    // After a failed write nothing is taken until Truncate clears the error.
    if (FError != 0)
        return false;
    // The buffer is reserved to a full block once, so appending never reallocates as the block
    // fills.
    if (FHeld.capacity() < BlockSize)
        FHeld.reserve(BlockSize);
    while (!Bytes.empty()) {
        // Each piece fills the held block at most to BlockSize: with 10 bytes of room and 25
        // incoming, 10 are added and written out as a full block, then 15 start the next one.
        const std::size_t Piece = std::min(Bytes.size(), BlockSize - FHeld.size());
        FHeld.append(Bytes.substr(0, Piece));
        // FSize counts held bytes at once, so Size() runs ahead of the disk until a block or Flush
        // writes them.
        FSize += Piece;
        Bytes.remove_prefix(Piece);
        if (FHeld.size() == BlockSize && !WriteHeld())
            return false;
    }
    return true;
}

bool TGrowingFile::WriteHeld()
{
    std::size_t Done = 0;
    while (Done < FHeld.size()) {
        // Writes at FWritten with pwrite, so the file position does not matter and partial writes
        // continue where they stopped.
        const ssize_t N = pwrite(FFd, FHeld.data() + Done, FHeld.size() - Done,
                                 static_cast<off_t>(FWritten + Done));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            FError = WinErrorFromErrno(N == 0 ? EIO : errno);
            // A block written in part is cut off: the file keeps whole blocks.
            if (ftruncate(FFd, static_cast<off_t>(FWritten)) == 0)
                fdatasync(FFd);
            // After a failure, size and held bytes fall back to what was written whole; the bytes
            // that were held are lost and must be appended again after Truncate.
            FSize = FWritten;
            FHeld.clear();
            return false;
        }
        Done += static_cast<std::size_t>(N);
    }
    // FWritten grows only after the whole block is on disk.
    FWritten += FHeld.size();
    FHeld.clear();
    WriteBehind();
    return true;
}

void TGrowingFile::WriteBehind()
{
    // The disk gets the bytes while more arrive: writeback of each stretch
    // starts as soon as it is written, and the one before it is waited for.
    // So little is left for Flush to make durable, and Flush stays short
    // however large the file: the window that waits for it keeps answering.
    if (FWritten - FWriteBehind < WriteBehindStretch)
        return;
    // Trace from 0 with 1 MiB blocks: at 8 MiB writeback of 0–8 MiB starts and nothing is waited
    // for; at 16 MiB writeback of 8–16 MiB starts and 0–8 MiB is waited for, leaving FWaitedUpTo 8
    // MiB and FWriteBehind 16 MiB.
    const auto Start = static_cast<off64_t>(FWriteBehind);
    const auto Length = static_cast<off64_t>(FWritten - FWriteBehind);
    sync_file_range(FFd, Start, Length, SYNC_FILE_RANGE_WRITE);
    // On the first stretch there is no earlier stretch to wait for, so only the start of writeback
    // is asked.
    if (FWriteBehind >= WriteBehindStretch)
        sync_file_range(
            FFd, static_cast<off64_t>(FWaitedUpTo), Start - static_cast<off64_t>(FWaitedUpTo),
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    // The results of sync_file_range are not looked at; Flush's fdatasync is what makes the file
    // durable.
    FWaitedUpTo = FWriteBehind;
    FWriteBehind = FWritten;
}

bool TGrowingFile::Flush()
{
    // WriteHeld also runs with nothing held; then it writes nothing and only moves the writeback
    // on.
    if (FError != 0 || !WriteHeld())
        return false;
    if (fdatasync(FFd) != 0) {
        FError = WinErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool TGrowingFile::Truncate(std::uint64_t Length)
{
    // A cut below what is on disk drops the held bytes, shortens the file and lowers the writeback
    // marks, which must never lie past the end.
    if (Length < FWritten) {
        FHeld.clear();
        if (ftruncate(FFd, static_cast<off_t>(Length)) != 0) {
            FError = WinErrorFromErrno(errno);
            return false;
        }
        FWritten = Length;
        FWriteBehind = std::min(FWriteBehind, Length);
        FWaitedUpTo = std::min(FWaitedUpTo, Length);
    } else {
        // Otherwise only the held bytes change: with 3 MiB on disk and 100 bytes held, Length 3
        // MiB + 40 keeps the first 40 held bytes.
        FHeld.resize(static_cast<std::size_t>(Length - FWritten));
    }
    FSize = Length;
    // Clearing FError is what lets Append work again after a failure.
    FError = 0;
    return true;
}

bool TGrowingFile::ReadBlocks(std::uint64_t Length,
                              const std::function<void(std::string_view)>& Sink) const
{
    // Only bytes already on disk can be read; held bytes need a Flush first.
    if (Length > FWritten)
        return false;
    // The buffer is at most 1 MiB and no larger than Length; for Length 0 it is empty and the loop
    // answers true at once.
    std::string Block(std::min<std::uint64_t>(Length, std::uint64_t{1} << 20), '\0');
    for (std::uint64_t At = 0; At < Length;) {
        const std::size_t Want =
            static_cast<std::size_t>(std::min<std::uint64_t>(Block.size(), Length - At));
        const ssize_t N = pread(FFd, Block.data(), Want, static_cast<off_t>(At));
        if (N < 0 && errno == EINTR)
            continue;
        // A read that ends early (N == 0) fails, since Length was checked against what should be
        // on disk.
        if (N <= 0)
            return false;
        Sink(std::string_view(Block.data(), static_cast<std::size_t>(N)));
        At += static_cast<std::uint64_t>(N);
    }
    return true;
}

// ---------------------------------------------------------------- TCheckedFile

TCheckedFile::TCheckedFile(int Fd, int FolderFd, std::string Name, std::string HostPath,
                           std::string WindowsPath)
    : FFd(Fd), FFolderFd(FolderFd), FName(std::move(Name)), FHostPath(std::move(HostPath)),
      FWindowsPath(std::move(WindowsPath))
{
}

TCheckedFile::~TCheckedFile()
{
    CloseIfOpen(FFd);
    // The duplicated folder descriptor belongs to this object and is closed with it.
    CloseIfOpen(FFolderFd);
}

TCheckedFile::TCheckedFile(TCheckedFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FFolderFd(std::exchange(Other.FFolderFd, -1)),
      FName(std::move(Other.FName)), FHostPath(std::move(Other.FHostPath)),
      FWindowsPath(std::move(Other.FWindowsPath))
{
}

TCheckedFile& TCheckedFile::operator=(TCheckedFile&& Other) noexcept
{
    if (this != &Other) {
        CloseIfOpen(FFd);
        CloseIfOpen(FFolderFd);
        FFd = std::exchange(Other.FFd, -1);
        FFolderFd = std::exchange(Other.FFolderFd, -1);
        FName = std::move(Other.FName);
        FHostPath = std::move(Other.FHostPath);
        FWindowsPath = std::move(Other.FWindowsPath);
    }
    return *this;
}

std::uint64_t TCheckedFile::Size() const
{
    struct stat St {};
    // Answers 0 when the descriptor is closed or fstat fails, and the size now, not when opened.
    return FFd >= 0 && fstat(FFd, &St) == 0 ? static_cast<std::uint64_t>(St.st_size) : 0;
}

bool TCheckedFile::ReadBlocks(const std::function<void(std::string_view)>& Sink) const
{
    if (FFd < 0)
        return false;
    std::string Block(std::size_t{1} << 20, '\0');
    off_t At = 0;
    for (;;) {
        // Reads until pread returns 0, so the amount read follows the file's current length, not
        // Size().
        const ssize_t N = pread(FFd, Block.data(), Block.size(), At);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            return false;
        if (N == 0)
            return true;
        Sink(std::string_view(Block.data(), static_cast<std::size_t>(N)));
        At += N;
    }
}

bool TCheckedFile::StartsWithMZ() const
{
    return FFd >= 0 && HeadIsMZ(FFd);
}

std::optional<std::uint16_t> TCheckedFile::PeMachine() const
{
    if (FFd < 0)
        return std::nullopt;
    // The PE reader receives reads by offset through the held descriptor, so it never opens the
    // file by its path.
    const TPeReadAt ReadAt = [this](std::uint64_t Offset, void* Buffer, std::size_t Len) {
        return ReadExactly(FFd, Offset, Buffer, Len);
    };
    // Size() is passed as the bound of the PE reads.
    return ReadPeMachineAt(ReadAt, Size());
}

std::uint32_t TCheckedFile::RunThroughWine(bool /*Elevated*/) const
{
    // A moved-from file has no descriptor, and nothing is run.
    if (FFd < 0)
        RaiseOSError(ERROR_ACCESS_DENIED);
    // Only a Windows program, and only through wine: anything else would run
    // as a host program with the user's rights.
    if (!StartsWithMZ())
        RaiseOSError(ERROR_BAD_EXE_FORMAT);
    // The check is handed to RunHostThroughWine as a callback instead of being run here, so it
    // happens right before wine starts and not earlier; it raises when the file has changed.
    return RunHostThroughWine(FHostPath, {}, PeMachine(), [this] {
        CheckStillTheOpenedFile(FFd, FFolderFd, FName, FHostPath, FWindowsPath);
    });
}

// ---------------------------------------------------------------- state files

namespace {

// "/home/u//" becomes "/home/u"; "/" becomes empty, so the joined paths below still start with one
// slash.
std::string WithoutTrailingSlashes(std::string Folder)
{
    while (!Folder.empty() && Folder.back() == '/')
        Folder.pop_back();
    return Folder;
}

// Makes Folder and each missing folder above it, mode 0700; false with the
// system's words in Why when one cannot be made.
bool MakeFoldersPrivately(const std::string& Folder, std::string& Why)
{
    struct stat St {};
    // stat follows links, so an existing folder reached through a link passes here; OpenOwnFolder
    // checks that afterwards.
    if (stat(Folder.c_str(), &St) == 0)
        return true;
    // The search starts past the leading slash, so "/h/u/s" makes "/h", "/h/u" and "/h/u/s" in
    // turn; the last pass has npos, which takes the whole path.
    for (std::size_t Slash = Folder.find('/', 1);; Slash = Folder.find('/', Slash + 1)) {
        const std::string Level = Folder.substr(0, Slash);
        if (mkdir(Level.c_str(), 0700) == 0) {
            chmod(Level.c_str(), 0700); // a umask may have taken bits the owner needs
        } else if (errno != EEXIST) {
            Why = "cannot make " + Level + ": " + std::strerror(errno);
            return false;
        }
        if (Slash == std::string::npos)
            return true;
    }
}

// The state folder opened, when it is a real folder (not a link) of this
// user's; -1 with why not.
int OpenOwnFolder(const std::string& Folder, std::string& Why)
{
    // O_NOFOLLOW covers only the last component, and with O_DIRECTORY a link there fails with
    // ELOOP and a non-folder with ENOTDIR.
    const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0) {
        Why = Folder + (errno == ELOOP || errno == ENOTDIR
                            ? std::string(" is a symbolic link or no folder")
                            : ": " + std::string(std::strerror(errno)));
        return -1;
    }
    struct stat St {};
    // The owner is compared with the effective user, so a folder planted by another user is
    // refused.
    if (fstat(Fd, &St) != 0 || St.st_uid != geteuid()) {
        Why = Folder + " belongs to user " + std::to_string(St.st_uid);
        close(Fd);
        return -1;
    }
    return Fd;
}

} // namespace

std::string StateFolder()
{
    // A relative XDG_STATE_HOME is ignored and HOME is tried instead.
    if (const char* State = std::getenv("XDG_STATE_HOME"); State && State[0] == '/')
        return WithoutTrailingSlashes(State) + "/cvsetup";
    if (const char* Home = std::getenv("HOME"); Home && Home[0] == '/')
        return WithoutTrailingSlashes(Home) + "/.local/state/cvsetup";
    return "";
}

std::optional<std::string> ReadStateFile(const std::string& Name)
{
    const std::string Folder = StateFolder();
    if (Folder.empty() || !TFolderHandle::IsPlainName(Name))
        return std::nullopt;
    std::string Why;
    const int Dir = OpenOwnFolder(Folder, Why);
    if (Dir < 0)
        return std::nullopt;
    const int Fd =
        openat(Dir, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    close(Dir);
    if (Fd < 0)
        return std::nullopt;
    struct stat St {};
    std::optional<std::string> Content;
    // A file that is not regular or not this user's leaves Content empty, which reads as no state
    // file.
    if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == geteuid()) {
        Content.emplace();
        char Block[16384];
        for (;;) {
            const ssize_t N = read(Fd, Block, sizeof Block);
            if (N < 0 && errno == EINTR)
                continue;
            // A failed read throws away what was read so far, so callers never get part of a file.
            if (N < 0)
                Content.reset();
            if (N <= 0)
                break;
            Content->append(Block, static_cast<std::size_t>(N));
        }
    }
    close(Fd);
    return Content;
}

bool WriteStateFile(const std::string& Name, const std::string& Content, std::string& Why)
{
    Why.clear();
    if (!TFolderHandle::IsPlainName(Name)) {
        Why = "\"" + Name + "\" is not a plain file name";
        return false;
    }
    const std::string Folder = StateFolder();
    if (Folder.empty()) {
        Why = "neither XDG_STATE_HOME nor HOME names a folder for the installer's state";
        return false;
    }
    if (!MakeFoldersPrivately(Folder, Why))
        return false;
    const int Dir = OpenOwnFolder(Folder, Why);
    if (Dir < 0)
        return false;
    // Only this user may read what the installer remembers, and a file cut
    // short is worse than the old one: no rewriting in place.
    TReplaceRules Rules;
    // Mode is exactly 0600, without the umask, and is not kept from the old file, so a state file
    // never grows wider rights.
    Rules.NewMode = 0600;
    Rules.LessUmask = false;
    Rules.KeepMode = false;
    Rules.RewriteInPlace = false;
    // Name is passed as given, without case mapping or conversion from windows-1252.
    const TWriteOutcome Outcome = ReplaceInFolder(Dir, Name, Content, Rules);
    close(Dir);
    if (Outcome.Result != TWriteOutcome::Written) {
        // The Windows error code from the replace is turned back into the system's words for Why.
        Why = JoinHost(Folder, Name) + ": " + SysErrorMessage(Outcome.ErrorCode);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the prefix lock

std::optional<TPrefixLock> TPrefixLock::TryTake(std::string& Why)
{
    Why.clear();
    const std::string Folder = StateFolder();
    if (Folder.empty()) {
        Why = "neither XDG_STATE_HOME nor HOME names a folder for the installer's state";
        return std::nullopt;
    }
    if (!MakeFoldersPrivately(Folder, Why))
        return std::nullopt;
    const int Dir = OpenOwnFolder(Folder, Why);
    if (Dir < 0)
        return std::nullopt;
    // The prefix's path, hashed (FNV-1a) into a plain name of fixed length.
    std::uint64_t Hash = 14695981039346656037ull;
    // The full prefix path goes into the hash, so each prefix folder gets its own lock file.
    for (const char C : PrefixFolder())
        Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
    // "install-", 16 hex digits and ".lock" make 29 characters plus NUL, within 40.
    char Name[40];
    std::snprintf(Name, sizeof Name, "install-%016llx.lock", static_cast<unsigned long long>(Hash));
    // O_NOFOLLOW keeps the lock from being taken on a file a link points to; the file is never
    // deleted, only locked.
    const int Fd = openat(Dir, Name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(Dir);
    if (Fd < 0) {
        Why = JoinHost(Folder, Name) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // LOCK_NB answers at once; EWOULDBLOCK means another process holds the lock, which leaves Why
    // empty as the header promises.
    if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            Why = JoinHost(Folder, Name) + ": " + std::strerror(errno);
        close(Fd);
        return std::nullopt;
    }
    // The descriptor carries the lock; flock locks stay as long as that descriptor is open.
    return TPrefixLock(Fd);
}

TPrefixLock::~TPrefixLock()
{
    // Closing the descriptor releases the flock.
    if (FFd >= 0)
        close(FFd);
}

TPrefixLock::TPrefixLock(TPrefixLock&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}

TPrefixLock& TPrefixLock::operator=(TPrefixLock&& Other) noexcept
{
    if (this != &Other) {
        if (FFd >= 0)
            close(FFd);
        // Other is left with -1 so its destructor does not release the lock now held here.
        FFd = std::exchange(Other.FFd, -1);
    }
    return *this;
}
