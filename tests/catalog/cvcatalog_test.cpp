// The publisher's tool: pack and dump round trip, and its exit codes.
#include "CatalogFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

struct TRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

TRun RunTool(const QStringList& Arguments)
{
    QProcess Tool;
    Tool.start(CVCATALOG_PATH, Arguments);
    EXPECT_TRUE(Tool.waitForFinished(30000));
    EXPECT_EQ(Tool.exitStatus(), QProcess::NormalExit);
    return {Tool.exitCode(), Tool.readAllStandardOutput().toStdString(),
            Tool.readAllStandardError().toStdString()};
}

class CvCatalogTool : public ::testing::Test {
protected:
    QString PathOf(const char* Name) const { return Dir.filePath(Name); }

    void Write(const char* Name, const std::string& Bytes) const
    {
        std::ofstream(PathOf(Name).toStdString(), std::ios::binary) << Bytes;
    }

    std::string Read(const char* Name) const
    {
        std::ifstream In(PathOf(Name).toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }

    QTemporaryDir Dir;
};

TEST_F(CvCatalogTool, PackThenDumpShowsWhatTheInstallerReads)
{
    Write("catalog.txt", SampleCatalog);
    TRun Pack = RunTool({"pack", PathOf("catalog.txt"), PathOf("cvvers.dat")});
    ASSERT_EQ(Pack.ExitCode, 0) << Pack.Err;

    // The header, and a body that zlib itself inflates to the text byte for byte.
    std::string File = Read("cvvers.dat");
    ASSERT_GT(File.size(), 12u);
    EXPECT_EQ(File.substr(0, 12),
              "#CVV" + SizeFieldFor(static_cast<std::uint32_t>(SampleCatalog.size())));
    std::string Text(SampleCatalog.size(), '\0');
    uLongf TextSize = Text.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(Text.data()), &TextSize,
                         reinterpret_cast<const Bytef*>(File.data() + 12), File.size() - 12),
              Z_OK);
    EXPECT_EQ(Text, SampleCatalog);

    TRun Dump = RunTool({"dump", PathOf("cvvers.dat")});
    EXPECT_EQ(Dump.ExitCode, 0) << Dump.Err;
    EXPECT_EQ(Dump.Out, "0\tnova\t2.0.3.94\tY\tZ\n"
                        "1\torbit\t6.1.0.12\t\t\n"
                        "2\t\t\t\t\n"
                        "3\t\t\t\t\n"
                        "4\tzenith\t3.5.5.0\tdos\tkeep, me\n"
                        "5\t\t\t\t\n"
                        "6\tmqmenu\t4.0.0.7\t\t\n");
    EXPECT_EQ(Dump.Err, "");
}

TEST_F(CvCatalogTool, DumpExitCodesFollowTheInstaller)
{
    Write("rejected.dat", "<html>not a catalog</html>");
    Write("raises.dat", "#CVV" + SizeFieldFor(0x80000000) + ZlibOf(SampleCatalog));
    Write("notzlib.dat", "#CVV" + SizeFieldFor(10) + "plain text");

    TRun Rejected = RunTool({"dump", PathOf("rejected.dat")});
    EXPECT_EQ(Rejected.ExitCode, 1);
    EXPECT_EQ(Rejected.Err, "Data is not in correct format\n");
    EXPECT_EQ(Rejected.Out, "");

    TRun Raises = RunTool({"dump", PathOf("raises.dat")});
    EXPECT_EQ(Raises.ExitCode, 2);
    EXPECT_EQ(Raises.Err, "Range check error\n");

    TRun NotZlib = RunTool({"dump", PathOf("notzlib.dat")});
    EXPECT_EQ(NotZlib.ExitCode, 2);
    EXPECT_EQ(NotZlib.Err, "incorrect header check\n");
}

TEST_F(CvCatalogTool, BadArgumentsGiveUsage)
{
    for (const QStringList& Arguments :
         {QStringList{}, QStringList{"dump"}, QStringList{"pack", "a"}, QStringList{"list", "a"},
          QStringList{"dump", "a", "b"}}) {
        TRun Run = RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 64) << Arguments.join(' ').toStdString();
        EXPECT_EQ(Run.Err.rfind("Usage: cvcatalog", 0), 0u);
    }
    TRun Help = RunTool({"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_NE(Help.Out.find("cvcatalog pack <catalog.txt> <cvvers.dat>"), std::string::npos);
}

TEST_F(CvCatalogTool, UnreadableInputIsNoCatalog)
{
    EXPECT_EQ(RunTool({"dump", PathOf("missing.dat")}).ExitCode, 66);
    EXPECT_EQ(RunTool({"pack", PathOf("missing.txt"), PathOf("out.dat")}).ExitCode, 66);
}

} // namespace
