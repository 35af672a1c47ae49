// The configuration object against a loopback site in a fake prefix: catalog
// versions, the downloads folder, and failures that empty or end construction.
#include "app/WindowInstallUi.h"
#include "catalog/CatalogFiles.h"
#include "fixtures/FakePrefix.h"
#include "fixtures/TestSite.h"
#include "installer/Installer.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "web/uWWW.h"

#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Points at the running fixture's Messages from SetUp to TearDown, so the capture-less handler
// KeepMessage can reach it. While it is null, any message is dropped.
std::vector<std::string>* Logged = nullptr;

// Each construction test compares the whole Messages vector, so this line is expected as the first
// entry every time, including when construction fails.
const std::string NotCheckedLine =
    "this build has no catalog key: catalog signatures are not checked";

// Keeps only messages in the "cvsetup.catalog" category. Other messages are neither stored nor
// passed on to Previous.
void KeepMessage(QtMsgType, const QMessageLogContext& Context, const QString& Message)
{
    if (Logged != nullptr && std::string(Context.category) == "cvsetup.catalog")
        Logged->push_back(Message.toStdString());
}

class ConfigDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the installer at the loopback site and has it trust that site's CA file.
        Settings.Transport = {.CaFile = Site.CaFile()};
        Settings.SiteRoot = Site.BaseUrl();
        Logged = &Messages;
        // Previous is kept so TearDown can put the original handler back.
        Previous = qInstallMessageHandler(KeepMessage);
    }

    void TearDown() override
    {
        qInstallMessageHandler(Previous);
        Logged = nullptr;
        // The installer is destroyed after the handler is restored, so messages from its
        // destructor are not kept.
        Installer.reset();
    }

    void ExpectNoVersions() const
    {
        // An ASSERT failure here ends only this helper, not the calling test.
        ASSERT_NE(Installer, nullptr);
        EXPECT_EQ(Installer->CatalogText, "");
        for (int Slot = 0; Slot < ProductCount; ++Slot)
            EXPECT_EQ(Installer->CatalogVersion(Slot), "") << "slot " << Slot;
    }

    TFakePrefix Prefix;
    TestSite Site;
    TWindowInstallUi Ui;
    TInstallerSettings Settings;
    std::unique_ptr<TInstaller> Installer;
    std::vector<std::string> Messages;
    QtMessageHandler Previous = nullptr;
};

TEST_F(ConfigDataTest, ReadsCatalogVersionsAndMakesDownloadsFolder)
{
    Site.Serve("/exes/cvvers.dat?webinstall", TestReply::Ok(CatalogFileOf(SampleCatalog)));
    Installer = CreateInstaller(Ui, Settings);
    ASSERT_NE(Installer, nullptr);

    EXPECT_EQ(Installer->SiteRoot, Site.BaseUrl());
    EXPECT_EQ(Installer->CatalogText, SampleCatalog);
    // The index is the slot number. An empty string means SampleCatalog gives no version for that
    // slot.
    const std::vector<std::string> Versions = {"2.0.3.94", "6.1.0.12", "",       "",
                                               "3.5.5.0",  "",         "4.0.0.7"};
    for (int Slot = 0; Slot < ProductCount; ++Slot)
        EXPECT_EQ(Installer->CatalogVersion(Slot), Versions[static_cast<std::size_t>(Slot)]);
    // Both values just outside 0..ProductCount-1 throw instead of returning empty text.
    EXPECT_THROW(Installer->CatalogVersion(-1), ERangeError);
    EXPECT_THROW(Installer->CatalogVersion(ProductCount), ERangeError);

    std::vector<TestRequest> Requests = Site.Requests();
    // Construction fetches the catalog once, with the "?webinstall" query attached.
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Method, "GET");
    EXPECT_EQ(Requests[0].Target, "/exes/cvvers.dat?webinstall");

    EXPECT_EQ(Installer->DownloadsFolder, "c:\\users\\public\\documents\\corvantis\\downloads\\");
    EXPECT_TRUE(std::filesystem::is_directory(
        Prefix.Root() + "/drive_c/users/Public/Documents/corvantis/downloads"));
    // A build without a catalog key says so once, and nothing else.
    EXPECT_EQ(Messages, std::vector<std::string>{NotCheckedLine});
}

// Describes a catalog answer after which construction still succeeds but every version is empty
// and one message is logged.
struct TEmptyCase {
    const char* Name;
    std::optional<TestReply> Reply; // nothing: the default "404 Not Found" page
    bool Unreachable;
    std::string Logged; // "%s" stands for the site root, "%h" for its host part
};

// Lets gtest print the case by its name rather than as raw bytes.
void PrintTo(const TEmptyCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class ConfigDataEmpty : public ConfigDataTest, public ::testing::WithParamInterface<TEmptyCase> {};

TEST_P(ConfigDataEmpty, ConstructionSucceedsWithoutVersions)
{
    const TEmptyCase& Case = GetParam();
    std::string Root = Site.BaseUrl();
    // Starting and then destroying a second site leaves a port that refuses connections. The root
    // then points at that port.
    if (Case.Unreachable) {
        // A port that nobody listens on any more.
        auto Gone = std::make_unique<TestSite>();
        Root = Gone->BaseUrl();
        Gone.reset();
        Settings.SiteRoot = Root;
    }
    if (Case.Reply)
        Site.Serve("/exes/cvvers.dat", *Case.Reply);

    Installer = CreateInstaller(Ui, Settings);
    ExpectNoVersions();
    std::string Want = Case.Logged;
    if (auto At = Want.find("%s"); At != std::string::npos)
        Want.replace(At, 2, Root);
    if (auto At = Want.find("%h"); At != std::string::npos)
        Want.replace(At, 2, Root.substr(8, Root.size() - 9)); // no "https://", no "/"
    // Exactly one failure line follows the key notice. Nothing else is logged.
    EXPECT_EQ(Messages, (std::vector<std::string>{NotCheckedLine, Want}));
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, ConfigDataEmpty,
    ::testing::Values(TEmptyCase{"SiteUnreachable", std::nullopt, true, "No file: %s."},
                      TEmptyCase{"CatalogNotOnSite", std::nullopt, false, "No file: %s."},
                      TEmptyCase{"PlainTextAnswer", TestReply::Ok("nova=X,2.0.3.94,Y,Z\r\n"), false,
                                 "Data is not in correct format"},
                      TEmptyCase{"LengthMismatch",
                                 TestReply::Ok("#CVV" + SizeFieldFor(3) + ZlibOf(SampleCatalog)),
                                 false, "Error decompressing file %h."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Unlike the ConfigDataEmpty cases, these two bodies make CreateInstaller throw. The exception
// leaves Installer null.
TEST_F(ConfigDataTest, CatalogThatRaisesEndsConstruction)
{
    // The header is followed by plain text that is not zlib data. This fails with
    // EZDecompressionError.
    Site.Serve("/exes/cvvers.dat", TestReply::Ok("#CVV" + SizeFieldFor(10) + "plain text"));
    EXPECT_THROW(CreateInstaller(Ui, Settings), EZDecompressionError);
    EXPECT_EQ(Installer, nullptr);

    // A size field of 0x80000000 with valid zlib data fails with ERangeError rather than a
    // decompression error.
    Site.Serve("/exes/cvvers.dat",
               TestReply::Ok("#CVV" + SizeFieldFor(0x80000000) + ZlibOf(SampleCatalog)));
    EXPECT_THROW(CreateInstaller(Ui, Settings), ERangeError);
    EXPECT_EQ(Installer, nullptr);
}

} // namespace
