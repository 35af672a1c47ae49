#include "app/Startup.h"

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/fmMain.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "widgets/QtAnsi.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// One copy runs per program file, so the instance is named after the
// program's own path. A program outside every drive of the prefix (one
// without z:) has no such path; it is named by its host path then, in the
// form Wine gives such files (\\?\unix\...).
std::string InstanceName()
{
    std::string Own = ModuleFileName();
    if (Own.empty()) {
        Own = "\\\\?\\unix" + QStringToAnsi(QCoreApplication::applicationFilePath());
        std::replace(Own.begin(), Own.end(), '/', '\\');
    }
    return SafeObjectName(Own);
}

} // namespace

int RunInstaller(int& Argc, char** Argv)
{
    // A command is answered without a window (and so without a display);
    // with none the program is the window.
    if (!WantsWindow(Argc, Argv))
        return RunCommandLine(Argc, Argv);

    TcvsApplication App(Argc, Argv);
    TSingleInstance Instance(InstanceName());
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
