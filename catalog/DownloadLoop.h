// The frame of one product download: its progress window, the message pump
// while the transfer runs, the user's cancel request, and the one busy state
// that keeps a second install or download from starting over a running one.
//
// The web layer knows none of this. The loop hands its transfer two hooks bound
// to itself: progress (each block) moves the bar, the pulse (at most every
// 20 ms, bytes or none) pumps the window's events; both pass the user's cancel
// request back.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "web/uWWW.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class TProgressForm;

class TDownloadLoop {
public:
    // Events are pumped at the pulse, at most this often. The web layer gives
    // the pulse at most every 20 ms, counted from the end of the last one, so
    // every pulse pumps.
    static constexpr std::chrono::milliseconds PumpInterval{20};

    // Shows a fresh progress window for the transfer of Url (Size bytes
    // expected), sets ProgressForm to it and pumps once so that it is drawn.
    TDownloadLoop(tAbstractWebAccess& Web, const std::string& Title, const std::string& Url,
                  std::uint32_t Size);
    // Clears ProgressForm and closes the window, also when the transfer raised.
    ~TDownloadLoop();
    TDownloadLoop(const TDownloadLoop&) = delete;
    TDownloadLoop& operator=(const TDownloadLoop&) = delete;

    // Fetches Url through Web, the window following the transfer; gives back
    // what the transfer gave. A cancel ends it as TWebFailure::Cancelled, but
    // Cancelled() is what says whether the user asked to stop.
    TDownloadResult Fetch();

    // The user asked to stop (Cancel or the close box); never withdrawn.
    bool Cancelled();

    // What runs. The install command may start downloads; a download, with
    // the setup it starts and the pump after it, lets nothing else start.
    enum class TBusy { Idle, Install, Download };

    static TBusy Busy();

    // Takes the busy state at Level for its lifetime when less runs, and is
    // refused (Held false, nothing changes) otherwise: an install while
    // anything runs, a download while a download runs. The pumps of a running
    // command deliver clicks; this is what drops them.
    class TBusyScope {
    public:
        explicit TBusyScope(TBusy Level);
        ~TBusyScope();
        TBusyScope(const TBusyScope&) = delete;
        TBusyScope& operator=(const TBusyScope&) = delete;

        bool Held() const { return FHeld; }

    private:
        TBusy FPrevious;
        bool FHeld;
    };

private:
    void Release();
    // One block arrived: moves the bar; answers whether to stop.
    bool Progress(std::uint64_t Done);
    // The pulse: lets the window handle its events (Pause, Cancel, the close
    // box, repaints); answers whether to stop.
    bool Pulse();

    tAbstractWebAccess& FWeb;
    std::string FUrl;
    std::unique_ptr<TProgressForm> FForm;
    bool FCancelled = false;
    bool FPumped = false; // a pulse has pumped; FLastPump holds when it ended
    std::chrono::steady_clock::time_point FLastPump;
};
