// FTP operations of tAbstractWebAccess against a loopback server that requires TLS.
#include "fixtures/TestFtpServer.h"
#include "fixtures/TestSite.h"
#include "web/uWWW.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// The arguments of one progress callback, kept so a test can check the file name and the block
// boundaries.
struct TCall {
    std::string FileName;
    std::uint32_t Done;
    std::uint32_t Total;
};

// These globals are reset in SetUp. The counters are compared after the push in Record, so they
// are 1-based, and 0 never matches.
std::vector<TCall> Calls;
std::size_t CancelAtCall = 0;
std::size_t ThrowAtCall = 0;

// The call is recorded before the cancel or throw takes effect. A throw on call N therefore still
// leaves N entries in Calls, and a cancel is seen by the upload only after the callback returns.
void Record(const std::string& FileName, std::uint32_t Done, std::uint32_t Total, bool& Cancel)
{
    Calls.push_back({FileName, Done, Total});
    if (Calls.size() == CancelAtCall)
        Cancel = true;
    if (Calls.size() == ThrowAtCall)
        throw std::runtime_error("progress window gone");
}

// Reads a whole file as binary; a file that does not exist reads as an empty string.
std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 13 is odd, so (i * 13) % 256 runs through every byte value in each 256 bytes, NUL and high bytes
// included. A transfer that altered bytes or stopped at a NUL would then show up in the
// comparison.
std::string Bytes(std::size_t Size)
{
    std::string text(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i)
        text[i] = static_cast<char>((i * 13) % 256);
    return text;
}

// Trust in the test CA and short limits, for every FTP test.
TWebTransport FtpTransport()
{
    return {TestCertificates::Trusted().CaFile, 5, 1, 5};
}

class Ftp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips before touching the globals or starting a server when the Python FTP server cannot
        // run here.
        if (!TestFtpServer::Available())
            GTEST_SKIP() << "/usr/bin/python3 lacks pyftpdlib or OpenSSL";
        Calls.clear();
        CancelAtCall = 0;
        ThrowAtCall = 0;
        Server = std::make_unique<TestFtpServer>();
        // The "sub" folder is made directly under the server's root before the client exists. The
        // tests change into it and write there.
        std::filesystem::create_directory(Root() / "sub");
        Web = std::make_unique<tAbstractWebAccess>(Server->Server(), Server->User, Server->Password,
                                                   FtpTransport());
        // Every upload in these tests reports to Record, including the failing ones, whose calls
        // are then counted.
        Web->OnProgress = Record;
    }
    std::filesystem::path Root() const { return Server->Root(); }

    std::unique_ptr<TestFtpServer> Server;
    std::unique_ptr<tAbstractWebAccess> Web;
};

TEST_F(Ftp, UploadsInBlocksOf1024WithACallbackEach)
{
    const std::string content = Bytes(3000);
    EXPECT_TRUE(Web->HasUser);
    // 3000 bytes go up in blocks of 1024: progress comes at 1024, at 2048, and at 3000 after the
    // last 952 bytes, each time with the name as given and a Total of 3000.
    ASSERT_TRUE(Web->UploadString(content, "setup.bin"));
    EXPECT_EQ(ReadFile(Root() / "setup.bin"), content);
    ASSERT_EQ(Calls.size(), 3u);
    const std::uint32_t done[] = {1024, 2048, 3000};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Calls[i].FileName, "setup.bin");
        EXPECT_EQ(Calls[i].Done, done[i]);
        EXPECT_EQ(Calls[i].Total, 3000u);
    }
}

TEST_F(Ftp, ChangesReadsAndKeepsTheRemoteDirectory)
{
    // The session starts in "/". A failed change leaves the current directory as it was.
    EXPECT_EQ(Web->GetRemoteDir(), "/");
    EXPECT_TRUE(Web->SetRemoteDir("sub"));
    EXPECT_EQ(Web->GetRemoteDir(), "/sub");
    EXPECT_FALSE(Web->SetRemoteDir("no-such-folder"));
    EXPECT_EQ(Web->GetRemoteDir(), "/sub");

    // Relative names land in the current directory, absolute ones where they say.
    EXPECT_TRUE(Web->UploadString("in sub", "a.txt"));
    // A leading slash puts the file at the root even though the current directory is "sub".
    EXPECT_TRUE(Web->UploadString("at top", "/b.txt"));
    EXPECT_EQ(ReadFile(Root() / "sub" / "a.txt"), "in sub");
    EXPECT_EQ(ReadFile(Root() / "b.txt"), "at top");

    // ".." is passed through and brings the directory back to "/".
    EXPECT_TRUE(Web->SetRemoteDir(".."));
    EXPECT_EQ(Web->GetRemoteDir(), "/");

    // A directory name longer than 260 characters is not answered.
    const std::string deep = "/" + std::string(200, 'd') + "/" + std::string(58, 'e');
    // "/" + 200 + "/" + 58 characters gives exactly 260, the longest name still answered.
    ASSERT_EQ(deep.size(), 260u);
    std::filesystem::create_directories(Root().string() + deep + "/f");
    EXPECT_TRUE(Web->SetRemoteDir(deep));
    EXPECT_EQ(Web->GetRemoteDir(), deep);
    EXPECT_TRUE(Web->SetRemoteDir(deep + "/f"));
    // Adding "/f" makes 262 characters. The change succeeds, but GetRemoteDir answers "" for it.
    EXPECT_EQ(Web->GetRemoteDir(), "");
    EXPECT_TRUE(Web->SetRemoteDir("/"));

    // All of it over the one connection made by the first operation.
    const std::string log = ReadFile(Server->LogFile());
    std::size_t sessions = 0;
    // Counts every "session opened" in the server's log. Searching again from at + 1 moves past
    // each match, so each is counted once.
    for (auto at = log.find("session opened"); at != std::string::npos;
         at = log.find("session opened", at + 1))
        ++sessions;
    EXPECT_EQ(sessions, 1u) << log;
}

