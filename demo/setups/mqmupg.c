/* Demo Corvantis Menu upgrade: updates every menu installation it finds on
 * the drives (the flash-drive layout <drive>\mqmenu.exe and the disk layout
 * <drive>\corvantis\mqmenu.exe) to its version. It cannot install the menu
 * where there is none. */
#include "setup.h"

static const char Content[] = "Corvantis Menu " SETUP_VERSION " (demo program)\r\n";

static int Install(void)
{
    static const char* const Layouts[] = {"mqmenu.exe", "corvantis\\mqmenu.exe"};
    const DWORD drives = GetLogicalDrives();
    int found = 0, failed = 0;
    char letter;
    /* z: stops short: Wine gives it the host's root, never a menu drive. */
    for (letter = 'a'; letter < 'z'; ++letter) {
        if (!(drives & (1u << (letter - 'a'))))
            continue;
        char root[4] = {letter, ':', '\\', '\0'};
        const UINT type = GetDriveTypeA(root);
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_REMOTE)
            continue;
        size_t i;
        for (i = 0; i < sizeof Layouts / sizeof Layouts[0]; ++i) {
            char path[MAX_PATH];
            path[0] = '\0';
            Append(path, sizeof path, root);
            Append(path, sizeof path, Layouts[i]);
            if (!IsFile(path))
                continue;
            found = 1;
            if (!WriteWhole(path, Content, sizeof Content - 1)) {
                Failed("could not update ", path);
                failed = 1;
                continue;
            }
            Say("updated ", path, " to Corvantis Menu " SETUP_VERSION);
        }
    }
    if (!found) {
        Say("no Corvantis Menu installation found; nothing updated", NULL, NULL);
        return SETUP_NOTHING;
    }
    return failed ? SETUP_FAILED : SETUP_OK;
}
