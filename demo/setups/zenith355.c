/* Demo setup of DOS Zenith Classic: makes c:\corvantis\mq with its tips
 * folder and installs the program file it carries (a resource holding
 * zenith.exe with its own version resource) where no installation exists
 * yet; an installed zenith.exe is kept. */
#include "setup.h"

/* The resource that holds the program file (see demo_build_setup). */
#define ZENITH_PROGRAM_RESOURCE 101

static int Install(void)
{
    if (!MakeFolder("C:\\corvantis") || !MakeFolder("C:\\corvantis\\mq"))
        return Failed("could not make ", "c:\\corvantis\\mq");
    if (!MakeFolder("C:\\corvantis\\mq\\tips"))
        return Failed("could not make ", "c:\\corvantis\\mq\\tips");
    if (IsFile("C:\\corvantis\\mq\\zenith.exe")) {
        Say("kept the installed c:\\corvantis\\mq\\zenith.exe", NULL, NULL);
        return SETUP_OK;
    }
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(ZENITH_PROGRAM_RESOURCE), (LPCSTR)RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(NULL, found) : NULL;
    const void* program = loaded ? LockResource(loaded) : NULL;
    if (program == NULL)
        return Failed("carries no program file", NULL);
    if (!WriteWhole("C:\\corvantis\\mq\\zenith.exe", program, SizeofResource(NULL, found)))
        return Failed("could not write ", "c:\\corvantis\\mq\\zenith.exe");
    Say("installed " SETUP_NAME " " SETUP_VERSION " as c:\\corvantis\\mq\\zenith.exe", NULL, NULL);
    return SETUP_OK;
}
