#include "app/Startup.h"

#include "app/Application.h"
#include "app/SingleInstance.h"
#include "app/fmMain.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"

int RunInstaller(int& Argc, char** Argv)
{
    TcvsApplication App(Argc, Argv);

    // The program reads no options: the arguments are left to the toolkit.
    TSingleInstance Instance(SafeObjectName(ModuleFileName()));
    if (!Instance.Acquire()) {
        Instance.AskFirstToRaise();
        return 0;
    }

    TcvswMainForm Form;
    if (ApplicationTerminated())
        return 0;
    Instance.SetMainWindow(&Form);
    Form.show();
    App.exec();
    return 0;
}
