// What the window tests share: a fake prefix, a stand-in wine first on PATH
// (setups are Windows-looking files it plays), a loopback site that serves the
// catalog, message boxes answered and recorded, and helpers that act on a
// modal window once it is up.
#pragma once

#include "app/Application.h"
#include "catalog/CatalogFiles.h"
#include "fixtures/BoxAnswerer.h"
#include "fixtures/FakePrefix.h"
#include "fixtures/StandInWine.h"
#include "fixtures/TestSite.h"
#include "installer/Installer.h"
#include "web/uWWW.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Wine.emplace();
        Answerer.emplace([this](const TBoxRequest& Request) {
            Boxes.push_back(Request);
            return mrOk;
        });
        ResetApplicationTerminated();
    }

    void TearDown() override
    {
        Answerer.reset();
        Wine.reset();
    }

    // The installer's settings for the test site.
    TInstallerSettings Settings() const
    {
        return {.SiteRoot = Site.BaseUrl(),
                .Transport = {.CaFile = Site.CaFile(),
                              .ConnectSeconds = 5,
                              .LowSpeedBytes = 1,
                              .LowSpeedSeconds = 5}};
    }

    // Serves a catalog with the given version per slot ("" leaves the slot out).
    // After: sections that follow the versions, such as the digests.
    void ServeCatalog(const std::array<std::string, 7>& Versions, const std::string& After = "")
    {
        std::string Text = "[versions]\r\n";
        for (int Slot = 0; Slot < 7; ++Slot) {
            if (!Versions[static_cast<std::size_t>(Slot)].empty())
                Text += std::string(ProductTable[static_cast<std::size_t>(Slot)].Key) + "=1," +
                        Versions[static_cast<std::size_t>(Slot)] + ",,\r\n";
        }
        Text += After;
        Site.Serve("/exes/cvvers.dat?webinstall", TestReply::Ok(CatalogFileOf(Text)));
    }

    TFakePrefix Prefix;
    std::optional<TStandInWine> Wine;
    TestSite Site;
    std::vector<TBoxRequest> Boxes;
    std::optional<TBoxAnswerer> Answerer;
};

// Runs Act on the modal window that Show brings up, then lets Show return.
inline void WithModal(const std::function<void()>& Show, const std::function<void(QWidget*)>& Act)
{
    bool Done = false;
    auto* Poll = new QTimer;
    QObject::connect(Poll, &QTimer::timeout, [&] {
        QWidget* Modal = QApplication::activeModalWidget();
        if (Modal == nullptr || !Modal->isVisible() || Done)
            return;
        Done = true;
        Poll->stop();
        Act(Modal);
    });
    Poll->start(10);
    Show();
    delete Poll;
    EXPECT_TRUE(Done) << "no modal window came up";
}

// Saves a picture of a window for review under <build>/screenshots.
inline void SaveScreenshot(QWidget* Window, const QString& Name)
{
    const QString Folder = QStringLiteral(CV_TEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(Folder);
    Window->grab().save(Folder + "/" + Name + ".png");
}
