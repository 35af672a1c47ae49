// The main window: its design, the creation steps against a loopback site and
// a fake prefix, the wizard's buttons and keys, the links, and the window
// after a catalog that cannot be decoded.
#include "AppFixture.h"
#include "app/fmMain.h"
#include "fixtures/PeBuilder.h"
#include "widgets/AdvToolButton.h"
#include "widgets/ClickLabel.h"
#include "widgets/GradientPanel.h"
#include "widgets/PageControl.h"

#include <QAction>
#include <QDesktopServices>
#include <QIODevice>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>

namespace {

// Stands in for the browser. QDesktopServices hands each https link to the slot named when the
// handler is set, so Open must stay a slot under that name. Opened keeps the links in the order
// they came.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& Url) { Opened << Url; }
};

class MainFormTest : public AppTest {
protected:
    // Reads the version label of one product slot, 0 to 6 in row order, straight from the form's
    // label array, so a test can check a slot without knowing the label's object name.
    QString VersionText(const TcvswMainForm& Form, int Slot) const
    {
        return Form.VersionLabels[static_cast<std::size_t>(Slot)]->text();
    }
};

TEST_F(MainFormTest, DesignHasEveryRowWithItsTextsHintsAndPlaces)
{
    // An empty catalog is enough here: the design checks below rest on no version text.
    ServeCatalog({});
    TcvswMainForm Form(nullptr, Settings());

    EXPECT_EQ(Form.windowTitle(), "Corvantis Web Software Installer");
    EXPECT_EQ(Form.size(), QSize(627, 367));
    EXPECT_EQ(Form.PageControl1->geometry(), QRect(0, 0, 627, 367));
    EXPECT_EQ(Form.PageControl1->PageCount(), 2);

    // One product row of the first page: the object names of its panel, name label, version label
    // and button, their texts, and the panel's top and height with the name label's left edge.
    struct Row {
        const char *Panel, *Name, *Caption, *Version, *Button, *ButtonCaption, *Hint, *Accessible;
        int Top, Height, NameLeft;
    };
    // Rows are in slot order, and the loop checks that each button's Tag equals its index here, so
    // reordering this table or the form's rows breaks the match. Only slot 5 is 38 high, and only
    // slot 0's name starts at 59.
    const Row Rows[7] = {
        {"pnNova", "lbNova", "Nova Analyzer\u2122", "lbNovaVer", "btnNovaInstall", "INSTALL",
         "Click to Install Nova Analyzer", "Install Nova Analyzer", 10, 37, 59},
        {"pnOrbit", "lbOrbit", "Orbit Sets 4, 5, 6 and 10\u2122", "lbOrbitVer", "btnOrbitInstall",
         "INSTALL", "Click to Install Orbit Sets (4, 5, 6 or 10)", "Install Orbit Sets", 53, 37,
         54},
        {"pnQGEN", "lbQGEN", "Quasar Set Builder\u2122", "lbqgenVer", "btnQGENInstall", "INSTALL",
         "Click to Install Quasar Set Builder", "Install Quasar Set Builder", 97, 37, 54},
        {"pnFetcher", "lbFetcher", "Results Fetcher", "lbFetcherVer", "btnFetcherInstall",
         "INSTALL", "Click to Install Results Fetcher", "Install Results Fetcher", 140, 37, 54},
        {"pnZenith", "lbZenith", "DOS Zenith Classic", "lbZenithVer", "btnZenithInstall", "INSTALL",
         "Click to Install DOS Zenith Classic", "Install DOS Zenith Classic", 184, 37, 54},
        {"pnChronicle", "lbChronicle", "Chronicle Manager", "lbCvhChron", "btnChronicleInstall",
         "INSTALL", "Click to Install Chronicle Manager", "Install Chronicle Manager", 227, 38, 54},
        {"pnMenu", "lbMenu", "Corvantis Menu", "lbCvhMenu", "btnMenuInstall", "UPDATE",
         "Click to update Corvantis Menu", "Update Corvantis Menu", 271, 37, 54},
    };
    for (int Slot = 0; Slot < 7; ++Slot) {
        const Row& R = Rows[Slot];
        SCOPED_TRACE(R.Panel);
        auto* Panel = Form.tsPage1->findChild<TGradientPanel*>(R.Panel);
        ASSERT_NE(Panel, nullptr);
        // Every panel sits at x 19 and is 582 wide; only its top and height differ.
        EXPECT_EQ(Panel->geometry(), QRect(19, R.Top, 582, R.Height));
        auto* Name = Panel->findChild<QLabel*>(R.Name);
        ASSERT_NE(Name, nullptr);
        EXPECT_EQ(Name->text(), QString::fromUtf8(R.Caption));
        EXPECT_EQ(Name->x(), R.NameLeft);
        auto* Version = Panel->findChild<QLabel*>(R.Version);
        ASSERT_NE(Version, nullptr);
        // Version labels and buttons share one column in every row, versions at x 403 and buttons
        // at x 485, so a name label reaching past 403 would run under the version text.
        EXPECT_EQ(Version->x(), 403);
        auto* Button = Panel->findChild<TAdvToolButton*>(R.Button);
        ASSERT_NE(Button, nullptr);
        EXPECT_EQ(Button->text(), R.ButtonCaption);
        EXPECT_EQ(Button->toolTip(), R.Hint);
        EXPECT_EQ(Button->accessibleName(), R.Accessible);
        EXPECT_EQ(Button->Tag, Slot);
        EXPECT_EQ(Button->geometry().topLeft().x(), 485);
        EXPECT_EQ(Button->size(), QSize(82, 22));
        // Nothing of a row may be cut off by its neighbour or the panel.
        EXPECT_LE(Name->geometry().right(), 403);
        EXPECT_LE(Name->geometry().bottom(), Panel->height());
    }
    // Two rows use labels as icons; the other five use some other widget kind, so they are looked
    // up only as QWidget.
    for (const char* Icon : {"lbOrbitIcon", "lbQGENIcon"})
        EXPECT_NE(Form.findChild<QLabel*>(Icon), nullptr) << Icon;
    for (const char* Icon : {"sbNova", "sbFetcher", "sbZenith", "sbChronicle", "sbMenu"})
        EXPECT_NE(Form.findChild<QWidget*>(Icon), nullptr) << Icon;

    struct Wizard {
        TAdvToolButton* Button;
        QString Caption;
        QPoint At;
    };
    // Back and Done take the same places as Next and Cancel; the tab walks below show Next and
    // Cancel on the first page and Back and Done on the second.
    for (const Wizard& W :
         {Wizard{Form.btnNext, "NEXT", {138, 320}}, Wizard{Form.btnCancel, "CANCEL", {371, 320}},
          Wizard{Form.btnBack, "BACK", {138, 320}}, Wizard{Form.btnDone, "DONE", {371, 320}}}) {
        EXPECT_EQ(W.Button->text(), W.Caption);
        EXPECT_EQ(W.Button->geometry(), QRect(W.At, QSize(133, 26))) << W.Caption.toStdString();
    }
    EXPECT_EQ(Form.acNext->text(), "NEXT");
    EXPECT_EQ(Form.acCancel->text(), "CANCEL");
    EXPECT_EQ(Form.pnWelcome->geometry(), QRect(191, 3, 434, 294));
    EXPECT_EQ(Form.lbFounderPic->geometry(), QRect(3, 38, 193, 175));
    EXPECT_EQ(Form.lbMoreInfo->text(), "Click for More Info.");
    EXPECT_EQ(Form.lbRedCorvantis->pos(), QPoint(60, -2));
    EXPECT_EQ(Form.lbBackCorvantis->pos(), QPoint(61, 2));
    // Every welcome text fits in its block.
    for (QLabel* Label : Form.pnWelcome->findChildren<QLabel*>()) {
        EXPECT_GE(Label->x(), 0) << Label->objectName().toStdString();
        EXPECT_LE(Label->geometry().right(), Form.pnWelcome->width())
            << Label->objectName().toStdString();
    }
}

