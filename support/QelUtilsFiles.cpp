// The routines that meet the host: folders, file versions and dates, writing
// a file, starting a process.
#include "platform/Errors.h"
#include "platform/PeVersion.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"

#include <QDateTime>
#include <QLocale>

namespace {

constexpr std::size_t MaxPath = 260;

} // namespace

bool ForceFolder(std::string& Path)
{
    if (Path.empty())
        return false;
    const bool absolute = Path[0] == '\\' || (Path.size() >= 2 && Path[1] == ':');
    // A relative path is written back in full; it ends in a backslash when it
    // was given one, as callers append file names to it.
    const bool trailing = Path.back() == '\\';
    std::string full =
        absolute ? Path : AddBackslash(GetCurrentDir()) + StripTrailingBackslashes(Path);
    if (!absolute && trailing)
        full = AddBackslash(full);
    // "\folder" names a folder on the current directory's drive.
    const std::string target = full[0] == '\\' ? GetCurrentDir().substr(0, 2) + full : full;
    const bool exists = DirectoryExists(target) || ForceDirectories(target);
    if (exists)
        Path = full;
    return exists;
}

std::optional<std::tm> GetFileDate(const std::string& FileName)
{
    const std::optional<std::time_t> written = GetFileLastWriteTime(FileName);
    if (!written)
        return std::nullopt;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(*written).toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    std::tm tm{};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_wday = date.dayOfWeek() % 7;
    tm.tm_yday = date.dayOfYear() - 1;
    tm.tm_isdst = local.isDaylightTime() ? 1 : 0;
    return tm;
}

std::string GetFileVersionString(const std::string& FileName)
{
    const std::string host = HostPath(FileName);
    if (!host.empty()) {
        if (const auto info = ReadPeFixedFileInfo(host))
            return FileVersionText(info->dwFileVersionMS, info->dwFileVersionLS);
    }
    const std::optional<std::tm> written = GetFileDate(FileName);
    if (!written)
        return "";
    const QDate date(written->tm_year + 1900, written->tm_mon + 1, written->tm_mday);
    return "date: " + Utf8ToAnsi(QLocale().toString(date, QLocale::ShortFormat).toStdString());
}

std::string GetAppVersionString()
{
    const TAppVersion v = AppVersion();
    return FileVersionText(std::uint32_t{v.Major} << 16 | v.Minor,
                           std::uint32_t{v.Release} << 16 | v.Build);
}

std::string GetSpecialFolder(int Csidl)
{
    if (Csidl != CSIDL_COMMON_DOCUMENTS)
        return "";
    std::string path = GetCommonDocumentsPath();
    path = path.substr(0, path.find('\0'));
    return path.size() < MaxPath ? path : std::string(); // the buffer holds MAX_PATH with its NUL
}

std::string GetCommonDocumentsFolder()
{
    return AnsiLowerCase(AddBackslash(GetSpecialFolder(CSIDL_COMMON_DOCUMENTS)));
}

TSaveOutcome SaveString(const std::string& FileName, const std::string& Content)
{
    if (Content.empty()) {
        // A missing file is no error: it is gone either way.
        if (DeleteFileA(FileName) || !FileExists(FileName))
            return {};
        return {false, ERROR_ACCESS_DENIED};
    }
    const TWriteOutcome outcome = ReplaceFileContent(FileName, Content);
    if (outcome.Result == TWriteOutcome::Written)
        return {};
    return {false, outcome.ErrorCode};
}

std::string TSaveOutcome::Describe(const std::string& FileName) const
{
    if (Saved)
        return "";
    std::string reason = SysErrorMessage(ErrorCode);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return FileName + ": " + reason;
}

std::uint32_t RunAndWait(const std::string& CommandLine, std::uint32_t ShowCmd)
{
    if (ShowCmd > 0xFFFF)
        throw ERangeError();
    return CreateProcessAndWait(CommandLine, static_cast<std::uint16_t>(ShowCmd));
}
