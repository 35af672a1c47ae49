/*
 * Tests tQelZipFile on the embedded tips archive, on hand-built damaged archives and on archives
 * opened by file name. The global operator new is replaced so that, while TrackAllocations is on,
 * it records the largest single request, letting a case cap the memory a forged header can ask
 * for. Each damaged case puts its bytes in a QBuffer, opens and extracts member 0 with tracking
 * on, then checks the outcome, the error text, the allocation cap, and that the buffer is still
 * open and unchanged. Extract turns ExtractFile's exception into a message, and Text builds
 * repeatable content to compare against.
 */
#include "fixtures/FakePrefix.h"
#include "platform/Errors.h"
#include "resources/ZipBuilder.h"
#include "support/QelZip.h"
#include "support/Resources.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <new>

// The largest single allocation while tracking is on: a forged size or count
// must not make the reader ask for a huge block.
namespace {
std::atomic<bool> TrackAllocations{false};
std::atomic<std::size_t> LargestAllocation{0};
} // namespace

// The compare-exchange loop raises LargestAllocation only while Size is larger than the value
// seen. On failure, compare_exchange_weak reloads Seen, so the loop ends once Size is stored or a
// larger value is already there.
void* operator new(std::size_t Size)
{
    if (TrackAllocations.load(std::memory_order_relaxed)) {
        std::size_t Seen = LargestAllocation.load(std::memory_order_relaxed);
        while (Size > Seen && !LargestAllocation.compare_exchange_weak(Seen, Size)) {
        }
    }
    // malloc(0) may return null, so at least one byte is requested to keep a zero-size new from
    // throwing.
    if (void* Block = std::malloc(Size != 0 ? Size : 1))
        return Block;
    throw std::bad_alloc();
}

// Both deletes free with std::free to pair with the malloc above.
void operator delete(void* Block) noexcept
{
    std::free(Block);
}

void operator delete(void* Block, std::size_t) noexcept
{
    std::free(Block);
}

namespace {

// The fourteen pages, in the order the archive holds them and as they lie under resources/tips.
const char* const TipNames[] = {"tip0001.htm", "tip0002.htm",    "tip0003.htm", "tip0004.htm",
                                "tip0005.htm", "tip0006.htm",    "tip0007.htm", "tip0008.htm",
                                "tip0009.htm", "tip0010.htm",    "tip0011.htm", "tip0012.htm",
                                "tip0013.htm", "welcomepage.htm"};

std::string ReadHostFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    // The whole file is read as binary, and a file that cannot be opened gives an empty string.
    return std::string{std::istreambuf_iterator<char>(In), {}};
}

void WriteHostFile(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
}

// A linear congruential step picks each word, so the same Length and Seed always give the same
// text. The result is cut to exactly Length bytes, which may split a word or a CR LF pair.
std::string Text(std::size_t Length, unsigned Seed)
{
    std::string Out;
    static const char* const Words[] = {"chronicle ", "result ", "set ", "orbit ",  "nova ",
                                        "zenith ",    "menu ",   "tip ", "draw\r\n"};
    while (Out.size() < Length) {
        Seed = Seed * 1103515245u + 12345u;
        Out += Words[(Seed >> 16) % 9];
    }
    Out.resize(Length);
    return Out;
}

// What ExtractFile did: the content, or the message it raised.
struct TExtracted {
    std::string Content;
    std::string Error;
};

// If ExtractFile throws, the content must still be empty, so no partial output reaches the caller.
TExtracted Extract(tQelZipFile& Zip, int Index)
{
    TExtracted Result;
    try {
        Zip.ExtractFile(Index, Result.Content);
    } catch (const Exception& E) {
        Result.Error = E.Message();
        EXPECT_EQ(Result.Content, "");
    }
    return Result;
}

std::vector<TZipMember> TwoMembers()
{
    // Member 0 holds Text(3000, 1), which the successful damaged cases compare against.
    return {{"tip0001.htm", Text(3000, 1)}, {"b.txt", Text(700, 2)}};
}

} // namespace

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(Crc32(""), 0u);
    // CRC-32 of empty input is 0.
    EXPECT_EQ(Crc32("abc"), 0x352441C2u);
}

