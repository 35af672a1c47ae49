// TcvswMainForm: the installer's main window, a two-page wizard. The welcome
// page greets the user; the product page has one row per product slot (0..6)
// with the product's name, the catalog's version and a button that runs the
// install command for that slot. Construction builds the window as designed
// and then runs FormCreate: it creates the configuration object (which
// fetches the catalog), fills the version labels and gathers what the install
// command works on (drive list, installed Zenith Classic program files, the
// tips archive).
//
// Components carry object names of the design where those say what they are
// (lbNovaVer, btnNovaInstall, PageControl1, ...), so tests find them.
//
// Design names: TcvswMainForm; its components PageControl1, tsPage0, tsPage1,
// lbFounderPic, lbFounderCaption, lbMoreInfo, lbBackCorvantis, lbRedCorvantis,
// lbSoftware, lbInstaller, lbVersion, btnCancel, lbZenithVer, btnBack,
// btnDone, ActionList1, acCancel and acNext, and, renamed for what they are,
// pnWelcome (Panel1), lbClickNext (Label4), btnNext (BtnOK) and
// btnChronicleInstall (AdvToolButton2); its fields FDriveList, FZenithPaths,
// FTipsStream and Installer (once ConfigData, the one global configuration
// object); its
// handlers FormCreate, FormShow, FormDestroy, lbMoreInfoClick,
// lbVersionClick, acNextExecute, btnBackClick, acCancelExecute and
// acInstallExecute; its operations FindZenithPrograms, MakeLabelsTransparent
// and FindMenuInstallation. The other names are the project's own.
#pragma once

#include "app/WindowInstallUi.h"
#include "catalog/ProductTable.h"
#include "installer/Installer.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QIODevice;
class QLabel;
class QToolButton;
class TAdvToolButton;
class TClickLabel;
class TGradientPanel;
class TPageControl;
class TTabSheet;

class TcvswMainForm : public QWidget {
    Q_OBJECT
public:
    // Settings: what the installer is made with (the build's own by default).
    explicit TcvswMainForm(QWidget* Parent = nullptr, const TInstallerSettings& Settings = {});
    ~TcvswMainForm() override;

    // ---- components
    TPageControl* PageControl1 = nullptr;
    TTabSheet* tsPage0 = nullptr;
    TTabSheet* tsPage1 = nullptr;
    // welcome page
    TClickLabel* lbFounderPic = nullptr;
    QLabel* lbFounderCaption = nullptr;
    TClickLabel* lbMoreInfo = nullptr;
    QWidget* pnWelcome = nullptr;
    QLabel* lbBackCorvantis = nullptr;
    QLabel* lbRedCorvantis = nullptr;
    QLabel* lbSoftware = nullptr;
    QLabel* lbInstaller = nullptr;
    TClickLabel* lbVersion = nullptr;
    QLabel* lbClickNext = nullptr;
    TAdvToolButton* btnNext = nullptr;
    TAdvToolButton* btnCancel = nullptr;
    // product page, one row per slot
    std::array<TGradientPanel*, ProductCount> ProductRows{};
    std::array<QWidget*, ProductCount> ProductIcons{}; // speed buttons or "O*"/"Q*" labels
    std::array<QLabel*, ProductCount> ProductNames{};
    std::array<QLabel*, ProductCount> VersionLabels{}; // lbNovaVer .. lbCvhMenu
    std::array<TAdvToolButton*, ProductCount> InstallButtons{};
    QLabel* lbZenithVer = nullptr;
    TAdvToolButton* btnBack = nullptr;
    TAdvToolButton* btnDone = nullptr;
    QObject* ActionList1 = nullptr;
    QAction* acCancel = nullptr;
    QAction* acNext = nullptr;

    // ---- fields
    // Drive roots as GetLogicalDriveStringsA gives them, each followed by NUL.
    std::string FDriveList;
    // Zenith Classic program files, each full path followed by ";".
    std::string FZenithPaths;
    // The tips archive (resource "rctips"); null when it could not be opened.
    std::unique_ptr<QIODevice> FTipsStream;
    // What the installer asks, tells and shows through this window.
    TWindowInstallUi FInstallUi;
    // What the installer is made with.
    TInstallerSettings FInstallerSettings;
    // The installer this window is a face of; null when it could not be made.
    std::unique_ptr<TInstaller> Installer;

    // ---- handlers
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void lbMoreInfoClick();
    void lbVersionClick();
    void acNextExecute();
    void btnBackClick();
    void acCancelExecute();
    // The install command; Sender is a product button, its Tag the slot.
    void acInstallExecute(QObject* Sender);

    // ---- operations
    // Zenith Classic program files on the fixed and network drives of
    // FDriveList, in drive order, each followed by ";"; changes nothing.
    std::string FindZenithPrograms() const;
    // Fills the version labels from the catalog; Zenith Classic's shows the
    // installed version instead where that one is greater.
    void ShowVersions();
    // Gives every label of the window a transparent background.
    void MakeLabelsTransparent();
    // The drive roots of FDriveList in list order, lower-cased ("c:\\"), each
    // with its drive type.
    std::vector<TDriveRoot> DriveRoots() const;
    // Whether a menu installation is on one of the drives of FDriveList.
    bool FindMenuInstallation();

    // The biography page's address: the site root + "founder-bio.htm".
    std::string FounderPageUrl() const;
    // The release notes the version label shows.
    static const std::string& ReleaseNotes();

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void BuildWindow();
    void BuildWelcomePage();
    void BuildProductPage();
    void BuildProductRow(int Slot);
    void SetTabOrder();
    void CentreOnScreen();
};

// The drive strings of this machine: asks GetLogicalDriveStringsA with room
// for 26 drives and, when the system needs more (26 drives take 105
// characters with the closing NUL), asks again with the length it needs.
