// The text routines of the utilities.
#include "platform/Errors.h"
#include "support/QelUtils.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <vector>

// Each call cuts the first token off the text and removes the delimiter after it. A leading
// delimiter yields an empty first token, while a trailing delimiter yields no empty last one. A
// delimiter may be several characters long, and an empty delimiter returns the whole text as one
// token.
TEST(SplitToken, WalksADelimitedList)
{
    struct TRow {
        std::string Text, Delimiter;
        std::vector<std::string> Tokens;
    };
    const TRow rows[] = {
        {"a;b;c", ";", {"a", "b", "c"}},
        {"x", ";", {"x"}},
        {";x", ";", {"", "x"}},
        {"a;", ";", {"a"}},
        {"c:\\a.exe;d:\\b c.exe;", ";", {"c:\\a.exe", "d:\\b c.exe"}},
        {"a<>b<c", "<>", {"a", "b<c"}},
        {"a;b", "", {"a;b"}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        // The token starts out as "stale" to prove every call overwrites it. On empty text the
        // token is cleared.
        std::string text = row.Text, token = "stale";
        std::vector<std::string> tokens;
        while (!text.empty()) {
            SplitToken(text, row.Delimiter, token);
            tokens.push_back(token);
        }
        EXPECT_EQ(tokens, row.Tokens);
    }
    std::string empty, token = "stale";
    SplitToken(empty, ";", token);
    EXPECT_EQ(token, "");
    EXPECT_EQ(empty, "");
}

// FindSubText returns the position counted from 1, and stores it in the out parameter as well. It
// gives 0 when nothing is found, when the sub-text or the text is empty, or when the sub-text is
// longer than the text.
TEST(FindSubText, AnswersAndStoresThePositionFromOne)
{
    struct TRow {
        std::string Sub, Text;
        int Expected;
    };
    const TRow rows[] = {
        {"b", "abcb", 2}, {"ab", "ab", 1}, {"x", "abc", 0},
        {"", "abc", 0},   {"a", "", 0},    {"abcd", "abc", 0},
    };
    for (const TRow& row : rows) {
        int position = -1;
        EXPECT_EQ(FindSubText(row.Sub, row.Text, position), row.Expected) << row.Sub;
        EXPECT_EQ(position, row.Expected) << row.Sub;
    }
}

// UrlFileName cuts the query at the first "?", then takes the last segment after "/". A single
// trailing slash is skipped, so "a/b/" gives "b", but "a//" gives "". With no slash, a leading
// "?x" stays whole.
TEST(UrlFileName, TakesTheLastSegmentBeforeTheQuery)
{
    const std::pair<std::string, std::string> rows[] = {
        {"/exes/cvvers.dat?webinstall", "cvvers.dat"},
        {"https://downloads.corvantis.example/exes/setup.exe", "setup.exe"},
        {"a/b/", "b"},
        {"a//", ""},
        {"/", ""},
        {"", ""},
        {"name", "name"},
        {"?x", "?x"},
        {"/?x", ""},
        {"a/b?c/d", "b"},
        {"a/b/?q", "b"},
    };
    for (const auto& [url, expected] : rows)
        EXPECT_EQ(UrlFileName(url), expected) << url;
}

TEST(TextAfterLast, CutsAfterTheLastCharacter)
{
    EXPECT_EQ(TextAfterLast("a/b", '/'), "b");
    EXPECT_EQ(TextAfterLast("x/a/b", '/'), "b");
    EXPECT_EQ(TextAfterLast("ab/", '/'), "");
    EXPECT_EQ(TextAfterLast("ab", '/'), "ab");
    EXPECT_EQ(TextAfterLast("", '/'), "");
}

// HexToCard reads at most Len digits, in either case. It stops at the first character that is not
// a hex digit, at a NUL, or on a null pointer, and a Len of zero or below gives 0. With
// "123456789" and Len 8, only the first eight digits count.
TEST(HexToCard, ReadsUpToLenDigitsAndStopsAtTheFirstOther)
{
    struct TRow {
        const char* Digits;
        int Len;
        std::uint32_t Expected;
    };
    const TRow rows[] = {
        {"1F", 2, 31},
        {"ffffffff", 8, 4294967295u},
        {"12G4", 4, 18},
        {"", 8, 0},
        {"123456789", 8, 0x12345678},
        {"1F", 1, 1},
        {"1\0"
         "2",
         8, 1}, // the NUL stops
        {"aBcD", 4, 0xABCD},
        {":@", 2, 0x39}, // between "9" and "A": 3 .. 9
        {"\xE9"
         "1",
         2, 0},
        {"7", 0, 0},
        {"7", -1, 0},
        {nullptr, 8, 0},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(HexToCard(row.Digits, row.Len), row.Expected)
            << (row.Digits ? row.Digits : "null") << " / " << row.Len;
}

// A length above 8 raises EAssertionFailed before the pointer is read, even a null one.
TEST(HexToCard, LengthAboveEightIsACallerError)
{
    for (const char* digits : {"123456789", static_cast<const char*>(nullptr)}) {
        try {
            HexToCard(digits, 9);
            ADD_FAILURE() << "no assertion";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), "HexToCard cannot use length greater than 8");
        }
    }
}

// AddBackslash leaves an empty path empty, and collapses any run of trailing backslashes to
// exactly one.
TEST(AddBackslash, EndsInExactlyOneBackslash)
{
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},     {"C:\\a", "C:\\a\\"}, {"C:\\a\\\\\\", "C:\\a\\"}, {"\\\\", "\\"},
        {"\\", "\\"}, {"a", "a\\"},         {"C:\\", "C:\\"},
    };
    for (const auto& [path, expected] : rows)
        EXPECT_EQ(AddBackslash(path), expected) << path;
    // StripTrailingBackslashes removes every trailing backslash, so a path made only of
    // backslashes becomes empty.
    EXPECT_EQ(StripTrailingBackslashes("sub\\dir\\\\"), "sub\\dir");
    EXPECT_EQ(StripTrailingBackslashes("\\\\"), "");
}

TEST(SafeObjectName, LowersAndReplacesBlanksColonsAndBackslashes)
{
    // Letters are lowered, a colon becomes "~", a blank "-" and a backslash "_".
    EXPECT_EQ(SafeObjectName("C:\\Setup Files\\cvsetup.exe"), "c~_setup-files_cvsetup.exe");
    // Only ASCII letters are lowered; every other byte stays.
    EXPECT_EQ(SafeObjectName("\xC4Z/\t"), "\xC4z/\t");
    EXPECT_EQ(AnsiLowerCase("AZaz@[\xC9"), "azaz@[\xC9");
}
