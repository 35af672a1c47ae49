// The routines that meet the host: folders, file versions and dates, writing
// a file, starting a process.
#include "platform/Errors.h"
#include "platform/PeVersion.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"

#include <QDateTime>
#include <QLocale>

namespace {

// ForceFolder: returns false and leaves Path untouched when it is empty or the folder can neither
// be found nor created. A relative path is resolved against the current directory, so with
// "C:\work" current, "out\" becomes "C:\work\out\" and "out" becomes "C:\work\out". Path is
// overwritten only on success.
constexpr std::size_t MaxPath = 260;

} // namespace

bool ForceFolder(std::string& Path)
{
    if (Path.empty())
        return false;
    // A leading backslash (including a "\\server" form) or a colon in the second place counts as
    // absolute; everything else is joined to the current directory.
    const bool Absolute = Path[0] == '\\' || (Path.size() >= 2 && Path[1] == ':');
    // A relative path is written back in full; it ends in a backslash when it
    // was given one, as callers append file names to it.
    const bool Trailing = Path.back() == '\\';
    std::string Full =
        Absolute ? Path : AddBackslash(GetCurrentDir()) + StripTrailingBackslashes(Path);
    if (!Absolute && Trailing)
        Full = AddBackslash(Full);
    // "\folder" names a folder on the current directory's drive.
    const std::string Target = Full[0] == '\\' ? GetCurrentDir().substr(0, 2) + Full : Full;
    // The || short-circuits, so ForceDirectories runs only when the folder is missing.
    const bool Exists = DirectoryExists(Target) || ForceDirectories(Target);
    if (Exists)
        Path = Full;
    return Exists;
}

std::optional<std::tm> GetFileDate(const std::string& FileName)
{
    const std::optional<std::time_t> Written = GetFileLastWriteTime(FileName);
    if (!Written)
        return std::nullopt;
    // The stored seconds are turned into local wall-clock time before the fields are split out.
    const QDateTime Local = QDateTime::fromSecsSinceEpoch(*Written).toLocalTime();
    const QDate Date = Local.date();
    const QTime Time = Local.time();
    std::tm Tm{};
    Tm.tm_year = Date.year() - 1900;
    Tm.tm_mon = Date.month() - 1;
    Tm.tm_mday = Date.day();
    Tm.tm_hour = Time.hour();
    Tm.tm_min = Time.minute();
    Tm.tm_sec = Time.second();
    // Qt numbers weekdays 1 for Monday to 7 for Sunday; % 7 turns Sunday into 0, as tm_wday
    // expects.
    Tm.tm_wday = Date.dayOfWeek() % 7;
    Tm.tm_yday = Date.dayOfYear() - 1;
    Tm.tm_isdst = Local.isDaylightTime() ? 1 : 0;
    return Tm;
}

// Prefers the PE fixed version, if the file has a host path and that version can be read.
// Otherwise it gives "date: " plus the local short date of the last write, or "" when even that
// time is unknown.
std::string GetFileVersionString(const std::string& FileName)
{
    const std::string Host = HostPath(FileName);
    if (!Host.empty()) {
        if (const auto Info = ReadPeFixedFileInfo(Host))
            return FileVersionText(Info->dwFileVersionMS, Info->dwFileVersionLS);
    }
    const std::optional<std::tm> Written = GetFileDate(FileName);
    if (!Written)
        return "";
    const QDate Date(Written->tm_year + 1900, Written->tm_mon + 1, Written->tm_mday);
    return "date: " + Utf8ToAnsi(QLocale().toString(Date, QLocale::ShortFormat).toStdString());
}

std::string GetAppVersionString()
{
    const TAppVersion V = AppVersion();
    return FileVersionText(std::uint32_t{V.Major} << 16 | V.Minor,
                           std::uint32_t{V.Release} << 16 | V.Build);
}

std::string GetSpecialFolder(int Csidl)
{
    // Only the common documents folder is supported; any other CSIDL gives "".
    if (Csidl != CSIDL_COMMON_DOCUMENTS)
        return "";
    std::string Path = GetCommonDocumentsPath();
    // Cuts at the first NUL; when there is none, npos keeps the whole string.
    Path = Path.substr(0, Path.find('\0'));
    return Path.size() < MaxPath ? Path : std::string(); // the buffer holds MAX_PATH with its NUL
}

std::string GetCommonDocumentsFolder()
{
    return AnsiLowerCase(AddBackslash(GetSpecialFolder(CSIDL_COMMON_DOCUMENTS)));
}

// Empty Content means delete the file. A failed delete still counts as saved if the file no longer
// exists.
TSaveOutcome SaveString(const std::string& FileName, const std::string& Content)
{
    if (Content.empty()) {
        // A missing file is no error: it is gone either way.
        if (DeleteFileA(FileName) || !FileExists(FileName))
            return {};
        return {false, ERROR_ACCESS_DENIED};
    }
    const TWriteOutcome Outcome = ReplaceFileContent(FileName, Content);
    if (Outcome.Result == TWriteOutcome::Written)
        return {};
    return {false, Outcome.ErrorCode};
}

std::string TSaveOutcome::Describe(const std::string& FileName) const
{
    if (Saved)
        return "";
    std::string Reason = SysErrorMessage(ErrorCode);
    // Trailing line breaks, spaces and dots are dropped, so "Access is denied.\r\n" reads "name:
    // Access is denied".
    while (!Reason.empty() && (Reason.back() == '\n' || Reason.back() == '\r' ||
                               Reason.back() == ' ' || Reason.back() == '.'))
        Reason.pop_back();
    return FileName + ": " + Reason;
}

std::uint32_t RunAndWait(const std::string& CommandLine, std::uint32_t ShowCmd)
{
    // ShowCmd must fit in 16 bits; a larger value throws before any process starts.
    if (ShowCmd > 0xFFFF)
        throw ERangeError();
    return CreateProcessAndWait(CommandLine, static_cast<std::uint16_t>(ShowCmd));
}
