/*
 * Gives the installer a face on the terminal: messages and questions go to standard error, answers
 * come from standard input, and each download reports through a TTerminalTransfer. The constructor
 * can install a SIGINT handler that only sets a flag, and transfers poll that flag through
 * Cancelled, so Ctrl-C becomes the Cancel answer of Progress and Pulse instead of ending the
 * process; the destructor puts the earlier handler back. Every installer text passes through
 * ForTerminal before it is written. On a terminal, progress is a bar redrawn in place with a
 * carriage return and an erase-line sequence; elsewhere it is one line per tenth of the way.
 */
#include "app/TerminalInstallUi.h"

#include "platform/AnsiText.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Set by Ctrl-C (SIGINT) while a face is up; read by the transfers.
volatile std::sig_atomic_t InterruptSeen = 0;

// The handler only stores into a sig_atomic_t; all other work reads the flag later, outside the
// signal.
extern "C" void OnInterrupt(int)
{
    InterruptSeen = 1;
}

// A text of the installer (windows-1252, lines ending CR LF) as the terminal
// shows it: UTF-8, lines ending LF, no blank lines at its end.
std::string ForTerminal(const std::string& Text)
{
    // Dropping every CR turns CR LF into LF; a lone CR anywhere in the text is dropped as well.
    std::string Lines;
    for (const char C : AnsiToUtf8(Text))
        if (C != '\r')
            Lines += C;
    // Trailing newlines are removed so each caller adds exactly one, e.g. "Done\r\n\r\n" becomes
    // "Done".
    while (!Lines.empty() && Lines.back() == '\n')
        Lines.pop_back();
    return Lines;
}

void Write(const std::string& Text)
{
    // Flushed at once so a bar line that has no newline appears before the next redraw.
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fflush(stderr);
}

// "12.4 MB": sizes in units of 1024.
std::string SizeText(double Bytes)
{
    const char* Units[] = {"bytes", "KB", "MB", "GB", "TB"};
    int Unit = 0;
    // Divides until the value is under 1024 or the unit is TB, the last one; e.g. 13,002,342 bytes
    // gives 12,697.6 KB and then "12.4 MB", while 512 stays "512 bytes" with no decimal.
    while (Bytes >= 1024 && Unit < 4) {
        Bytes /= 1024;
        ++Unit;
    }
    char Text[32];
    std::snprintf(Text, sizeof Text, Unit == 0 ? "%.0f %s" : "%.1f %s", Bytes, Units[Unit]);
    return Text;
}

std::string DurationText(double Seconds)
{
    // Rounds to the nearest second, then uses h:mm:ss from an hour on and m:ss below it; e.g.
    // 3725.4 gives 3725, "1:02:05", and 75.6 gives 76, "1:16".
    const auto Whole = static_cast<long long>(Seconds + 0.5);
    char Text[32];
    if (Whole >= 3600)
        std::snprintf(Text, sizeof Text, "%lld:%02lld:%02lld", Whole / 3600, Whole / 60 % 60,
                      Whole % 60);
    else
        std::snprintf(Text, sizeof Text, "%lld:%02lld", Whole / 60, Whole % 60);
    return Text;
}

// One transfer on the terminal: a bar redrawn in place at most ten times a
// second on a terminal; elsewhere a line at every tenth of the way.
class TTerminalTransfer : public TInstallUi::TTransfer {
public:
    TTerminalTransfer(const std::string& Title, const std::string& Url, std::uint64_t Size)
        : FTitle(ForTerminal(Title)), FSize(Size), FTerminal(IsTerminal(TStandardStream::Error)),
          FStart(Clock::now())
    {
        // The announcing line ends in a newline, so the bar that follows starts on a line of its
        // own.
        Write("Downloading " + FTitle + " from " + ForTerminal(Url) + " (" +
              SizeText(static_cast<double>(Size)) + ")\n");
    }
    ~TTerminalTransfer() override
    {
        // A bar or countdown line is left without a newline; closing it here keeps later output
        // off that line.
        if (FTerminal && FDrawn)
            Write("\n");
    }

