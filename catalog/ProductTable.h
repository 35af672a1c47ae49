// The seven programs the installer installs: one row each, in slot order.
#pragma once

#include <array>
#include <string>

// Number of product slots; a slot is 0..ProductCount-1.
constexpr int ProductCount = 7;

// One row of ProductTable. Every field but Slot is constant text.
struct TProductInfo {
    int Slot;
    const char* Key;
    const char* DisplayName;
    const char* ProgramFile;
    const char* SiteFolder;
    const char* SetupFile;
    const char* InstallFolder;
};

inline constexpr std::array<TProductInfo, ProductCount> ProductTable{{
    {0, "nova", "Nova Analyzer", "novaan.exe", "exes", "nova_setup.exe", "nova\\"},
    {1, "orbit", "Orbit Sets (4, 5, 6 and 10)", "orbitw.exe", "exes", "orbit_setup.exe", "orbit\\"},
    {2, "qgen", "Quasar Set Builder", "qgenb.exe", "exes", "qgen4_setup.exe", "qgen\\"},
    {3, "cvhnet", "Results Fetcher", "cvhnet.exe", "exes", "rfsetup.exe", "rfetcher\\"},
    {4, "zenith", "Zenith Classic", "zenith355.exe", "exes", "zenith355.exe", "c:\\mq\\"},
    {5, "cvhchron", "Chronicle Manager", "cvhchron.exe", "exes", "cvhchron_setup.exe",
     "cvhchron\\"},
    {6, "mqmenu", "Corvantis Menu", "mqmenu.exe", "exes", "mqmupg.exe", ""},
}};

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