TEST_F(MainFormTest, CreationFillsVersionsReleaseAndTips)
{
    // Catalog versions in slot order, 0 to 6; each should land unchanged on its slot's label.
    ServeCatalog({"2.0.3.94", "6.1.0.12", "4.2.0.1", "1.7.0.3", "3.55.20.0", "2.2.0.5", "4.0.0.7"});
    TcvswMainForm Form(nullptr, Settings());

    const char* Expected[7] = {"2.0.3.94",  "6.1.0.12", "4.2.0.1", "1.7.0.3",
                               "3.55.20.0", "2.2.0.5",  "4.0.0.7"};
    const char* Names[7] = {"lbNovaVer",   "lbOrbitVer", "lbqgenVer", "lbFetcherVer",
                            "lbZenithVer", "lbCvhChron", "lbCvhMenu"};
    for (int Slot = 0; Slot < 7; ++Slot)
        EXPECT_EQ(Form.findChild<QLabel*>(Names[Slot])->text(), Expected[Slot]) << Names[Slot];

    EXPECT_EQ(Form.lbVersion->text(), "Release 1.0.0.4");
    // The release text is centred in the welcome block: a 434-wide block and a 100-wide label give
    // x = (434 - 100) / 2 = 167.
    EXPECT_EQ(Form.lbVersion->x(), (Form.pnWelcome->width() - Form.lbVersion->width()) / 2);
    ASSERT_NE(Form.FTipsStream, nullptr);
    EXPECT_TRUE(Form.FTipsStream->isReadable());
    // The tips stream is open after construction and starts with the zip local-header signature
    // "PK\3\4".
    EXPECT_EQ(Form.FTipsStream->read(4), QByteArray("PK\x03\x04", 4));
    EXPECT_EQ(Form.PageControl1->ActivePageIndex(), 0);
    // A successful construction neither ends the application nor shows any message box.
    EXPECT_FALSE(ApplicationTerminated());
    EXPECT_TRUE(Boxes.empty());

    Form.show();
    // Once shown, no label paints its own background, so each lets its parent's painting show
    // through.
    for (QLabel* Label : Form.findChildren<QLabel*>())
        EXPECT_FALSE(Label->autoFillBackground()) << Label->objectName().toStdString();
    SaveScreenshot(&Form, "welcome-page");
    // acNextExecute moves to the second page as the NEXT button would, without a mouse.
    Form.acNextExecute();
    SaveScreenshot(&Form, "product-page");
}

