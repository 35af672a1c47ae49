// The download loop: one transfer framed by its progress window, the pump, the
// cancel request, and the busy state shared with the install command.
#include "catalog/DownloadLoop.h"

#include "web/uWWW.h"
#include "widgets/fmProgress.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace {

TDownloadLoop::TBusy BusyLevel = TDownloadLoop::TBusy::Idle;

} // namespace

TDownloadLoop::TDownloadLoop(tAbstractWebAccess& Web, const std::string& Title,
                             const std::string& Url, std::uint32_t Size)
    : FWeb(Web), FUrl(Url), FForm(new TProgressForm(nullptr))
{
    ProgressForm = FForm.get();
    try {
        FForm->Prepare(Title, Url, Size);
        FForm->show();
        QCoreApplication::processEvents();
    } catch (...) {
        Release();
        throw;
    }
}

TDownloadLoop::~TDownloadLoop()
{
    Release();
}

void TDownloadLoop::Release()
{
    ProgressForm = nullptr;
    FForm.reset();
}

TDownloadResult TDownloadLoop::Fetch()
{
    TTransferHooks Hooks;
    Hooks.Progress = [this](std::uint64_t Done, std::uint64_t) { return Progress(Done); };
    Hooks.Pulse = [this] { return Pulse(); };
    return FWeb.Download(FUrl, Hooks);
}

bool TDownloadLoop::Progress(std::uint64_t Done)
{
    // The window counts in 32 bits; a larger count keeps the bar full.
    FForm->UpdateProgress(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(Done, std::numeric_limits<std::uint32_t>::max())));
    return Cancelled();
}

bool TDownloadLoop::Pulse()
{
    if (!FPumped || std::chrono::steady_clock::now() - FLastPump >= PumpInterval) {
        QCoreApplication::processEvents();
        FLastPump = std::chrono::steady_clock::now();
        FPumped = true;
    }
    return Cancelled();
}

bool TDownloadLoop::Cancelled()
{
    // The one place the window's request is read.
    FCancelled = FCancelled || FForm->Cancelled();
    return FCancelled;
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
