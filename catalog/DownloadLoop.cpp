// The download loop: one transfer framed by its progress window, the pump, the
// cancel request, and the busy state shared with the install command.
#include "catalog/DownloadLoop.h"

#include "catalog/udata.h"
#include "web/uWWW.h"
#include "widgets/fmProgress.h"

#include <QCoreApplication>

namespace {

TDownloadLoop* RunningLoop = nullptr;
TDownloadLoop::TBusy BusyLevel = TDownloadLoop::TBusy::Idle;

} // namespace

TDownloadLoop::TDownloadLoop(tAbstractWebAccess& Web, const std::string& Title,
                             const std::string& Url, std::uint32_t Size)
    : FWeb(Web), FUrl(Url), FForm(new TProgressForm(nullptr)), FOldProgress(Web.OnProgress),
      FOldPulse(Web.OnPulse)
{
    ProgressForm = FForm.get();
    RunningLoop = this;
    try {
        FForm->Prepare(Title, Url, Size);
        FForm->show();
        QCoreApplication::processEvents();
    } catch (...) {
        Release();
        throw;
    }
    Web.OnProgress = DownloadProgress;
    Web.OnPulse = DownloadPulse;
}

TDownloadLoop::~TDownloadLoop()
{
    Release();
}

void TDownloadLoop::Release()
{
    FWeb.OnProgress = FOldProgress;
    FWeb.OnPulse = FOldPulse;
    if (RunningLoop == this)
        RunningLoop = nullptr;
    ProgressForm = nullptr;
    FForm.reset();
}

bool TDownloadLoop::Fetch(std::string& Content)
{
    FWeb.DownloadToString(FUrl, Content);
    return Cancelled();
}

void TDownloadLoop::Progress(std::uint32_t Done, bool& Cancel)
{
    FForm->UpdateProgress(Done);
    Cancel = Cancelled();
}

void TDownloadLoop::Pulse(bool& Cancel)
{
    if (!FPumped || std::chrono::steady_clock::now() - FLastPump >= PumpInterval) {
        QCoreApplication::processEvents();
        FLastPump = std::chrono::steady_clock::now();
        FPumped = true;
    }
    Cancel = Cancelled();
}

bool TDownloadLoop::Cancelled()
{
    // The one place the window's request is read.
    FCancelled = FCancelled || FForm->Cancelled();
    return FCancelled;
}

TDownloadLoop* TDownloadLoop::Running()
{
    return RunningLoop;
}

TDownloadLoop::TBusy TDownloadLoop::Busy()
{
    return BusyLevel;
}

TDownloadLoop::TBusyScope::TBusyScope(TBusy Level) : FPrevious(BusyLevel), FHeld(BusyLevel < Level)
{
    if (FHeld)
        BusyLevel = Level;
}

TDownloadLoop::TBusyScope::~TBusyScope()
{
    if (FHeld)
        BusyLevel = FPrevious;
}

void DownloadProgress(const std::string& /*FileName*/, std::uint32_t Done, std::uint32_t /*Total*/,
                      bool& Cancel)
{
    if (TDownloadLoop* Loop = TDownloadLoop::Running())
        Loop->Progress(Done, Cancel);
}

void DownloadPulse(bool& Cancel)
{
    if (TDownloadLoop* Loop = TDownloadLoop::Running())
        Loop->Pulse(Cancel);
}