// Slot 4 shows the greater, in text order, of the catalog version and the
// version of the first installed program file.
TEST_F(MainFormTest, ZenithLabelTakesTheInstalledVersionWhenItsTextIsGreater)
{
    struct Installed {
        const char* Path;
        std::array<std::uint16_t, 4> Version; // {0,0,0,0}: a file without version resource
    };
    struct Case {
        const char* Name;
        std::string Catalog;
        std::vector<Installed> Files;
        std::string Expected; // "date: " means any date text
    };
    const std::vector<Case> Cases = {
        {"text order beats numbers",
         "3.55.1.24",
         {{"c:\\corvantis\\mq\\zenith.exe", {3, 9, 0, 0}}},
         "3.9.0.0"},
        {"older installed",
         "3.55.20.0",
         {{"c:\\corvantis\\mq\\zenith.exe", {3, 55, 1, 24}}},
         "3.55.20.0"},
        {"empty catalog", "", {{"c:\\mq\\zenith.exe", {3, 55, 1, 24}}}, "3.55.1.24"},
        {"no version resource", "3.55.20.0", {{"c:\\mq\\zenith.exe", {0, 0, 0, 0}}}, "date: "},
        {"only the first decides",
         "3.5.0.0",
         {{"c:\\corvantis\\mq\\zenith.exe", {3, 1, 0, 0}}, {"c:\\mq\\zenith.exe", {9, 0, 0, 0}}},
         "3.5.0.0"},
        {"nothing installed", "3.55.20.0", {}, "3.55.20.0"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case gets its own prefix, so files from an earlier case never reach this case's
        // search.
        TFakePrefix CasePrefix;
        for (const Installed& File : C.Files) {
            const auto& V = File.Version;
            // An all-zero version writes a file with no resources at all, the case where the label
            // falls back to a date text.
            CasePrefix.WriteFile(File.Path, V[0] == 0 ? BuildPeWithoutResources()
                                                      : BuildPeWithVersion(V[0], V[1], V[2], V[3]));
        }
        // Only slot 4 of the catalog carries a version.
        ServeCatalog({"", "", "", "", C.Catalog, "", ""});
        TcvswMainForm Form(nullptr, Settings());
        // The date part depends on the file, so only the text's start is checked.
        if (C.Expected == "date: ")
            EXPECT_TRUE(Form.lbZenithVer->text().startsWith("date: "))
                << Form.lbZenithVer->text().toStdString();
        else
            EXPECT_EQ(Form.lbZenithVer->text().toStdString(), C.Expected);
    }
}

TEST_F(MainFormTest, ZenithSearchCoversFixedAndNetworkDrivesInOrderInLowerCase)
{
    const std::string Zenith = BuildPeWithVersion(3, 55, 20, 0);
    // Mixed letter case in the stored names shows that the search reports paths in lower case.
    Prefix.AddDrive('c', "hd");
    Prefix.WriteFile("c:\\Corvantis\\MQ\\Zenith.EXE", Zenith);
    Prefix.WriteFile("c:\\mq\\zenith.exe", Zenith);
    Prefix.AddDrive('d', "network");
    Prefix.WriteFile("d:\\MQ\\ZENITH.EXE", Zenith);
    // Floppy and CD drives are both left out, so neither the e nor the f copy may show up in the
    // list.
    Prefix.AddDrive('e', "floppy"); // a flash drive: not searched
    Prefix.WriteFile("e:\\mq\\zenith.exe", Zenith);
    Prefix.AddDrive('f', "cdrom");
    Prefix.WriteFile("f:\\corvantis\\mq\\zenith.exe", Zenith);
    ServeCatalog({});

    TcvswMainForm Form(nullptr, Settings());

    // Each hit is lower-cased and ends with ';'. Drives come in letter order, and within drive c
    // the two places come in the order shown.
    EXPECT_EQ(Form.FZenithPaths, "c:\\corvantis\\mq\\zenith.exe;c:\\mq\\zenith.exe;"
                                 "d:\\mq\\zenith.exe;");
    // Searching again answers the same list the constructor stored.
    EXPECT_EQ(Form.FindZenithPrograms(), Form.FZenithPaths);
    EXPECT_EQ(Form.lbZenithVer->text(), "3.55.20.0");
}

// 26 drives need 105 characters, one more than the first buffer holds: all
// of them are still read, and the scan reaches the last one.
TEST_F(MainFormTest, AllTwentySixDrivesAreRead)
{
    // The loop adds a to y but skips c. With c and z, which the drive list also holds, that makes
    // 26 drives.
    for (char Letter = 'a'; Letter <= 'y'; ++Letter)
        if (Letter != 'c')
            Prefix.AddDrive(Letter, "hd");
    Prefix.WriteFile("y:\\mq\\zenith.exe", BuildPeWithVersion(1, 2, 3, 4));
    ServeCatalog({});

    TcvswMainForm Form(nullptr, Settings());

    // Each entry is letter, colon, backslash and NUL, four characters, so 26 drives take 104 and
    // the last starts at 100. The list's closing NUL is not kept.
    EXPECT_EQ(Form.FDriveList.size(), 104u);
    // Drive letters come back in upper case, while FZenithPaths is in lower case.
    EXPECT_EQ(Form.FDriveList.substr(0, 4), std::string("A:\\\0", 4));
    EXPECT_EQ(Form.FDriveList.substr(100), std::string("Z:\\\0", 4));
    // Only y holds the program, so the scan has to get past every earlier drive to find it.
    EXPECT_EQ(Form.FZenithPaths, "y:\\mq\\zenith.exe;");
}

TEST_F(MainFormTest, WizardButtonsMovePagesAndClose)
{
    ServeCatalog({});
    TcvswMainForm Form(nullptr, Settings());
    Form.show();

    // Next shows page 1, Back returns to page 0, and Cancel hides the window.
    QTest::mouseClick(Form.btnNext, Qt::LeftButton);
    EXPECT_EQ(Form.PageControl1->ActivePageIndex(), 1);
    QTest::mouseClick(Form.btnBack, Qt::LeftButton);
    EXPECT_EQ(Form.PageControl1->ActivePageIndex(), 0);
    QTest::mouseClick(Form.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(Form.isVisible());

    Form.show();
    Form.acNextExecute();
    // Done on the second page hides the window just as Cancel does.
    QTest::mouseClick(Form.btnDone, Qt::LeftButton);
    EXPECT_FALSE(Form.isVisible());

    Form.show();
    // close() answering true means the form accepts the close event without asking anything.
    EXPECT_TRUE(Form.close()); // the close box
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(MainFormTest, KeyboardReachesEveryButtonInOrder)
{
    ServeCatalog({});
    TcvswMainForm Form(nullptr, Settings());
    Form.show();
    Form.activateWindow();
    // Focus checks need an active window; otherwise focusWidget can be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    EXPECT_EQ(QApplication::focusWidget(), Form.btnNext);

    // Focuses From, then presses Tab Steps times and records each focus owner's name, so the list
    // holds Steps + 1 names.
    auto Walk = [&](QWidget* From, int Steps) {
        From->setFocus();
        std::vector<QString> Seen{QApplication::focusWidget()->objectName()};
        for (int I = 0; I < Steps; ++I) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            Seen.push_back(QApplication::focusWidget()->objectName());
        }
        return Seen;
    };
    // Four tabs come back to btnNext, so the first page's tab chain is exactly these four widgets
    // and wraps; both labels take focus.
    EXPECT_EQ(Walk(Form.btnNext, 4),
              (std::vector<QString>{"btnNext", "btnCancel", "lbVersion", "lbMoreInfo", "btnNext"}));

    // Space on the focused Next moves to page 1, which hands focus to the first install button.
    QTest::keyClick(Form.btnNext, Qt::Key_Space);
    EXPECT_EQ(Form.PageControl1->ActivePageIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), Form.InstallButtons[0]);
    // Nine steps run through the seven install buttons, Back and Done, and wrap to the first
    // again.
    EXPECT_EQ(Walk(Form.InstallButtons[0], 9),
              (std::vector<QString>{"btnNovaInstall", "btnOrbitInstall", "btnQGENInstall",
                                    "btnFetcherInstall", "btnZenithInstall", "btnChronicleInstall",
                                    "btnMenuInstall", "btnBack", "btnDone", "btnNovaInstall"}));

    // QTRY_COMPARE keeps the event loop running until the page has changed or its timeout runs
    // out.
    QTest::keyClick(Form.btnBack, Qt::Key_Return);
    QTRY_COMPARE(Form.PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Form.btnNext);
}

TEST_F(MainFormTest, BiographyLinkOpensTheSitePage)
{
    ServeCatalog({});
    UrlCatcher Catcher;
    // The handler routes openUrl to the catcher instead of a browser. It is removed right after
    // the clicks so that no later test meets it.
    QDesktopServices::setUrlHandler("https", &Catcher, "Open");
    TcvswMainForm Form(nullptr, Settings());
    Form.show();

    // The text link and the picture open the same page, each once.
    QTest::mouseClick(Form.lbMoreInfo, Qt::LeftButton);
    QTest::mouseClick(Form.lbFounderPic, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");

    const QUrl Expected(QString::fromStdString(Site.BaseUrl() + "founder-bio.htm"));
    EXPECT_EQ(Catcher.Opened, (QList<QUrl>{Expected, Expected}));
}

TEST_F(MainFormTest, VersionLabelShowsTheReleaseNotes)
{
    ServeCatalog({});
    TcvswMainForm Form(nullptr, Settings());
    Form.show();

    QString Caption, Text;
    QSize Size;
    // The first function clicks the label, which opens the viewer modally; the second receives the
    // viewer while it is up and must close it, here with Escape on the memo, so the modal loop
    // ends.
    WithModal([&] { QTest::mouseClick(Form.lbVersion, Qt::LeftButton); },
              [&](QWidget* Viewer) {
                  Caption = Viewer->windowTitle();
                  Text = Viewer->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
                  Size = Viewer->size();
                  SaveScreenshot(Viewer, "release-notes");
                  QTest::keyClick(Viewer->findChild<QPlainTextEdit*>("Memo1"), Qt::Key_Escape);
              });

    EXPECT_EQ(Caption, "CvSetup Releases");
    const QString Notes = QString::fromStdString(TcvswMainForm::ReleaseNotes());
    // The memo holds line ends as '\n', so the stored notes are compared after the same change
    // from "\r\n".
    EXPECT_EQ(Text, QString(Notes).replace("\r\n", "\n"));
    EXPECT_TRUE(Text.startsWith("cvsetup is intended as new simpler way"));
    EXPECT_TRUE(Text.endsWith("1.0.0.1 03/07/2025 * First release"));
    // Twelve line breaks mean thirteen lines of notes.
    EXPECT_EQ(Text.count('\n'), 12);
    const int ScreenWidth = QGuiApplication::primaryScreen()->geometry().width();
    // The viewer is as wide as the larger of the form and a third of the screen: on a 1920-wide
    // screen a third is 640, more than 627, so it is 640 by the form's 367.
    EXPECT_EQ(Size, QSize(std::max(Form.width(), ScreenWidth / 3), Form.height()));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A catalog body that is no zlib stream stops the creation steps: the message
// is shown, the window still comes up with its design texts, and the product
// buttons refuse to run without a configuration.
TEST_F(MainFormTest, UndecodableCatalogLeavesADesignWindowThatRefusesToInstall)
{
    // The reply keeps the catalog header and a size field, so the failure comes from the zlib step
    // and not from the header.
    Site.Serve("/exes/cvvers.dat?webinstall",
               TestReply::Ok("#CVV" + SizeFieldFor(20) + "this is not a zlib stream"));

    TcvswMainForm Form(nullptr, Settings());

    // Exactly one message box comes from construction.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Plain);
    EXPECT_EQ(Boxes[0].Caption, "Corvantis Web Installer");
    EXPECT_FALSE(Boxes[0].Text.isEmpty());
    // Installer stays null, yet the application is not ended, unlike the case of a missing network
    // library.
    EXPECT_EQ(Form.Installer, nullptr);
    EXPECT_FALSE(ApplicationTerminated());
    // "Release" with no number shows that the step completing this text never ran.
    EXPECT_EQ(Form.lbVersion->text(), "Release");
    for (int Slot = 0; Slot < 7; ++Slot)
        EXPECT_EQ(VersionText(Form, Slot), "");
    EXPECT_EQ(Form.FTipsStream, nullptr);

    Form.show();
    Form.acNextExecute();
    for (TAdvToolButton* Button : Form.InstallButtons)
        QTest::mouseClick(Button, Qt::LeftButton);
    // Eight boxes: the one from construction plus one for each of the seven install buttons.
    ASSERT_EQ(Boxes.size(), 8u);
    for (std::size_t I = 1; I < Boxes.size(); ++I) {
        EXPECT_EQ(Boxes[I].Kind, TBoxKind::Plain);
        EXPECT_TRUE(
            Boxes[I].Text.startsWith("The catalog of Corvantis programs could not be read"));
    }
    // Back still works on a window left without a configuration.
    Form.btnBackClick();
    EXPECT_EQ(Form.PageControl1->ActivePageIndex(), 0);
}

// Without its network library the installer could reach nothing: it says so
// and ends before the window does anything else.
TEST_F(MainFormTest, NetworkLibraryThatCannotStartEndsTheInstaller)
{
    TInstallerSettings NoNetwork = Settings();
    // With RefuseSession set, the transport refuses to open a session, as it would without its
    // network library.
    NoNetwork.Transport.RefuseSession = true;
    TcvswMainForm Form(nullptr, NoNetwork);

    EXPECT_TRUE(ApplicationTerminated());
    EXPECT_EQ(Form.Installer, nullptr);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Information);
    EXPECT_EQ(Boxes[0].Text.toStdString(), NoNetworkLibraryMessage);
    EXPECT_EQ(Form.lbVersion->text(), "Release") << "the creation steps stopped";
    // No request reached the loopback site, so construction stopped before fetching the catalog.
    EXPECT_TRUE(Site.Requests().empty());
    // The termination also asked Qt to leave its event loop; a real start-up
    // never enters it then. The later tests' modal loops need that request
    // taken back, which one turn of the application's loop does.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

TEST_F(MainFormTest, NoCatalogLeavesLabelsEmptyAndButtonsRunTheCommand)
{
    // The site has no catalog at all: a failure that is not reported.
    TcvswMainForm Form(nullptr, Settings());
    // Unlike an undecodable catalog, a missing catalog still leaves an Installer, so the buttons
    // run their command.
    ASSERT_NE(Form.Installer, nullptr);
    for (int Slot = 0; Slot < 7; ++Slot)
        EXPECT_EQ(VersionText(Form, Slot), "");
    Form.show();
    Form.acNextExecute();
    for (TAdvToolButton* Button : Form.InstallButtons)
        QTest::mouseClick(Button, Qt::LeftButton);
    // The site has no setup files either: every slot but the menu (no menu
    // installation) reaches the download step and reports its failure, once.
    int Failed = 0;
    // Counts boxes with exactly that text; the generic download failure must never appear.
    for (const TBoxRequest& Box : Boxes) {
        Failed += Box.Text == "File not found on site - probably blocked by anti-virus.";
        EXPECT_NE(Box.Text, "download failed.");
    }
    // Six: the seven slots less the menu.
    EXPECT_EQ(Failed, 6);
}

} // namespace

#include "main_form_test.moc"
