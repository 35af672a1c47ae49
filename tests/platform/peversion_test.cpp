/*
 * Tests that ReadPeFixedFileInfo and ReadPeMachine read the file version and the COFF Machine
 * field from PE images, given either as files or as memory buffers. Images come from PeBuilder
 * helpers or, when installed, from the mingw toolchain. python3-pefile, run through popen, serves
 * as a second reader whose answer must match. Other tests cut a built image at every length or
 * patch single header and resource fields, and require each damaged image to give no answer. Tests
 * whose tools are absent skip.
 */
#include "fixtures/PeBuilder.h"
#include "platform/PeVersion.h"

#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Splits each 32-bit word into its high and low 16 bits, so dwFileVersionMS 0x00020000 and
// dwFileVersionLS 0x0003005E give 2.0.3.94. "none" stands for no info, so one string comparison
// checks both outcomes.
std::string VersionText(const std::optional<TFixedFileInfo>& info)
{
    if (!info)
        return "none";
    return std::to_string(info->dwFileVersionMS >> 16) + "." +
           std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
           std::to_string(info->dwFileVersionLS >> 16) + "." +
           std::to_string(info->dwFileVersionLS & 0xFFFF);
}

std::string FromMemory(const std::string& bytes)
{
    return VersionText(ReadPeFixedFileInfo(bytes.data(), bytes.size()));
}

// Runs a command and answers its standard output, or nothing when it failed.
std::optional<std::string> RunCommand(const std::string& command)
{
    // Standard error is discarded, and the shell's exit status comes back through pclose.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string out;
    std::array<char, 256> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    // A nonzero status, such as that of a command that is not found, makes the result nothing even
    // when output was read.
    if (pclose(pipe) != 0)
        return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The file version as python3-pefile reads it: "a.b.c.d", or "none".
std::optional<std::string> PefileVersion(const std::string& path)
{
    // getattr with a None default makes a file without a version resource print "none" instead of
    // raising. Raising would make RunCommand answer nothing. The path reaches the script as
    // sys.argv[1].
    return RunCommand("/usr/bin/python3 -c '"
                      "import pefile, sys\n"
                      "pe = pefile.PE(sys.argv[1])\n"
                      "f = getattr(pe, \"VS_FIXEDFILEINFO\", None)\n"
                      "print(\"none\" if not f else \"%d.%d.%d.%d\" % (f[0].FileVersionMS >> 16, "
                      "f[0].FileVersionMS & 0xFFFF, f[0].FileVersionLS >> 16, f[0].FileVersionLS & "
                      "0xFFFF))' '" +
                      path + "'");
}

bool HavePefile()
{
    // The import exits nonzero when /usr/bin/python3 or its pefile module is missing, and
    // RunCommand turns that into nothing.
    return RunCommand("/usr/bin/python3 -c 'import pefile'").has_value();
}

// Each test gets a fresh temporary folder, which is removed when QTemporaryDir is destroyed; Path
// joins a name onto it.
class PeVersionFiles : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Path(const std::string& name) const
    {
        return Dir.path().toStdString() + "/" + name;
    }
};

} // namespace

TEST_F(PeVersionFiles, BuiltFilesAgreeWithPefile)
{
    if (!HavePefile())
        GTEST_SKIP() << "python3-pefile is not installed";
    struct TRow {
        std::uint16_t V[4];
        bool Plus;
        const char* Expected;
    };
    // Rows cover both formats, all zeros and 65535 in two components, so each 16-bit half must be
    // read without sign extension or carry into its neighbour.
    const TRow rows[] = {
        {{2, 0, 3, 94}, false, "2.0.3.94"},
        {{2, 0, 3, 94}, true, "2.0.3.94"},
        {{0, 0, 0, 0}, false, "0.0.0.0"},
        {{65535, 1, 65535, 2}, true, "65535.1.65535.2"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Expected);
        // Rows of one format reuse a file name, so each write replaces the previous image.
        const std::string file = Path(row.Plus ? "plus.exe" : "pe32.exe");
        WriteBytesToFile(file,
                         BuildPeWithVersion(row.V[0], row.V[1], row.V[2], row.V[3], row.Plus));
        EXPECT_EQ(VersionText(ReadPeFixedFileInfo(file)), row.Expected);
        // value_or maps a pefile failure to text that never equals an expected version, so the row
        // fails rather than passes.
        EXPECT_EQ(PefileVersion(file).value_or("pefile failed"), row.Expected);
    }
    for (bool plus : {false, true}) {
        const std::string file = Path("bare.exe");
        WriteBytesToFile(file, BuildPeWithoutResources(plus));
        EXPECT_EQ(VersionText(ReadPeFixedFileInfo(file)), "none");
        EXPECT_EQ(PefileVersion(file).value_or("pefile failed"), "none");
    }
}

