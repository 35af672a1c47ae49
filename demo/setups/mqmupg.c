/* Demo Corvantis Menu upgrade: updates every menu installation it finds on
 * the drives (the flash-drive layout <drive>\mqmenu.exe and the disk layout
 * <drive>\corvantis\mqmenu.exe) to its version: it writes the program file it
 * carries (resource 101, with the setup's version), or a line of text when it
 * carries none. It cannot install the menu where there is none. */
#include "setup.h"

#define PROGRAM_RESOURCE 101

static const char Content[] = "Corvantis Menu " SETUP_VERSION " (demo program)\r\n";

static int Install(void)
{
    HRSRC carried = FindResourceA(NULL, MAKEINTRESOURCEA(PROGRAM_RESOURCE), (LPCSTR)RT_RCDATA);
    HGLOBAL loaded = carried ? LoadResource(NULL, carried) : NULL;
    const void* program = loaded ? LockResource(loaded) : NULL;
    const void* data = program ? program : (const void*)Content;
    const DWORD size = program ? SizeofResource(NULL, carried) : (DWORD)(sizeof Content - 1);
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
            if (!WriteWhole(path, data, size)) {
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
