// Decoding the catalog file: header checks, size field, inflate and the
// failures that give empty text or raise.
#include "CatalogFiles.h"
#include "installer/Installer.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Passed as the site to every decode. The empty-download reason quotes it whole, while the
// decompression reasons name only its host, without the scheme and the trailing slash.
const std::string Site = "https://downloads.corvantis.example/";
// 200000 letters plus CRLF. This is far more than the size field of 5 that its rows declare, so
// inflating it overruns the expected length.
const std::string LongText = std::string(200000, 'v') + "\r\n";

// The four ways a decode can end: text returned with an empty reason, empty text returned with a
// reason, an ERangeError thrown, or an EZDecompressionError thrown.
enum class TOutcome { Text, Rejected, RangeError, ZlibError };

// One table row. Data is the raw downloaded bytes and goes to the decoder unchanged.
struct TDecodeCase {
    const char* Name;
    std::string Data;
    TOutcome Outcome;
    std::string Expected; // the text, the reason or the exception's message
};

// Lets gtest print a failing parameter by its name alone, instead of dumping Data, which can run
// to hundreds of kilobytes.
void PrintTo(const TDecodeCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Takes the file by value and flips bits 0x55 of its last byte. The file ends with the zlib
// stream, so that byte is part of the Adler-32 trailer: inflate gets through all the data and only
// then reports the mismatch. A nonzero mask always changes the byte, so the checksum can never
// match by chance.
std::string WithBadChecksum(std::string File)
{
    File.back() = static_cast<char>(File.back() ^ 0x55);
    return File;
}

std::vector<TDecodeCase> DecodeCases()
{
    // The rows are built at run time because their bodies come from ZlibOf. This body holds
    // SampleCatalog, whose exact size goes into the size field of the rows meant to pass.
    const std::string Body = ZlibOf(SampleCatalog);
    const auto Length = static_cast<std::uint32_t>(SampleCatalog.size());
    // The size field is eight hex characters after the four-byte magic. Adding 32 turns ASCII 'A'
    // to 'F' into 'a' to 'f' and leaves digits alone, so the row checks that the field is read
    // whatever the case of its letters.
    std::string LowerHex = SizeFieldFor(Length);
    for (char& Ch : LowerHex)
        Ch = static_cast<char>(Ch >= 'A' && Ch <= 'F' ? Ch + 32 : Ch);
    // Size field 0 is rejected as uncompressed whether the body is zlib or not. A length that
    // disagrees with the inflated text, too large or too small, is rejected with a reason.
    // 0x7FFFFFFF is only rejected, while 0x80000000 and 0xFFFFFFFF raise, so the boundary lies
    // just past the largest signed 32-bit value. Streams zlib refuses raise with zlib's own
    // message, and a body cut short or absent gives "buffer error".
    return {
        {"ValidFile", CatalogFileOf(SampleCatalog), TOutcome::Text, SampleCatalog},
        {"LowerCaseSizeField", "#CVV" + LowerHex + Body, TOutcome::Text, SampleCatalog},
        {"EmptyTextInValidFile", CatalogFileOf(""), TOutcome::Text, ""},
        {"EmptyDownload", "", TOutcome::Rejected, "No file: " + Site + "."},
        {"ShorterThanHeader", "#CVV6D2B4F", TOutcome::Rejected, "Data is not in correct format"},
        {"WrongMagic", "#CVW" + SizeFieldFor(Length) + Body, TOutcome::Rejected,
         "Data is not in correct format"},
        {"PlainTextAnswer", "<html><body>Catalog moved</body></html>\r\n", TOutcome::Rejected,
         "Data is not in correct format"},
        {"SizeFieldZeroIsUncompressed", "#CVV00000000" + SampleCatalog, TOutcome::Rejected,
         "Cvvers.LoadFile: Data not compressed"},
        {"SizeFieldZeroWithZlibBody", "#CVV00000000" + Body, TOutcome::Rejected,
         "Cvvers.LoadFile: Data not compressed"},
        {"LengthMismatch", "#CVV" + SizeFieldFor(Length + 1) + Body, TOutcome::Rejected,
         "Error decompressing file downloads.corvantis.example."},
        // "6D2B4" is read, the "G" stops the scan: a far smaller value.
        {"NonHexDigitShortensSizeField", "#CVV6D2B4G19" + Body, TOutcome::Rejected,
         "Error decompressing file downloads.corvantis.example."},
        {"TextLongerThanExpected", "#CVV" + SizeFieldFor(5) + ZlibOf(LongText), TOutcome::Rejected,
         "Error decompressing file downloads.corvantis.example."},
        // A forged length far beyond what the body holds.
        {"ForgedHugeLength", "#CVV" + SizeFieldFor(0x7FFFFFFF) + Body, TOutcome::Rejected,
         "Error decompressing file downloads.corvantis.example."},
        {"LengthOf2To31", "#CVV" + SizeFieldFor(0x80000000) + Body, TOutcome::RangeError,
         "Range check error"},
        {"LengthOf2To32Less1", "#CVV" + SizeFieldFor(0xFFFFFFFF) + Body, TOutcome::RangeError,
         "Range check error"},
        {"BodyNotZlib", "#CVV" + SizeFieldFor(Length) + SampleCatalog, TOutcome::ZlibError,
         "incorrect header check"},
        {"HeaderOnly", "#CVV" + SizeFieldFor(Length), TOutcome::ZlibError, "buffer error"},
        {"TruncatedBody", "#CVV" + SizeFieldFor(Length) + Body.substr(0, Body.size() / 2),
         TOutcome::ZlibError, "buffer error"},
        {"BadChecksum", WithBadChecksum(CatalogFileOf(SampleCatalog)), TOutcome::ZlibError,
         "incorrect data check"},
        // The stream is checked to its end even when the text is already too long.
        {"BadChecksumPastExpectedLength",
         WithBadChecksum("#CVV" + SizeFieldFor(5) + ZlibOf(LongText)), TOutcome::ZlibError,
         "incorrect data check"},
    };
}

class DecodeCatalogTable : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodeCatalogTable, AnswersTextRejectsOrRaises)
{
    const TDecodeCase& Case = GetParam();
    // Reason starts out nonempty, so the Text rows prove the decoder clears it on success.
    std::string Reason = "stale";
    switch (Case.Outcome) {
    case TOutcome::Text:
        EXPECT_EQ(DecodeCatalogFile(Case.Data, Site, Reason), Case.Expected);
        EXPECT_EQ(Reason, "");
        break;
    case TOutcome::Rejected:
        EXPECT_EQ(DecodeCatalogFile(Case.Data, Site, Reason), "");
        EXPECT_EQ(Reason, Case.Expected);
        break;
    // The raising rows check only the exception's type and message, never Reason or a return
    // value.
    case TOutcome::RangeError:
        try {
            DecodeCatalogFile(Case.Data, Site, Reason);
            // Reached only when nothing is thrown. An exception of another type escapes the catch
            // and fails the test as uncaught.
            ADD_FAILURE() << "no ERangeError";
        } catch (const ERangeError& Error) {
            EXPECT_EQ(Error.Message(), Case.Expected);
        }
        break;
    case TOutcome::ZlibError:
        try {
            DecodeCatalogFile(Case.Data, Site, Reason);
            ADD_FAILURE() << "no EZDecompressionError";
        } catch (const EZDecompressionError& Error) {
            EXPECT_EQ(Error.Message(), Case.Expected);
        }
        break;
    }
}

// Each row's Name becomes its test's name, so names must stay unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Catalog, DecodeCatalogTable, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A line shaped like a catalog entry, but sent without the file header, decodes to empty text.
// Parsing that empty text leaves every entry default, so such an answer yields no versions.
TEST(DecodeCatalog, PlainTextAnswerGivesEmptyVersions)
{
    std::string Reason;
    TCatalogEntries Products;
    ParseCatalogText(DecodeCatalogFile("nova=X,2.0.3.94,Y,Z\r\n", Site, Reason), Products);
    EXPECT_EQ(Products, TCatalogEntries{});
}

} // namespace