TEST_F(PeVersionFiles, LinkedByMingwAgreesWithPefile)
{
    // command -v fails unless both tools are found, so one missing tool is enough to skip the
    // test.
    if (!HavePefile() || !RunCommand("command -v x86_64-w64-mingw32-windres x86_64-w64-mingw32-ld"))
        GTEST_SKIP() << "mingw binutils or python3-pefile missing";
    {
        // The inner braces close the stream so the script is flushed before windres reads it. The
        // expected version comes from the FILEVERSION numbers, not from the StringFileInfo text.
        std::ofstream rc(Path("v.rc"));
        rc << "1 VERSIONINFO\nFILEVERSION 3,14,159,26\nPRODUCTVERSION 1,0,0,0\nBEGIN\n"
              "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904b0\"\n    BEGIN\n"
              "      VALUE \"FileVersion\", \"3.14.159.26\"\n    END\n  END\n"
              "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n"
              "  END\nEND\n";
    }
    const std::string dir = Dir.path().toStdString();
    // windres turns the script into a COFF object, and ld links that object alone with entry
    // address 0, so the image holds little besides the version resource.
    ASSERT_TRUE(
        RunCommand("cd '" + dir +
                   "' && x86_64-w64-mingw32-windres --preprocessor=cpp v.rc -O coff -o v.o && "
                   "x86_64-w64-mingw32-ld -e 0 --subsystem windows -o tiny.exe v.o"));
    EXPECT_EQ(VersionText(ReadPeFixedFileInfo(Path("tiny.exe"))), "3.14.159.26");
    EXPECT_EQ(PefileVersion(Path("tiny.exe")).value_or("pefile failed"), "3.14.159.26");
}

TEST_F(PeVersionFiles, UnreadableFilesHaveNoVersion)
{
    EXPECT_FALSE(ReadPeFixedFileInfo(Path("missing.exe")));
    EXPECT_FALSE(ReadPeFixedFileInfo(Dir.path().toStdString())); // a folder
    WriteBytesToFile(Path("text.exe"), "MZ is not enough");
    EXPECT_FALSE(ReadPeFixedFileInfo(Path("text.exe")));
    // A null buffer with a nonzero length must be refused instead of read.
    EXPECT_FALSE(ReadPeFixedFileInfo(nullptr, 100));
}

TEST(PeVersion, EveryTruncationReturnsNormally)
{
    for (bool plus : {false, true}) {
        const TPeImage pe = BuildPe({plus, true, {7, 6, 5, 4}});
        // Everything up to the end of VS_FIXEDFILEINFO is needed, the padding is not.
        const std::size_t needed = pe.ResourceSection + TPeImage::VersionInfo + 92;
        for (std::size_t len = 0; len <= pe.Bytes.size(); ++len) {
            // Every prefix length from 0 to the full image is tried. ASSERT stops at the first
            // wrong answer, and the streamed length names it.
            const auto info = ReadPeFixedFileInfo(pe.Bytes.data(), len);
            ASSERT_EQ(VersionText(info), len < needed ? "none" : "7.6.5.4") << len;
        }
    }
}

