// The window's view of one transfer: the progress window and the pump.
#include "app/DownloadLoop.h"

#include "widgets/fmProgress.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

TDownloadLoop::TDownloadLoop(const std::string& Title, const std::string& Url, std::uint64_t Size)
    : FForm(new TProgressForm(nullptr))
{
    // If showing the window fails, it is closed before the error is passed on.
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
    FForm.reset();
}

bool TDownloadLoop::Progress(std::uint64_t Done)
{
    FForm->UpdateProgress(Done);
    return Cancelled();
}

bool TDownloadLoop::Pulse()
{
    // The first pulse always pumps. After that, a pulse pumps only once PumpInterval has passed
    // since the last pump.
    if (!FPumped || std::chrono::steady_clock::now() - FLastPump >= PumpInterval) {
        QCoreApplication::processEvents();
        FLastPump = std::chrono::steady_clock::now();
        FPumped = true;
    }
    return Cancelled();
}

void TDownloadLoop::Say(const std::string& Text)
{
    FForm->SetStatus(Text);
}

bool TDownloadLoop::Cancelled()
{
    // The one place the window's request is read.
    FCancelled = FCancelled || FForm->Cancelled();
    return FCancelled;
}
