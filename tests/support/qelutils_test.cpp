// The text routines of the utilities.
#include "platform/Errors.h"
#include "support/QelUtils.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <vector>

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

class ParseIntegerTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(ParseIntegerTest, ReadsTheFirstNumberLeniently)
{
    const std::pair<std::string, std::int32_t> rows[] = {
        {"200", 200},
        {"code 404", 404},
        {"-1,234", -1234},
        {"1,,2", 12},
        {",5", 5},
        {"12-3", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"--5", 0},
        {"-5", -5},
        {"HTTP/1.1 200 OK", 1},
        {"2147483647", 2147483647},
        {"2147483648", 0}, // the low 31 bits
        {"-2147483649", -1},
        {"4294967297", 1},
        {"9223372036854775807", 2147483647},
        {std::string("12\0"
                     "34",
                     5),
         12}, // the string form stops at a NUL
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(ParseInteger(text), expected) << text;
    EXPECT_EQ(ParseInteger(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(ParseInteger("x 77 y"), 77);
}

TEST_F(ParseIntegerTest, DigitRunTooLongFor64BitsOverflows)
{
    EXPECT_THROW(ParseInteger("9223372036854775808"), EIntOverflow);
    EXPECT_THROW(ParseInteger("-99,999,999,999,999,999,999"), EIntOverflow);
}

TEST_F(ParseIntegerTest, ThousandsSeparatorComesFromTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ParseInteger("1.234"), 1234);
    EXPECT_EQ(ParseInteger("1,234"), 1);

    // A separator with a windows-1252 byte of its own is used as that byte.
    const QLocale swiss(QLocale::German, QLocale::Switzerland);
    if (swiss.groupSeparator() == QString(QChar(0x2019))) {
        QLocale::setDefault(swiss);
        EXPECT_EQ(ParseInteger("1\x92"
                               "234"),
                  1234);
    }
    // One that has none falls back to ",".
    const QLocale french(QLocale::French, QLocale::France);
    if (french.groupSeparator() == QString(QChar(0x202F))) {
        QLocale::setDefault(french);
        EXPECT_EQ(ParseInteger("1,234"), 1234);
    }
}

TEST(AddBackslash, EndsInExactlyOneBackslash)
{
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},     {"C:\\a", "C:\\a\\"}, {"C:\\a\\\\\\", "C:\\a\\"}, {"\\\\", "\\"},
        {"\\", "\\"}, {"a", "a\\"},         {"C:\\", "C:\\"},
    };
    for (const auto& [path, expected] : rows)
        EXPECT_EQ(AddBackslash(path), expected) << path;
    EXPECT_EQ(StripTrailingBackslashes("sub\\dir\\\\"), "sub\\dir");
    EXPECT_EQ(StripTrailingBackslashes("\\\\"), "");
}

TEST(SafeObjectName, LowersAndReplacesBlanksColonsAndBackslashes)
{
    EXPECT_EQ(SafeObjectName("C:\\Setup Files\\cvsetup.exe"), "c~_setup-files_cvsetup.exe");
    // Only ASCII letters are lowered; every other byte stays.
    EXPECT_EQ(SafeObjectName("\xC4Z/\t"), "\xC4z/\t");
    EXPECT_EQ(AnsiLowerCase("AZaz@[\xC9"), "azaz@[\xC9");
}