TEST(PeVersion, MalformedImagesHaveNoVersion)
{
    using TPatch = std::function<void(TPeImage&)>;
    // Writes little-endian, lowest byte first, as PE fields are stored, so 0x9000 becomes 00 90 00
    // 00.
    auto put32 = [](TPeImage& pe, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            pe.Bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [](TPeImage& pe, std::size_t at, std::uint16_t v) {
        pe.Bytes[at] = static_cast<char>(v & 0xFF);
        pe.Bytes[at + 1] = static_cast<char>(v >> 8);
    };
    // Section headers are 40 bytes each, so the resource section's header begins 40 bytes into the
    // table.
    const std::size_t rsrcHeader = 40; // second section header
    struct TRow {
        const char* Name;
        TPatch Patch;
    };
    // Offsets follow the PE layout. PeHeader + 6 is the section count and PeHeader + 20 the
    // optional header size. DataDirectories - 4 is the directory count and DataDirectories + 16
    // the resource directory's RVA. In a section header, + 16 is the raw size and + 20 the raw
    // data offset. In a resource directory, + 12 and + 14 count named and id entries, and + 16 and
    // + 20 hold the first entry's id and offset, whose high bit marks a subdirectory.
    const TRow rows[] = {
        {"no MZ", [](TPeImage& pe) { pe.Bytes[0] = 'Z'; }},
        {"e_lfanew past the end", [&](TPeImage& pe) { put32(pe, 0x3C, 0xFFFFFFF0); }},
        {"e_lfanew into the last bytes",
         [&](TPeImage& pe) { put32(pe, 0x3C, static_cast<std::uint32_t>(pe.Bytes.size() - 2)); }},
        {"no PE signature", [](TPeImage& pe) { pe.Bytes[pe.PeHeader + 1] = 'X'; }},
        {"unknown optional magic", [&](TPeImage& pe) { put16(pe, pe.OptionalHeader, 0x107); }},
        {"optional header too small for the resource directory",
         [&](TPeImage& pe) { put16(pe, pe.PeHeader + 20, 96); }},
        {"two data directories only", [&](TPeImage& pe) { put32(pe, pe.DataDirectories - 4, 2); }},
        {"resource RVA outside every section",
         [&](TPeImage& pe) { put32(pe, pe.DataDirectories + 16, 0x9000); }},
        {"65535 sections", [&](TPeImage& pe) { put16(pe, pe.PeHeader + 6, 0xFFFF); }},
        {"section data past the end",
         [&](TPeImage& pe) { put32(pe, pe.SectionTable + rsrcHeader + 20, 0xFFFFFE00); }},
        {"huge section and data sizes",
         [&](TPeImage& pe) {
             // Both sizes sit near 2^32, so adding either to any offset leaves the 32-bit range.
             put32(pe, pe.SectionTable + rsrcHeader + 16, 0xFFFFFFFF);
             put32(pe, pe.ResourceSection + TPeImage::DataEntry + 4, 0xFFFFFF00);
         }},
        {"65535+65535 type entries",
         [&](TPeImage& pe) {
             // Together the two counts claim 131070 entries, far more than the section holds.
             put16(pe, pe.ResourceSection + 12, 0xFFFF);
             put16(pe, pe.ResourceSection + 14, 0xFFFF);
         }},
        {"no version type", [&](TPeImage& pe) { put32(pe, pe.ResourceSection + 16, 3); }},
        {"type entry is a data entry",
         [&](TPeImage& pe) { put32(pe, pe.ResourceSection + 20, TPeImage::DataEntry); }},
        {"name directory points at the type directory",
         [&](TPeImage& pe) {
             // Offset 0 with the subdirectory bit leads back to the type directory, forming a loop
             // that must end with no answer.
             put32(pe, pe.ResourceSection + TPeImage::NameDirectory + 20, 0x80000000u);
         }},
        {"language directory points at itself",
         [&](TPeImage& pe) {
             put32(pe, pe.ResourceSection + TPeImage::LanguageDirectory + 20,
                   0x80000000u | TPeImage::LanguageDirectory);
         }},
        {"directory offset past the end",
         [&](TPeImage& pe) { put32(pe, pe.ResourceSection + 20, 0xFFFFFFFF); }},
        {"empty language directory",
         [&](TPeImage& pe) {
             put16(pe, pe.ResourceSection + TPeImage::LanguageDirectory + 14, 0);
         }},
        {"data RVA past the end",
         [&](TPeImage& pe) { put32(pe, pe.ResourceSection + TPeImage::DataEntry, 0xFFFFFFF0); }},
        {"huge data size",
         [&](TPeImage& pe) {
             put32(pe, pe.ResourceSection + TPeImage::DataEntry + 4, 0xFFFFFFFF);
         }},
        {"data size too small",
         [&](TPeImage& pe) { put32(pe, pe.ResourceSection + TPeImage::DataEntry + 4, 40); }},
        {"wLength beyond the resource",
         [&](TPeImage& pe) { put16(pe, pe.ResourceSection + TPeImage::VersionInfo, 0xFFFF); }},
        {"no value",
         [&](TPeImage& pe) { put16(pe, pe.ResourceSection + TPeImage::VersionInfo + 2, 0); }},
        {"wrong key",
         [](TPeImage& pe) { pe.Bytes[pe.ResourceSection + TPeImage::VersionInfo + 8] = 'T'; }},
        {"wrong signature",
         [&](TPeImage& pe) { put32(pe, pe.ResourceSection + TPeImage::VersionInfo + 40, 0); }},
    };
    for (bool plus : {false, true}) {
        for (const TRow& row : rows) {
            TPeImage pe = BuildPe({plus, true, {1, 2, 3, 4}});
            ASSERT_EQ(FromMemory(pe.Bytes), "1.2.3.4");
            row.Patch(pe);
            EXPECT_EQ(FromMemory(pe.Bytes), "none") << row.Name << (plus ? " (PE32+)" : "");
        }
    }
}

namespace {

// Prints lowercase hex with a 0x prefix, matching Python's hex(), so 0x8664 gives "0x8664". Eight
// chars hold the longest answer, "0xffff", plus its terminator.
std::string MachineText(const std::optional<std::uint16_t>& machine)
{
    if (!machine)
        return "none";
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", *machine);
    return text;
}

// The Machine field as python3-pefile reads it ("0x14c"), or "none" when
// pefile refuses the file as no PE.
std::optional<std::string> PefileMachine(const std::string& path)
{
    // fast_load skips parsing the data directories, so only the headers count. PEFormatError
    // prints "none" and exits 0, while any other error exits nonzero and gives nothing.
    return RunCommand("/usr/bin/python3 -c '"
                      "import pefile, sys\n"
                      "try:\n"
                      "    pe = pefile.PE(sys.argv[1], fast_load=True)\n"
                      "except pefile.PEFormatError:\n"
                      "    print(\"none\"); sys.exit(0)\n"
                      "print(hex(pe.FILE_HEADER.Machine))' '" +
                      path + "'");
}

void PutMachine(TPeImage& pe, std::uint16_t machine)
{
    // Machine is the first COFF field, right after the 4-byte signature, and is stored
    // little-endian.
    pe.Bytes[pe.PeHeader + 4] = static_cast<char>(machine & 0xFF);
    pe.Bytes[pe.PeHeader + 5] = static_cast<char>(machine >> 8);
}

} // namespace

TEST_F(PeVersionFiles, MachineOfBuiltFilesAgreesWithPefile)
{
    if (!HavePefile())
        GTEST_SKIP() << "python3-pefile is not installed";
    struct TRow {
        const char* Name;
        bool Plus;
        bool WithVersion;
        std::optional<std::uint16_t> Machine; // written over the built one
        const char* Expected;
    };
    // Rows without Machine show the builder's own values, 0x14c for PE32 and 0x8664 for PE32+. The
    // overwritten values, 0 included, check that the field is reported as stored.
    const TRow rows[] = {
        {"PE32", false, true, std::nullopt, "0x14c"},
        {"PE32 without resources", false, false, std::nullopt, "0x14c"},
        {"PE32+", true, true, std::nullopt, "0x8664"},
        {"PE32+ without resources", true, false, std::nullopt, "0x8664"},
        {"PE32+ for ARM64", true, true, std::uint16_t{0xAA64}, "0xaa64"},
        {"PE32 for ARM Thumb-2", false, true, std::uint16_t{0x01C4}, "0x1c4"},
        {"machine left unknown", false, true, std::uint16_t{0}, "0x0"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TPeImage pe = BuildPe({row.Plus, row.WithVersion, {1, 0, 0, 0}});
        if (row.Machine)
            PutMachine(pe, *row.Machine);
        const std::string file = Path("machine.exe");
        WriteBytesToFile(file, pe.Bytes);
        EXPECT_EQ(MachineText(ReadPeMachine(file)), row.Expected);
        EXPECT_EQ(MachineText(ReadPeMachine(pe.Bytes.data(), pe.Bytes.size())), row.Expected);
        EXPECT_EQ(PefileMachine(file).value_or("pefile failed"), row.Expected);
    }
}

TEST_F(PeVersionFiles, MachineOfProgramsBuiltByMingwAgreesWithPefile)
{
    if (!HavePefile())
        GTEST_SKIP() << "python3-pefile is not installed";
    {
        std::ofstream c(Path("hello.c"));
        c << "int main(void) { return 0; }\n";
    }
    struct TRow {
        const char* Compiler;
        const char* Expected;
    };
    const TRow rows[] = {
        {"i686-w64-mingw32-gcc", "0x14c"},
        {"x86_64-w64-mingw32-gcc", "0x8664"},
    };
    // Counts the compilers found, so the test skips only when none is installed. A compile that
    // fails still stops the test through ASSERT_TRUE.
    int built = 0;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Compiler);
        if (!RunCommand(std::string("command -v ") + row.Compiler))
            continue;
        const std::string exe = Path(std::string(row.Compiler) + ".exe");
        ASSERT_TRUE(
            RunCommand(std::string(row.Compiler) + " -o '" + exe + "' '" + Path("hello.c") + "'"));
        EXPECT_EQ(MachineText(ReadPeMachine(exe)), row.Expected);
        EXPECT_EQ(PefileMachine(exe).value_or("pefile failed"), row.Expected);
        ++built;
    }
    if (built == 0)
        GTEST_SKIP() << "no mingw compiler is installed";
}

