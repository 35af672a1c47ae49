// Reading the catalog text into the seven catalog entries.
#include "installer/Installer.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Expected maps a slot index to the entry the parser must put there. A slot missing from the map
// must come back as a default TCatalogEntry.
struct TParseCase {
    const char* Name;
    std::string Text;
    std::map<int, TCatalogEntry> Expected; // every other slot stays empty
};

void PrintTo(const TParseCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Builds an expected entry. Extra and Rest default to empty, matching a line that stops after the
// version.
TCatalogEntry E(const char* Key, const char* Version, const char* Extra = "", const char* Rest = "")
{
    TCatalogEntry Entry;
    Entry.Key = Key;
    Entry.Version = Version;
    Entry.Extra = Extra;
    Entry.Rest = Rest;
    return Entry;
}

// Any first line would do, since the parser skips the first line without reading it.
const std::string Head = "[versions]\r\n";

// The expected slots show each key's place: nova 0, orbit 1, qgen 2, cvhnet 3, zenith 4, cvhchron
// 5 and mqmenu 6. After '=' the first comma-separated value is dropped; then come Version, Extra
// and Rest, and Rest keeps every later comma and blank. Version is cut to 20 characters, Extra to
// 10 and Rest to 50. A '[' anywhere ends the reading, so in the bracket row the version stops at
// "2.0" and the orbit line is never read.
std::vector<TParseCase> ParseCases()
{
    // Lines are trimmed at both ends of ASCII blanks and control characters, but a byte above 0x7F
    // is kept in Rest. Empty or blank-only lines and unknown keys are passed over. A last line
    // without CRLF is still read. Text with no line feed is a single line, the skipped first one.
    // A blank before '=' makes the key match nothing. A later line for the same key, in any case,
    // replaces all four fields, leaving Extra and Rest empty when it gives none.
    return {
        {"FirstLineSkippedWhateverItHolds",
         "nova=1,9.9.9.9\r\norbit=X,1.0.0.1,Y,Z\r\n",
         {{1, E("orbit", "1.0.0.1", "Y", "Z")}}},
        {"NoLineFeedParsesNothing", "[versions]\rnova=X,2.0.3.94,Y,Z\r", {}},
        {"KeySkippedVersionExtraRest",
         Head + "nova=X,2.0.3.94,Y,Z\r\n",
         {{0, E("nova", "2.0.3.94", "Y", "Z")}}},
        {"RestKeepsItsCommas",
         Head + "qgen=X,4.1,Y,Z,W, V\r\n",
         {{2, E("qgen", "4.1", "Y", "Z,W, V")}}},
        {"KeyInCapitalsMatches", Head + "CvhChron=X,5.0.0.1\r\n", {{5, E("CvhChron", "5.0.0.1")}}},
        {"BlankBeforeEqualsMatchesNothing", Head + "nova =X,2.0.3.94,Y,Z\r\n", {}},
        {"OneValueGivesEmptyVersion", Head + "cvhnet=X\r\n", {{3, E("cvhnet", "")}}},
        {"BlankBeforeVersionStaysInVersion",
         Head + "nova=X, 2.0.3.94\r\n",
         {{0, E("nova", " 2.0.3.94")}}},
        {"LaterLineReplacesAllFourFields",
         Head + "nova=X,1.0.0.1,Y,Z\r\nNOVA=X,1.0.0.2\r\n",
         {{0, E("NOVA", "1.0.0.2")}}},
        {"BracketEndsTheSection",
         Head + "nova=X,2.0[.3.94,Y,Z\r\norbit=X,1.0.0.1\r\n",
         {{0, E("nova", "2.0")}}},
        {"FieldsCutToCapacity",
         Head + "zenith=X,123456789012345678901234,ABCDEFGHIJKL," + std::string(60, 'r') + "\r\n",
         {{4, E("zenith", "12345678901234567890", "ABCDEFGHIJ", std::string(50, 'r').c_str())}}},
        {"LastLineWithoutCrLf",
         Head + "orbit=X,1.0.0.1\r\nmqmenu=X,4.0.0.7,Y",
         {{1, E("orbit", "1.0.0.1")}, {6, E("mqmenu", "4.0.0.7", "Y")}}},
        {"LineTrimmedOfBlanksAndControls",
         Head + "\t nova=X,2.0.3.94,Y,Z \x01\r\n\r\n  \r\nunknown=X,1\r\n",
         {{0, E("nova", "2.0.3.94", "Y", "Z")}}},
        {"BytesAboveAsciiAreNotTrimmed",
         Head + "nova=X,1,Y,Z\xA0\r\n",
         {{0, E("nova", "1", "Y", "Z\xA0")}}},
    };
}

class ParseCatalogTable : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseCatalogTable, FillsEntries)
{
    const TParseCase& Case = GetParam();
    TCatalogEntries Products;
    // Entries of an earlier catalog must not survive a parse.
    Products.fill(E("stale", "0.0.0.0", "x", "y"));
    ParseCatalogText(Case.Text, Products);
    // Every one of the ProductCount slots is checked, so a stale entry left in a slot the text
    // never names fails as surely as a wrong one.
    for (int Slot = 0; Slot < ProductCount; ++Slot) {
        auto It = Case.Expected.find(Slot);
        TCatalogEntry Want = It == Case.Expected.end() ? TCatalogEntry{} : It->second;
        const TCatalogEntry& Got = Products[static_cast<std::size_t>(Slot)];
        // str() gives each field as a std::string, so fields are compared by content, and a
        // failure names its slot.
        EXPECT_EQ(Got.Key.str(), Want.Key.str()) << "slot " << Slot;
        EXPECT_EQ(Got.Version.str(), Want.Version.str()) << "slot " << Slot;
        EXPECT_EQ(Got.Extra.str(), Want.Extra.str()) << "slot " << Slot;
        EXPECT_EQ(Got.Rest.str(), Want.Rest.str()) << "slot " << Slot;
    }
}

