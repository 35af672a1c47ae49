// Prints the version text the installer reads from a file: the four numbers
// of its version resource, or "date: " and its date. The file is named by its
// Windows path in the prefix that WINEPREFIX names.
#include "support/QelUtils.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    if (argc != 2) {
        std::fputs("usage: e2e_fileversion <windows path>\n", stderr);
        return 64;
    }
    std::puts(GetFileVersionString(argv[1]).c_str());
    return 0;
}