TEST(TipsArchive, HoldsTheFourteenPagesInOrder)
{
    // The resource is found both as "rctips" and as "RCTIPS".
    const std::unique_ptr<QIODevice> Stream = OpenRCData("rctips");
    const std::string Bytes = ReadRCData("RCTIPS");
    // The end record is the last 22 bytes: no archive comment.
    ASSERT_GT(Bytes.size(), 22u);
    // The end record signature opens the last 22 bytes, and the comment-length field in its last
    // two bytes is zero.
    EXPECT_EQ(Bytes.substr(Bytes.size() - 22, 4), "PK\x05\x06");
    EXPECT_EQ(Bytes.substr(Bytes.size() - 2), std::string(2, '\0'));

    // The window keeps the stream and reads it again from wherever it was left.
    for (int Round = 0; Round < 2; ++Round) {
        tQelZipFile Zip;
        ASSERT_TRUE(Zip.Open(Stream.get(), "dummy", 0));
        ASSERT_EQ(Zip.Count(), 14);
        for (int I = 0; I < Zip.Count(); ++I) {
            const TFileIndexEntry Entry = Zip.GetEntry(I);
            SCOPED_TRACE(Entry.FileName);
            EXPECT_EQ(Entry.FileName, TipNames[I]);
            EXPECT_EQ(Entry.Method, 8);
            EXPECT_EQ(Entry.VersionNeeded, 20);
            EXPECT_EQ(Entry.Flags, 0);
            EXPECT_EQ(Entry.ExtraField, "");
            EXPECT_EQ(Entry.Comment, "");
            const TExtracted Out = Extract(Zip, I);
            EXPECT_EQ(Out.Error, "");
            EXPECT_EQ(Out.Content, ReadHostFile(std::string(CV_TEST_SOURCE_DIR "/resources/tips/") +
                                                TipNames[I]));
        }
        // The stream is left at its end, so the second round shows that Open positions the stream
        // itself.
        Stream->seek(Stream->size());
    }
}

TEST(TipsArchive, UnzipAgreesAndEveryBuildMakesTheSameBytes)
{
    QTemporaryDir Dir;
    const std::string Bytes = ReadRCData("rctips");
    const std::string Archive = Dir.filePath("rctips.zip").toStdString();
    WriteHostFile(Archive, Bytes);

    QProcess Unzip;
    Unzip.start("unzip", {"-t", QString::fromStdString(Archive)});
    ASSERT_TRUE(Unzip.waitForFinished(60000));
    EXPECT_EQ(Unzip.exitCode(), 0) << Unzip.readAll().toStdString();

    // Packing the pages again gives the embedded archive byte for byte.
    QStringList Args{Dir.filePath("again.zip")};
    for (const char* Name : TipNames)
        Args << QString(CV_TEST_SOURCE_DIR "/resources/tips/") + Name;
    // cv_mkzip must be deterministic, so rebuilding from the same pages reproduces the embedded
    // bytes exactly.
    ASSERT_EQ(QProcess::execute(CV_TEST_BINARY_DIR "/resources/cv_mkzip", Args), 0);
    EXPECT_EQ(ReadHostFile(Dir.filePath("again.zip").toStdString()), Bytes);
}

