/*
 * Checks conversion between windows-1252 and UTF-8, the mapping from errno values to Windows error
 * codes and their texts, and the version that AppVersion reports. Converted bytes must come back
 * unchanged, while UTF-8 that is malformed or has no windows-1252 byte becomes question marks.
 * Every test is a table of inputs and expected outputs checked in a loop.
 */
#include "cvconfig.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(Text, Windows1252AndUtf8)
{
    const struct {
        std::string Ansi;
        std::string Utf8;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"caf\xe9 \xa0\xff", "caf\xc3\xa9 \xc2\xa0\xc3\xbf"},
        {"\x80 \x9f \x85", "\xe2\x82\xac \xc5\xb8 \xe2\x80\xa6"}, // euro, Y diaeresis, ellipsis
        {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"}, // undefined: C1
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // Each pair is checked in both directions, so undefined bytes and an embedded NUL must also
    // survive the trip back.
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToUtf8(c.Ansi), c.Utf8);
        EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi);
    }
    // Every byte survives the round trip.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The string holds all 256 byte values, including NUL, so nothing may stop at a zero byte.
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(Text, UnmappableAndMalformedUtf8BecomeQuestionMarks)
{
    const struct {
        std::string Utf8;
        std::string Ansi;
    } cases[] = {
        {"\xd0\x96", "?"},           // Cyrillic
        {"\xf0\x9f\x98\x80!", "?!"}, // outside the BMP
        {"\xc2\x80", "?"},           // U+0080 has no byte in windows-1252
        {"\xc3", "?"},               // cut short
        {"\xc0\xaf", "??"},          // overlong
        {"\xed\xa0\x80", "???"},     // surrogate
        {"a\xff"
         "b",
         "a?b"},
    };
    // A sequence whose code point has no windows-1252 byte becomes one question mark. Overlong and
    // surrogate forms give one per byte, as the counts in the table show.
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi);
}

TEST(Errors, ErrnoMapsToWindowsCodesWithTheirTexts)
{
    const struct {
        int Errno;
        std::uint32_t Code;
        const char* Text;
    } cases[] = {
        {ENOENT, 2, "The system cannot find the file specified."},
        {ENOTDIR, 3, "The system cannot find the path specified."},
        {EACCES, 5, "Access is denied."},
        {EPERM, 5, "Access is denied."},
        {ENOMEM, 8, "Not enough memory resources are available to process this command."},
        {EROFS, 19, "The media is write protected."},
        {EINVAL, 87, "The parameter is incorrect."},
        {ENOSPC, 112, "There is not enough space on the disk."},
        {EEXIST, 183, "Cannot create a file when that file already exists."},
        {ENOEXEC, 193, "The file is not a valid Win32 application."},
        {EIO, 1117, "The request could not be performed because of an I/O device error."},
        {EPROTO, 31, "A device attached to the system is not functioning."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinErrorFromErrno(c.Errno), c.Code) << c.Errno;
        // EACCES and EPERM both map to 5, so one text serves more than one errno.
        EXPECT_EQ(SysErrorMessage(c.Code), c.Text) << c.Code;
    }
    EXPECT_EQ(SysErrorMessage(1223), "The operation was canceled by the user.");
    // A code with no known text answers "Unknown error." and does not fail.
    EXPECT_EQ(SysErrorMessage(99999), "Unknown error.");
}

TEST(Version, FromTheBuild)
{
    const TAppVersion v = AppVersion();
    // The four version parts joined with dots must equal CVSETUP_VERSION_TEXT from cvconfig.h.
    EXPECT_EQ(std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                  std::to_string(v.Release) + "." + std::to_string(v.Build),
              CVSETUP_VERSION_TEXT);
}
