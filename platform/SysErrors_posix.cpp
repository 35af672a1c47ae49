// Host errno values as Windows error codes, and the system's texts for them.
#include "platform/Errors.h"
#include "platform/Platform.h"

#include <cerrno>

namespace {

// Pairs a Windows error code with the text SysErrorMessage answers for it.
struct TErrorText {
    std::uint32_t Code;
    const char* Text;
};

// Searched front to back by SysErrorMessage, so an entry is found by its code alone; every literal
// code WinErrorFromErrno returns (4, 17, 19, 21, 31, 32, 112, 145, 170, 206, 223, 1117, 1921) has
// an entry here.
constexpr TErrorText ErrorTexts[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {17, "The system cannot move the file to a different disk drive."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {145, "The directory is not empty."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "The file is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1223, "The operation was canceled by the user."},
    {1921, "The name of the file cannot be resolved by the system."},
};

} // namespace

// Several errno values share one code: EMFILE and ENFILE both give 4, and EACCES, EPERM and EISDIR
// all give ERROR_ACCESS_DENIED.
std::uint32_t WinErrorFromErrno(int Err)
{
    switch (Err) {
    case 0:
        return 0;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return 4; // ERROR_TOO_MANY_OPEN_FILES's text: cannot open the file
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
    // EAGAIN is reported as a memory shortage, not as a retry.
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return 17; // ERROR_NOT_SAME_DEVICE
    case EROFS:
        return 19; // ERROR_WRITE_PROTECT
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return 21; // ERROR_NOT_READY
    case ETXTBSY:
        return 32; // ERROR_SHARING_VIOLATION
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
        return 112; // ERROR_DISK_FULL
    case ENOTEMPTY:
        return 145; // ERROR_DIR_NOT_EMPTY
    case EBUSY:
        return 170; // ERROR_BUSY
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG:
    case E2BIG:
        return 206; // ERROR_FILENAME_EXCED_RANGE
    case EFBIG:
        return 223; // ERROR_FILE_TOO_LARGE
    case EIO:
        return 1117; // ERROR_IO_DEVICE
    case ECANCELED:
        return ERROR_CANCELLED;
    case ELOOP:
        return 1921; // ERROR_CANT_RESOLVE_FILENAME
    // Any errno not listed, including values this switch does not know, falls to 31, which has a
    // text in ErrorTexts.
    default:
        return 31; // ERROR_GEN_FAILURE
    }
}

// Answers a copy of the first matching entry's text.
std::string SysErrorMessage(std::uint32_t Code)
{
    for (const TErrorText& Entry : ErrorTexts)
        if (Entry.Code == Code)
            return Entry.Text;
    // A code with no entry, such as 1, gives this generic text rather than an empty one.
    return "Unknown error.";
}