TEST(QelZip, DamagedArchives)
{
    using TMake = std::function<TZipArchive()>;
    const std::string CutShort = "Decompression Bytes Read does not match header";
    const std::string BadCrc = "Decompressed CRC does not match.";
    // Any stands for any non-empty error message.
    const std::string Any = "*";
    const struct {
        const char* Name;
        TMake Make;
        bool Opens;
        std::string Error; // of ExtractFile(0); empty: the member comes out whole
        // By default, no single allocation during Open and Extract may exceed 1 MiB.
        std::size_t MaxAllocation = 1 << 20;
    } Cases[] = {
        {"well formed", [] { return BuildZip(TwoMembers()); }, true, ""},
        {"no end record",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Bytes.resize(Z.EndRecord);
             return Z;
         },
         false, ""},
        {"bad end signature",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put32(Z.EndRecord, 0x06064B50);
             return Z;
         },
         false, ""},
        {"directory offset at the end",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put32(Z.EndRecord + 16, static_cast<std::uint32_t>(Z.Bytes.size()));
             return Z;
         },
         false, ""},
        {"directory offset past the end",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put32(Z.EndRecord + 16, 0xFFFFFFF0);
             return Z;
         },
         false, ""},
        {"directory not followed by the end record",
         [] {
             return BuildZip(TwoMembers(), {"", false, std::string(8, 'x')});
         },
         false, ""},
        {"ZIP64 records between",
         [] {
             return BuildZip(TwoMembers(), {"", true, ""});
         },
         false, ""},
        {"comment puts the end record before two thirds",
         [] {
             // A comment twice the size of the whole archive pushes the end record before the last
             // third of the stream, where it is not accepted.
             const std::size_t Plain = BuildZip(TwoMembers()).Bytes.size();
             return BuildZip(TwoMembers(), {std::string(2 * Plain, 'c'), false, ""});
         },
         false, ""},
        {"comment leaves the end record in the last third",
         [] {
             return BuildZip(TwoMembers(), {std::string(400, 'c'), false, ""});
         },
         true, ""},
        {"more records than the count",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put16(Z.EndRecord + 8, 1);
             return Z;
         },
         false, ""},
        {"member cut short",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put32(Z.LocalHeaders[0] + 18, 100);
             return Z;
         },
         true, CutShort},
        {"one data byte changed",
         [] {
             TZipArchive Z = BuildZip({{"a.htm", Text(3000, 1), 8, 0}});
             Z.Bytes[Z.DataOffsets[0] + 100] ^= 1;
             return Z;
         },
         true, BadCrc},
        {"data inflate rejects",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Bytes[Z.DataOffsets[0]] = static_cast<char>(0xFF); // block type 3
             return Z;
         },
         true, "Error"},
        {"stored member",
         [] {
             return BuildZip({{"a.htm", Text(3000, 1), 0}});
         },
         true, Any},
        {"empty deflate member",
         [] {
             return BuildZip({{"empty.htm", ""}});
         },
         true, ""},
        {"member with a data descriptor",
         [] {
             return BuildZip({{"a.htm", Text(3000, 1), 8, 6, true}});
         },
         true, ""},
        {"local header past the end",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put32(Z.Records[0] + 42, 0x7FFFFFF0);
             return Z;
         },
         true, CutShort},
        {"forged huge uncompressed size",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put32(Z.LocalHeaders[0] + 22, 0xFFFFFFF0);
             return Z;
         },
         true, CutShort},
        {"forged huge compressed size",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put32(Z.LocalHeaders[0] + 18, 0xFFFFFFF0);
             // A forged compressed size still extracts the member whole, and the allocation cap
             // still holds.
             return Z;
         },
         true, ""},
        {"forged huge count",
         [] {
             TZipArchive Z = BuildZip(TwoMembers());
             Z.Put16(Z.EndRecord + 8, 0xFFFF);
             return Z;
         },
         true, "", 64 * 1024},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TZipArchive Zip = Case.Make();
        QByteArray Bytes(Zip.Bytes.data(), static_cast<qsizetype>(Zip.Bytes.size()));
        QBuffer Buffer(&Bytes);
        Buffer.open(QIODevice::ReadWrite);
        tQelZipFile Reader;
        // Tracking covers only Open and Extract, so building the archive and the buffer does not
        // count.
        LargestAllocation = 0;
        TrackAllocations = true;
        const bool Opened = Reader.Open(&Buffer, "dummy", 0);
        TExtracted Out;
        if (Opened)
            Out = Extract(Reader, 0);
        TrackAllocations = false;
        // The cap is checked before the ASSERT below, so it is tested even when the open result is
        // wrong.
        EXPECT_LE(LargestAllocation.load(), Case.MaxAllocation);

        ASSERT_EQ(Opened, Case.Opens);
        if (!Opened) {
            EXPECT_EQ(Out.Error, "");
            // After a failed Open, ExtractFile reports that no archive is open.
            EXPECT_EQ(Extract(Reader, 0).Error, "ExtractFile: ZipFile Not Open");
        } else {
            // No member beyond what the directory holds.
            EXPECT_LE(Reader.Count(), 2);
            if (Case.Error == Any)
                EXPECT_NE(Out.Error, "");
            else
                EXPECT_EQ(Out.Error, Case.Error);
            if (Case.Error.empty()) {
                const std::string Name = Reader.GetEntry(0).FileName;
                EXPECT_EQ(Out.Content, Name == "empty.htm" ? "" : Text(3000, 1));
            }
        }
        // A failure leaves the caller's stream as it was.
        EXPECT_TRUE(Buffer.isOpen());
        // The buffer was opened for ReadWrite, so equal bytes show the reader wrote nothing to it.
        EXPECT_EQ(Bytes, QByteArray(Zip.Bytes.data(), static_cast<qsizetype>(Zip.Bytes.size())));
    }
}

