/* Demo setup of an ordinary Corvantis product: installs the product's
 * program file as c:\corvantis\<folder>\<program> and logs what it did. */
#include "setup.h"

static const char Folder[] = "C:\\corvantis\\" SETUP_FOLDER;
static const char Program[] = "C:\\corvantis\\" SETUP_FOLDER "\\" SETUP_PROGRAM;
static const char Content[] = SETUP_NAME " " SETUP_VERSION " (demo program)\r\n";

static int Install(void)
{
    if (!MakeFolder("C:\\corvantis") || !MakeFolder(Folder))
        return Failed("could not make ", Folder);
    if (!WriteWhole(Program, Content, sizeof Content - 1))
        return Failed("could not write ", Program);
    Say("installed " SETUP_NAME " " SETUP_VERSION " as c:\\corvantis\\" SETUP_FOLDER
        "\\" SETUP_PROGRAM,
        NULL, NULL);
    return SETUP_OK;
}
