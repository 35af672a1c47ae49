// The seven programs the installer installs: one row each, in slot order,
// with each product's names, files and folders and the texts of its row on
// the main window. The main window, the downloads, the publisher's tool and
// the demo (through "cvcatalog products") all take them from here.
//
// Design names: TProductInfo with Slot, Key, DisplayName, ProgramFile,
// SiteFolder, SetupFile and InstallFolder; ProductTable; FindProductSlot. The
// other names are the project's own.
#pragma once

#include <array>
#include <string>

// Number of product slots; a slot is 0..ProductCount-1.
constexpr int ProductCount = 7;

// What installing a product takes beside downloading and running its setup.
// The install command follows it for every product; nothing else tells the
// products apart.
struct TInstallPlan {
    // A question asked first (windows-1252, CR LF); YES goes on, CANCEL ends
    // the install with nothing done. Null when there is none.
    const char* Confirm = nullptr;
    // Only an update: the setup runs only where an installation is found on a
    // drive; otherwise this message (windows-1252, CR LF) is shown instead.
    // Null when the setup installs afresh.
    const char* OnlyWhereFound = nullptr;
    // The installations' tip pages are re-installed first, and every
    // installed program file is replaced with the fixed build afterwards.
    bool TipsAndFix = false;
    // The setup asks for administrator rights when it starts.
    bool Elevated = false;
};

// The question asked before Chronicle Manager is installed.
inline constexpr char ChronicleWarning[] =
    "Corvantis Chronicle Manager should ONLY be \r\ninstalled if you DO NOT OWN Nova "
    "\r\nAnalyzer. If you install both, the last one \r\ninstalled will be designated as the "
    "owner \r\nof our Corvantis Chronicle Files.\r\n\r\nClick YES to install anyway, or "
    "CANCEL.\r\n";

// What an update of the menu says when no menu installation is found.
inline constexpr char MenuNotFoundWarning[] =
    "Corvantis Flash drive installation was not \r\nfound. This option can only update the "
    "\r\nCorvantis Menu. It cannot perform a new \r\ninstall.\r\n\r\nIf you own a Corvantis "
    "Flash drive, please\r\ninsert it in a USB port then try this option \r\nagain.";

// One row of ProductTable. Every field but Slot and Plan is constant text.
struct TProductInfo {
    int Slot;
    // Catalog lines belong to the product whose Key they name (letter case aside).
    const char* Key;
    // The title of the progress window while the product's setup downloads.
    const char* DisplayName;
    // The installed program's file name.
    const char* ProgramFile;
    // The site folder that holds the setup file.
    const char* SiteFolder;
    // The setup's file name, on the site and in the downloads folder.
    const char* SetupFile;
    // Relative for most rows, absolute for Zenith Classic, empty for the menu.
    const char* InstallFolder;
    // The name on the product's row of the main window (UTF-8).
    const char* Caption;
    // The row's icon: a picture's resource path (":/images/nova.png"), or the
    // text drawn in its place ("O*").
    const char* Icon;
    // The product's name in its button's hint ("Click to Install ..."); null
    // when that is the caption without its trade mark sign.
    const char* HintName;
    // The product's name in its button's accessible name ("Install ..."); null
    // when that is the hint's name.
    const char* ShortName;
    // What its install takes beside its setup.
    TInstallPlan Plan = {};
};

inline constexpr std::array<TProductInfo, ProductCount> ProductTable{{
    {0, "nova", "Nova Analyzer", "novaan.exe", "exes", "nova_setup.exe", "nova\\",
     "Nova Analyzer\u2122", ":/images/nova.png", nullptr, nullptr},
    {1, "orbit", "Orbit Sets (4, 5, 6 and 10)", "orbitw.exe", "exes", "orbit_setup.exe", "orbit\\",
     "Orbit Sets 4, 5, 6 and 10\u2122", "O*", "Orbit Sets (4, 5, 6 or 10)", "Orbit Sets"},
    {2, "qgen", "Quasar Set Builder", "qgenb.exe", "exes", "qgen4_setup.exe", "qgen\\",
     "Quasar Set Builder\u2122", "Q*", nullptr, nullptr},
    {3, "cvhnet", "Results Fetcher", "cvhnet.exe", "exes", "rfsetup.exe", "rfetcher\\",
     "Results Fetcher", ":/images/fetcher.png", nullptr, nullptr},
    {4,
     "zenith",
     "Zenith Classic",
     "zenith355.exe",
     "exes",
     "zenith355.exe",
     "c:\\mq\\",
     "DOS Zenith Classic",
     ":/images/zenith.png",
     nullptr,
     nullptr,
     {.TipsAndFix = true, .Elevated = true}},
    {5,
     "cvhchron",
     "Chronicle Manager",
     "cvhchron.exe",
     "exes",
     "cvhchron_setup.exe",
     "cvhchron\\",
     "Chronicle Manager",
     ":/images/chronicle.png",
     nullptr,
     nullptr,
     {.Confirm = ChronicleWarning}},
    {6,
     "mqmenu",
     "Corvantis Menu",
     "mqmenu.exe",
     "exes",
     "mqmupg.exe",
     "",
     "Corvantis Menu",
     ":/images/menu.png",
     nullptr,
     nullptr,
     {.OnlyWhereFound = MenuNotFoundWarning}},
}};

// The fixed build of the old DOS program of Zenith Classic: the file the site
// offers beside the setups and the name of the program files it replaces.
inline constexpr char ZenithFixFile[] = "zenith.exe";

// The product slots by name.
namespace ProductSlot {
inline constexpr int Nova = 0;
inline constexpr int Orbit = 1;
inline constexpr int Quasar = 2;
inline constexpr int Fetcher = 3;
inline constexpr int Zenith = 4;
inline constexpr int Chronicle = 5;
inline constexpr int Menu = 6;
} // namespace ProductSlot

// The slot of the ProductTable row whose Key equals Key without regard to
// ASCII letter case; -1 when no row matches.
int FindProductSlot(const std::string& Key);

// The product's name in its button's hint: HintName, else the caption
// without a closing trade mark sign.
std::string ProductHintName(const TProductInfo& Row);

// The product's name in its button's accessible name: ShortName, else
// ProductHintName.
std::string ProductShortName(const TProductInfo& Row);

// Whether the row's Icon names a picture resource rather than a text icon.
bool HasPictureIcon(const TProductInfo& Row);