    bool Progress(std::uint64_t Done) override
    {
        FDone = Done;
        const auto Now = Clock::now();
        if (FTerminal) {
            // Redraws are held to one per 100 ms, but reaching the full size always draws, so the
            // bar ends at 100 %.
            if (Done == FSize || Now - FLastDraw >= std::chrono::milliseconds(100)) {
                FLastDraw = Now;
                Draw(Now);
            }
        } else if (FSize > 0) {
            // Integer tenths: 37 of 100 gives 3, printed once as "30 %"; a jump from 2 to 5 prints
            // only "50 %", and a size of zero prints nothing.
            const std::uint64_t Tenth = Done * 10 / FSize;
            if (Tenth > FTenthsSaid) {
                FTenthsSaid = Tenth;
                Write(FTitle + ": " + std::to_string(Tenth * 10) + " % (" +
                      SizeText(static_cast<double>(Done)) + " of " +
                      SizeText(static_cast<double>(FSize)) + ")\n");
            }
        }
        return Cancelled();
    }
    bool Pulse() override { return Cancelled(); }
    bool Cancelled() override { return InterruptSeen != 0; }
    void Say(const std::string& Text) override
    {
        // The same text twice in a row writes nothing.
        if (Text.empty() || Text == FSaid)
            return;
        // A countdown is one line on a terminal, redrawn; elsewhere the
        // first of its lines is enough.
        if (FTerminal) {
            Write("\r\033[K" + ForTerminal(Text));
            FDrawn = true;
        } else if (FSaid.substr(0, FSaid.find(" - ")) != Text.substr(0, Text.find(" - "))) {
            Write(ForTerminal(Text) + "\n");
        }
        FSaid = Text;
    }

private:
    void Draw(Clock::time_point Now)
    {
        constexpr int Width = 30;
        // A zero size gives a part of 0 instead of dividing by zero; Filled truncates, so half of
        // 30 is 15 '#' and 15 '.'.
        const double Part = FSize > 0 ? static_cast<double>(FDone) / FSize : 0;
        const int Filled = static_cast<int>(Part * Width);
        const double Seconds = std::chrono::duration<double>(Now - FStart).count();
        const double Rate = Seconds > 0 ? static_cast<double>(FDone) / Seconds : 0;
        std::string Line = "\r\033[K[" + std::string(static_cast<std::size_t>(Filled), '#') +
                           std::string(static_cast<std::size_t>(Width - Filled), '.') + "] ";
        char Percent[8];
        // The percentage truncates, so 99.9 % shows as " 99 %".
        std::snprintf(Percent, sizeof Percent, "%3d %%", static_cast<int>(Part * 100));
        Line += std::string(Percent) + "  " + SizeText(static_cast<double>(FDone)) + " of " +
                SizeText(static_cast<double>(FSize));
        // Rate and time left wait for the first second; time left is the remaining bytes over the
        // rate, e.g. 60 MB left at 2 MB/s gives "0:30".
        if (Rate > 0 && Seconds >= 1) {
            Line += "  " + SizeText(Rate) + "/s";
            if (FDone < FSize)
                Line += "  " + DurationText(static_cast<double>(FSize - FDone) / Rate) + " left";
        }
        Write(Line);
        FDrawn = true;
        // The bar overwrote any said text, so clearing FSaid lets Say write the same text again.
        FSaid.clear();
    }

    std::string FTitle;
    std::uint64_t FSize;
    bool FTerminal;
    Clock::time_point FStart;
    // Starts at the clock's epoch, so the first Progress on a terminal draws at once.
    Clock::time_point FLastDraw{};
    std::uint64_t FDone = 0;
    // The highest tenth already printed when not on a terminal.
    std::uint64_t FTenthsSaid = 0;
    bool FDrawn = false;
    std::string FSaid;
};

// A wait here has nothing to show or end; BeginWait's single line is all of it.
class TTerminalWait : public TInstallUi::TWait {};

} // namespace

TTerminalInstallUi::TTerminalInstallUi(bool AssumeYes, bool CatchInterrupt)
    : FAssumeYes(AssumeYes), FCatchInterrupt(CatchInterrupt)
{
    // Reset even when not catching, so a Ctrl-C seen under an earlier face does not cancel this
    // one.
    InterruptSeen = 0;
    if (!CatchInterrupt)
        return;
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    sigemptyset(&Action.sa_mask);
    // No SA_RESTART: a question waiting for its answer ends at Ctrl-C.
    sigaction(SIGINT, &Action, &FEarlierInterrupt);
}

TTerminalInstallUi::~TTerminalInstallUi()
{
    // Only a face that installed the handler restores the one it saved.
    if (FCatchInterrupt)
        sigaction(SIGINT, &FEarlierInterrupt, nullptr);
}

bool TTerminalInstallUi::Interrupted()
{
    return InterruptSeen != 0;
}

void TTerminalInstallUi::Tell(TMessage, const std::string& Text)
{
    Write("cvsetup: " + ForTerminal(Text) + "\n");
}

bool TTerminalInstallUi::Ask(const std::string& Text)
{
    Write(ForTerminal(Text) + "\n");
    if (FAssumeYes) {
        Write("YES (--yes)\n");
        return true;
    }
    // With no terminal on standard input the question is answered CANCEL without reading.
    if (!IsTerminal(TStandardStream::Input)) {
        Write("CANCEL (no terminal to ask on; --yes answers YES)\n");
        return false;
    }
    Write("Answer YES or CANCEL [y/N] ");
    char Line[64] = {};
    // End of input or a read error answers no.
    if (std::fgets(Line, sizeof Line, stdin) == nullptr) {
        Write("\n");
        return false;
    }
    // The line is cut at its first CR or LF and lower-cased; only "y" or "yes" count, so an empty
    // answer is no, and only the first 63 characters of a longer line are read.
    const std::string Answer = AnsiLowerCase(std::string(Line, std::strcspn(Line, "\r\n")));
    return Answer == "y" || Answer == "yes";
}

std::unique_ptr<TInstallUi::TTransfer> TTerminalInstallUi::BeginTransfer(const std::string& Title,
                                                                         const std::string& Url,
                                                                         std::uint64_t Size)
{
    return std::make_unique<TTerminalTransfer>(Title, Url, Size);
}

std::unique_ptr<TInstallUi::TWait> TTerminalInstallUi::BeginWait(const std::string& Text)
{
    Write(ForTerminal(Text) + "\n");
    return std::make_unique<TTerminalWait>();
}

void TTerminalInstallUi::Pump()
{
    // Lets queued Qt events run between installer steps even though there is no window.
    QCoreApplication::processEvents();
}

bool TTerminalInstallUi::DeleteFiles(const TFolderHandle& Folder, const std::string& Mask)
{
    // The empty callback shows no progress for the deletion.
    return DeleteMatchingFiles(Folder, Mask, [] {});
}