INSTANTIATE_TEST_SUITE_P(Catalog, ParseCatalogTable, ::testing::ValuesIn(ParseCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Matching folds only ASCII letters and needs the exact length. An empty key, a prefix, a longer
// key and a five-byte key with an embedded NUL all give -1. A byte above 0x7F is never folded, so
// a key holding one cannot match.
TEST(FindProductSlot, MatchesKeysWithoutRegardToAsciiCase)
{
    // Each table row must be found at its own slot through its own key.
    for (const TProductInfo& Row : ProductTable)
        EXPECT_EQ(FindProductSlot(Row.Key), Row.Slot);
    EXPECT_EQ(FindProductSlot("ZeNiTh"), 4);
    EXPECT_EQ(FindProductSlot(""), -1);
    EXPECT_EQ(FindProductSlot("nov"), -1);
    EXPECT_EQ(FindProductSlot("novaa"), -1);
    EXPECT_EQ(FindProductSlot(std::string("nova\0", 5)), -1);
    EXPECT_EQ(FindProductSlot("n\xD6va"), -1); // only A to Z have a lower case
}

// The install plans: Chronicle Manager asks first, the menu is only updated
// where it is found, Zenith Classic gets its tips and its program files
// fixed and is the one setup that asks for administrator rights; the other
// products take their setup alone.
TEST(InstallPlans, EachRuleBelongsToItsProduct)
{
    // Confirm and OnlyWhereFound are const char*, and EXPECT_EQ on pointers compares addresses.
    // The plan must therefore point to the very ChronicleWarning or MenuNotFoundWarning object, or
    // be null; merely holding the same text is not enough.
    struct TRow {
        const char* Key;
        const char* Confirm;
        const char* OnlyWhereFound;
        bool TipsAndFix;
        bool Elevated;
    };
    const std::vector<TRow> Rows = {
        {"nova", nullptr, nullptr, false, false},
        {"orbit", nullptr, nullptr, false, false},
        {"qgen", nullptr, nullptr, false, false},
        {"cvhnet", nullptr, nullptr, false, false},
        {"zenith", nullptr, nullptr, true, true},
        {"cvhchron", ChronicleWarning, nullptr, false, false},
        {"mqmenu", nullptr, MenuNotFoundWarning, false, false},
    };
    // With seven distinct keys, each found at some slot, a row count equal to the table's size
    // means every product's plan is checked once.
    ASSERT_EQ(Rows.size(), ProductTable.size());
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Key);
        const int Slot = FindProductSlot(Row.Key);
        ASSERT_GE(Slot, 0);
        const TInstallPlan& Plan = ProductTable[static_cast<std::size_t>(Slot)].Plan;
        EXPECT_EQ(Plan.Confirm, Row.Confirm);
        EXPECT_EQ(Plan.OnlyWhereFound, Row.OnlyWhereFound);
        EXPECT_EQ(Plan.TipsAndFix, Row.TipsAndFix);
        EXPECT_EQ(Plan.Elevated, Row.Elevated);
    }
    // std::string::ends_with needs C++20. Only the warning's closing sentence, with its CRLF, is
    // pinned down.
    EXPECT_TRUE(
        std::string(ChronicleWarning).ends_with("Click YES to install anyway, or CANCEL.\r\n"));
}

} // namespace