TEST_F(PeVersionFiles, MachineOfWhatIsNoPeFileIsNone)
{
    EXPECT_FALSE(ReadPeMachine(Path("missing.exe")));
    EXPECT_FALSE(ReadPeMachine(Dir.path().toStdString())); // a folder
    WriteBytesToFile(Path("text.exe"), "MZ is not enough");
    EXPECT_FALSE(ReadPeMachine(Path("text.exe")));
    WriteBytesToFile(Path("script.exe"), "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(ReadPeMachine(Path("script.exe")));
    EXPECT_FALSE(ReadPeMachine(nullptr, 100));
}

TEST(PeMachine, EveryTruncationReturnsNormally)
{
    for (bool plus : {false, true}) {
        const TPeImage pe = BuildPe({plus, true, {7, 6, 5, 4}});
        const std::string expected = plus ? "0x8664" : "0x14c";
        // The DOS header, the signature and the whole COFF header are needed;
        // nothing after them is.
        const std::size_t needed = pe.PeHeader + 24;
        for (std::size_t len = 0; len <= pe.Bytes.size(); ++len)
            ASSERT_EQ(MachineText(ReadPeMachine(pe.Bytes.data(), len)),
                      len < needed ? "none" : expected)
                << len;
    }
}

TEST(PeMachine, MalformedHeadersHaveNoMachine)
{
    auto put32 = [](TPeImage& pe, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            pe.Bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    struct TRow {
        const char* Name;
        std::function<void(TPeImage&)> Patch;
    };
    const TRow rows[] = {
        {"no MZ", [](TPeImage& pe) { pe.Bytes[1] = 'X'; }},
        {"no PE signature", [](TPeImage& pe) { pe.Bytes[pe.PeHeader + 2] = 'X'; }},
        {"e_lfanew past the end", [&](TPeImage& pe) { put32(pe, 0x3C, 0xFFFFFFF0); }},
        {"e_lfanew leaves the COFF header cut short",
         [&](TPeImage& pe) {
             // Puts a valid signature 20 bytes before the end and points e_lfanew at it, so only
             // 16 of the 20 COFF header bytes follow it.
             const std::size_t at = pe.Bytes.size() - 20;
             pe.Bytes.replace(at, 4, std::string("PE\0\0", 4));
             put32(pe, 0x3C, static_cast<std::uint32_t>(at));
         }},
    };
    for (bool plus : {false, true}) {
        for (const TRow& row : rows) {
            // Images without resources are enough, since only headers are read. The ASSERT_TRUE
            // below confirms that the unpatched image has a machine.
            TPeImage pe = BuildPe({plus, false, {1, 0, 0, 0}});
            ASSERT_TRUE(ReadPeMachine(pe.Bytes.data(), pe.Bytes.size()));
            row.Patch(pe);
            EXPECT_EQ(MachineText(ReadPeMachine(pe.Bytes.data(), pe.Bytes.size())), "none")
                << row.Name << (plus ? " (PE32+)" : "");
        }
    }
}