TEST_F(Ftp, DeletesRemoteFiles)
{
    // The temporary stream is closed at the end of the statement, so the file holds its text
    // before the delete is asked.
    std::ofstream(Root() / "sub" / "old.txt") << "old";
    EXPECT_TRUE(Web->SetRemoteDir("/sub"));
    EXPECT_TRUE(Web->DeleteRemoteFile("old.txt"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "sub" / "old.txt"));
    // The file is gone, so a second delete of the same name answers false.
    EXPECT_FALSE(Web->DeleteRemoteFile("old.txt"));
}

// Empty content and names holding CR or LF are refused before anything reaches the server.
// Afterwards "sub" still exists, no file was made, and no progress call happened.
TEST_F(Ftp, UploadRefusesEmptyContentAndLineBreaksInNames)
{
    EXPECT_FALSE(Web->UploadString("", "empty.txt"));
    EXPECT_FALSE(Web->UploadString("x", "a.txt\r\nDELE b.txt"));
    EXPECT_FALSE(Web->DeleteRemoteFile("a.txt\r\nRMD sub"));
    EXPECT_FALSE(Web->SetRemoteDir("sub\nRMD sub"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "sub"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "empty.txt"));
    EXPECT_TRUE(Calls.empty());
}

TEST_F(Ftp, CancelStopsTheUploadAndAnswersFalse)
{
    ASSERT_TRUE(Web->SetRemoteDir("sub"));
    CancelAtCall = 1;
    // Cancelling in the first callback of a 5000-byte upload gives false after exactly one call.
    EXPECT_FALSE(Web->UploadString(Bytes(5000), "cut.bin"));
    EXPECT_EQ(Calls.size(), 1u);

    // The abandoned transfer costs the connection; the next one starts where it stood.
    EXPECT_TRUE(Web->UploadString("whole", "next.txt"));
    // The next upload works and lands in "sub", although the log shows a session was closed. The
    // directory in use must therefore be set again on the new connection.
    EXPECT_EQ(ReadFile(Root() / "sub" / "next.txt"), "whole");
    EXPECT_NE(ReadFile(Server->LogFile()).find("session closed"), std::string::npos);
}

TEST_F(Ftp, ExceptionFromTheCallbackReachesTheCallerAndTheConnectionGoesOn)
{
    ThrowAtCall = 2;
    // Unlike a cancel, the exception leaves UploadString. It is thrown on the second callback, so
    // two calls were recorded.
    EXPECT_THROW(Web->UploadString(Bytes(5000), "cut.bin"), std::runtime_error);
    EXPECT_EQ(Calls.size(), 2u);
    // After the exception the object still answers queries, here the starting directory "/".
    EXPECT_EQ(Web->GetRemoteDir(), "/");
}

TEST(FtpLogin, WrongPasswordAnswersFalseOrEmpty)
{
    if (!TestFtpServer::Available())
        GTEST_SKIP() << "/usr/bin/python3 lacks pyftpdlib or OpenSSL";
    TestFtpServer server;
    tAbstractWebAccess web(server.Server(), server.User, "wrong", FtpTransport());
    // A refused login makes EnsureConnected false. Every later operation then fails, and no file
    // is created.
    EXPECT_FALSE(web.EnsureConnected());
    EXPECT_EQ(web.GetRemoteDir(), "");
    EXPECT_FALSE(web.UploadString("x", "x.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(server.Root()) / "x.txt"));
}

TEST(FtpLogin, NeverLogsInOverAPlainConnection)
{
    if (!TestFtpServer::Available())
        GTEST_SKIP() << "/usr/bin/python3 lacks pyftpdlib or OpenSSL";
    TestFtpServer server(TestFtpServer::Options{0, true});
    tAbstractWebAccess web(server.Server(), server.User, server.Password, FtpTransport());
    // With the server set up this way, the client must not log in, so the connection counts as
    // failed.
    EXPECT_FALSE(web.EnsureConnected());
    EXPECT_EQ(web.GetRemoteDir(), "");
}

TEST(FtpLogin, AFailedConnectionIsTriedAgainByTheNextOperation)
{
    if (!TestFtpServer::Available())
        GTEST_SKIP() << "/usr/bin/python3 lacks pyftpdlib or OpenSSL";
    const int port = TestFtpServer::FreePort();
    TestFtpServer::Options options{port, false};
    tAbstractWebAccess web("127.0.0.1:" + std::to_string(port), "tester", "pa55-word",
                           FtpTransport());
    // Nothing listens on the free port yet, so this query fails and answers "".
    EXPECT_EQ(web.GetRemoteDir(), ""); // nobody listens yet
    TestFtpServer server(options);
    // Once the server runs on that port, the next operation connects again instead of keeping the
    // earlier failure.
    EXPECT_EQ(web.GetRemoteDir(), "/");
}

} // namespace
