/* Demo setup of an ordinary Corvantis product: installs the product's
 * program file as c:\corvantis\<folder>\<program> and logs what it did. The
 * program file is the one the setup carries (resource 101, a small Windows
 * program whose version resource is the setup's version), so that what is
 * installed can be told by its version; a setup built without one installs a
 * line of text instead. */
#include "setup.h"

#define PROGRAM_RESOURCE 101

static const char Folder[] = "C:\\corvantis\\" SETUP_FOLDER;
static const char Program[] = "C:\\corvantis\\" SETUP_FOLDER "\\" SETUP_PROGRAM;
static const char Content[] = SETUP_NAME " " SETUP_VERSION " (demo program)\r\n";

static int Install(void)
{
    if (!MakeFolder("C:\\corvantis") || !MakeFolder(Folder))
        return Failed("could not make ", Folder);
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(PROGRAM_RESOURCE), (LPCSTR)RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(NULL, found) : NULL;
    const void* carried = loaded ? LockResource(loaded) : NULL;
    const BOOL written = carried != NULL
                             ? WriteWhole(Program, carried, SizeofResource(NULL, found))
                             : WriteWhole(Program, Content, sizeof Content - 1);
    if (!written)
        return Failed("could not write ", Program);
    Say("installed " SETUP_NAME " " SETUP_VERSION " as c:\\corvantis\\" SETUP_FOLDER
        "\\" SETUP_PROGRAM,
        NULL, NULL);
    return SETUP_OK;
}
