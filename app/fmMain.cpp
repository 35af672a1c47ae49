// The main window's creation steps and handlers.
#include "app/fmMain.h"

#include "app/Application.h"
#include "app/fmViewMemo.h"
#include "catalog/ProductTable.h"
#include "cvconfig.h"
#include "installer/Installer.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "support/Resources.h"
#include "widgets/AdvToolButton.h"
#include "widgets/AppException.h"
#include "widgets/ClickLabel.h"
#include "widgets/PageControl.h"
#include "widgets/QtAnsi.h"
#include "widgets/WindowRoutines.h"

#include <QDesktopServices>
#include <QIODevice>
#include <QLabel>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QUrl>

// Category for the warnings logged when creation stops.
Q_LOGGING_CATEGORY(lcMainForm, "cvsetup.mainform")

namespace {

void SetLabelText(QLabel* Label, const std::string& Ansi)
{
    Label->setText(AnsiToQString(Ansi));
    // Resized after the text changes so the label's size follows the new text.
    Label->adjustSize();
}

} // namespace

TcvswMainForm::TcvswMainForm(QWidget* Parent, const TInstallerSettings& Settings)
    : QWidget(Parent), FInstallerSettings(Settings)
{
    // BuildWindow must come first: FormCreate writes into labels and the page control that it
    // creates.
    BuildWindow();
    FormCreate();
}

TcvswMainForm::~TcvswMainForm()
{
    FormDestroy();
}

void TcvswMainForm::FormCreate()
{
    try {
        Installer = CreateInstaller(FInstallUi, FInstallerSettings);
        // With no installer the application is told to end; RunInstaller checks
        // ApplicationTerminated after construction and returns before showing the window.
        if (Installer == nullptr) {
            ApplicationTerminate();
            return;
        }
        lbVersion->setText(AnsiToQString("Release " + GetAppVersionString()));
        lbVersion->adjustSize();
        // Centred after adjustSize so the centring uses the label's new width.
        CenterLabel(lbVersion);

        // The drive list must be read first: FindZenithPrograms reads it through DriveRoots.
        FDriveList = ReadLogicalDrives();
        FZenithPaths = FindZenithPrograms();
        ShowVersions();

        FTipsStream = OpenRCData("rctips");

        lbFounderCaption->setAutoFillBackground(false);
        lbMoreInfo->setAutoFillBackground(false);
        PageControl1->SetActivePageIndex(0);
    } catch (const std::exception& E) {
        // Any std::exception skips the remaining creation steps; it is logged and then handed to
        // ApplicationHandleException.
        qCWarning(lcMainForm) << "creation stopped:" << E.what();
        ApplicationHandleException(E);
    }
}

void TcvswMainForm::ShowVersions()
{
    for (int Slot = 0; Slot < ProductCount; ++Slot)
        SetLabelText(VersionLabels[Slot], Installer->CatalogVersion(Slot));
    // An empty list means no Zenith Classic program was found, and the catalog's version stays.
    if (FZenithPaths.empty())
        return;
    std::string Rest = FZenithPaths;
    std::string First;
    SplitToken(Rest, ";", First);
    const std::string Installed = GetFileVersionString(First);
    // Text order, byte by byte: "3.9.0.0" is greater than "3.55.1.24".
    if (QStringToAnsi(lbZenithVer->text()) < Installed)
        SetLabelText(lbZenithVer, Installed);
}

std::vector<TDriveRoot> TcvswMainForm::DriveRoots() const
{
    return DriveRootsOf(FDriveList);
}

std::string TcvswMainForm::FindZenithPrograms() const
{
    std::string Result;
    // Every path gets a ";" after it, the last too: two paths give "a;b;", none gives "".
    for (const std::string& Path : FindZenithProgramFiles(DriveRoots()))
        Result += Path + ";";
    return Result;
}

void TcvswMainForm::MakeLabelsTransparent()
{
    // findChildren searches recursively, so labels on both pages and inside panels are reached.
    for (QLabel* Label : findChildren<QLabel*>())
        Label->setAutoFillBackground(false);
}

void TcvswMainForm::FormShow()
{
    MakeLabelsTransparent();
}

void TcvswMainForm::FormDestroy()
{
    FTipsStream.reset();
}

std::string TcvswMainForm::FounderPageUrl() const
{
    // Without an installer the build's configured site root is used.
    const std::string Root = Installer != nullptr ? Installer->SiteRoot : CVSETUP_SITE_ROOT;
    return Root + "founder-bio.htm";
}

void TcvswMainForm::lbMoreInfoClick()
{
    // The browser's answer does not matter here.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(FounderPageUrl())));
}

const std::string& TcvswMainForm::ReleaseNotes()
{
    static const std::string Notes =
        "cvsetup is intended as new simpler way to install any of Corvantis programs. It takes "
        "care of downloading and running the proper installers and it fixes the DOS Zenith "
        "Classic 3.55.20 release by replacing zenith.exe.\r\n\r\n"
        "1.0.0.4 04/09/2025\r\n"
        "  * Added installed flash drive images to ZC searches.\r\n"
        "  * Fixed install of cvhchronor which was not working.\r\n"
        "  * Added release notes in on-click event.\r\n"
        "1.0.0.3 03/26/2025\r\n"
        "  * Fixed zenith install when ZC was newly installed. \r\n"
        "    It was not patching it.\r\n"
        "1.0.0.2 03/13/2025\r\n"
        "  * Changed to show windows progress bar when deleting\r\n"
        "    tips files.\r\n"
        "1.0.0.1 03/07/2025 * First release";
    return Notes;
}

void TcvswMainForm::lbVersionClick()
{
    ShowViewMemo(this, "CvSetup Releases", vmText, ReleaseNotes());
}

void TcvswMainForm::acNextExecute()
{
    PageControl1->SetActivePageIndex(1);
    // Focus goes to the first product's install button so the keyboard lands on the new page.
    InstallButtons[0]->setFocus();
}

void TcvswMainForm::btnBackClick()
{
    PageControl1->SetActivePageIndex(0);
    btnNext->setFocus();
}

void TcvswMainForm::acCancelExecute()
{
    close();
}

void TcvswMainForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Only shows that the program itself asks for make labels transparent; the window system
    // re-showing the window does not.
    if (!Event->spontaneous())
        FormShow();
}

void TcvswMainForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // Resize events can arrive before BuildWindow has made the page control; once it exists it
    // fills the whole window.
    if (PageControl1 != nullptr)
        PageControl1->setGeometry(rect());
}
