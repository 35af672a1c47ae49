// The window's view of one transfer: the progress window and the pump.
#include "app/DownloadLoop.h"

#include "widgets/fmProgress.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

TDownloadLoop::TDownloadLoop(const std::string& Title, const std::string& Url, std::uint64_t Size)
    : FForm(new TProgressForm(nullptr))
{
    try {
        // The window counts in 32 bits; a larger size keeps the bar's scale.
        FForm->Prepare(Title, Url,
                       static_cast<std::uint32_t>(std::min<std::uint64_t>(
                           Size, std::numeric_limits<std::uint32_t>::max())));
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
    FForm.reset();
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
