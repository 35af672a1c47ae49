// cvsetup, the Corvantis Web Installer.
#include "app/Startup.h"

int main(int argc, char** argv)
{
    return RunInstaller(argc, argv);
}
