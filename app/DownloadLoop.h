// The window's view of one transfer: its progress window, and the message pump
// while the transfer runs, through which the window answers Pause, Cancel, the
// close box and repaints.
//
// The web layer and the installer know none of this: the installer hands the
// transfer hooks that call Progress and Pulse of the view the window gave it.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "installer/InstallUi.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class TProgressForm;

class TDownloadLoop : public TInstallUi::TTransfer {
public:
    // Events are pumped at the pulse, at most this often. The web layer gives
    // the pulse at most every 20 ms, counted from the end of the last one, so
    // every pulse pumps.
    static constexpr std::chrono::milliseconds PumpInterval{20};

    // Shows a fresh progress window for the transfer of Url (Size bytes
    // expected) and pumps once so that it is drawn.
    TDownloadLoop(const std::string& Title, const std::string& Url, std::uint64_t Size);
    // Closes the window, also when the transfer raised.
    ~TDownloadLoop() override;
    TDownloadLoop(const TDownloadLoop&) = delete;
    TDownloadLoop& operator=(const TDownloadLoop&) = delete;

    // One block arrived: moves the bar; answers whether to stop.
    bool Progress(std::uint64_t Done) override;
    // The pulse: lets the window handle its events; answers whether to stop.
    bool Pulse() override;
    // The user asked to stop (Cancel or the close box); never withdrawn.
    bool Cancelled() override;
    // Shown in the window in place of the sizes and the time left.
    void Say(const std::string& Text) override;

private:
    void Release();

    std::unique_ptr<TProgressForm> FForm;
    bool FCancelled = false;
    bool FPumped = false;
    std::chrono::steady_clock::time_point FLastPump;
};