TEST(QelZip, IndexesAndLifecycle)
{
    tQelZipFile Zip;
    EXPECT_EQ(Zip.Count(), 0);
    // A reader that has not been opened has no entries, and extraction reports it is not open.
    EXPECT_EQ(Extract(Zip, 0).Error, "ExtractFile: ZipFile Not Open");

    TZipArchive Archive = BuildZip({{"dir/../evil.htm", "x"}, {"C:\\b.txt", Text(500, 3)}});
    QByteArray Bytes(Archive.Bytes.data(), static_cast<qsizetype>(Archive.Bytes.size()));
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(Zip.Open(&Buffer, "dummy", 0));
    EXPECT_EQ(Zip.Count(), 2);
    // Names come back exactly as stored; refusing paths is the writer's job.
    EXPECT_EQ(Zip.GetEntry(0).FileName, "dir/../evil.htm");
    EXPECT_EQ(Zip.GetEntry(1).FileName, "C:\\b.txt");
    // LocalHeaderOffset matches where the builder placed member 1's local header.
    EXPECT_EQ(Zip.GetEntry(1).LocalHeaderOffset, Archive.LocalHeaders[1]);
    EXPECT_EQ(Extract(Zip, 2).Error, "ExtractFile: Index out of bounds");
    EXPECT_EQ(Extract(Zip, -1).Error, "ExtractFile: Index out of bounds");
    // A bad index makes ExtractFile raise the out-of-bounds message, while GetEntry throws
    // ERangeError.
    EXPECT_THROW(Zip.GetEntry(2), ERangeError);
    EXPECT_EQ(Extract(Zip, 1).Content, Text(500, 3));

    // Close keeps the directory but not the stream, which stays the caller's.
    Zip.Close();
    EXPECT_TRUE(Buffer.isOpen());
    EXPECT_EQ(Zip.Count(), 2);
    EXPECT_EQ(Zip.GetEntry(0).FileName, "dir/../evil.htm");
    EXPECT_EQ(Extract(Zip, 1).Error, "ExtractFile: ZipFile Not Open");

    // An empty archive read by the same reader leaves nothing of the last one.
    // (Leading bytes keep its end record off position 0, which never counts.)
    TZipArchive Empty = BuildZip({});
    Empty.Bytes.insert(0, 50, 'x');
    // The end record now sits at 50, and its directory offset field at 50 + 16 points at 50, where
    // the empty directory begins.
    Empty.Put32(50 + 16, 50);
    QByteArray EmptyBytes(Empty.Bytes.data(), static_cast<qsizetype>(Empty.Bytes.size()));
    QBuffer EmptyBuffer(&EmptyBytes);
    EmptyBuffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(Zip.Open(&EmptyBuffer, "dummy", 0));
    EXPECT_EQ(Zip.Count(), 0);
    EXPECT_EQ(Extract(Zip, 0).Error, "ExtractFile: Index out of bounds");

    // A stream too short for any end record, and no stream at all.
    QByteArray Tiny("PK\x05\x06");
    QBuffer TinyBuffer(&Tiny);
    TinyBuffer.open(QIODevice::ReadOnly);
    EXPECT_FALSE(Zip.Open(&TinyBuffer, "dummy", 0));
    // Once Open has failed, ReadDirectory also fails, since no stream is held.
    EXPECT_FALSE(Zip.ReadDirectory());
}

// With a null stream, Open reads the file by name, either as a Windows path in any case or as a
// host path. A file that is not an archive makes Open return false, while a missing file throws
// EFOpenError.
TEST(QelZip, OpensFilesByName)
{
    TFakePrefix Prefix;
    const std::string Bytes = BuildZip(TwoMembers()).Bytes;
    Prefix.WriteFile("c:\\Corvantis\\Tips.zip", Bytes);
    const std::string NoArchive = Prefix.WriteFile("c:\\plain.txt", Text(5000, 4));

    for (const std::string& Name :
         {std::string("c:\\corvantis\\TIPS.ZIP"), Prefix.HostFile("c:\\Corvantis\\Tips.zip")}) {
        SCOPED_TRACE(Name);
        tQelZipFile Zip;
        ASSERT_TRUE(Zip.Open(nullptr, Name, 0));
        EXPECT_EQ(Zip.Count(), 2);
        EXPECT_EQ(Extract(Zip, 1).Content, Text(700, 2));
    }

    tQelZipFile Zip;
    EXPECT_FALSE(Zip.Open(nullptr, "c:\\plain.txt", 0));
    EXPECT_FALSE(Zip.Open(nullptr, NoArchive, 0));
    try {
        Zip.Open(nullptr, "c:\\corvantis\\missing.zip", 0);
        ADD_FAILURE() << "no EFOpenError";
    } catch (const EFOpenError& E) {
        // rfind from position 0 returning 0 checks that the message begins with the quoted name.
        EXPECT_EQ(E.Message().rfind("Cannot open file \"c:\\corvantis\\missing.zip\". ", 0), 0u)
            << E.Message();
    }
    // A failed or throwing Open leaves the reader closed.
    EXPECT_EQ(Extract(Zip, 0).Error, "ExtractFile: ZipFile Not Open");
}
