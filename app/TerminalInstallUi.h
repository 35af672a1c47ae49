// The terminal's face of the installer, for the command line: messages on
// standard error, questions on the terminal, a transfer's progress as a bar
// (bytes, rate, time left) on a terminal and as plain lines otherwise, and
// Ctrl-C as Cancel. Needs no display.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "installer/InstallUi.h"

#include <csignal>

class TTerminalInstallUi : public TInstallUi {
public:
    // AssumeYes answers every question YES. Without it a question is asked
    // on the terminal, and answered CANCEL when standard input is none.
    // CatchInterrupt makes Ctrl-C the transfer's Cancel while the face is up;
    // without it Ctrl-C ends the process as usual.
    TTerminalInstallUi(bool AssumeYes, bool CatchInterrupt);
    ~TTerminalInstallUi() override;
    TTerminalInstallUi(const TTerminalInstallUi&) = delete;
    TTerminalInstallUi& operator=(const TTerminalInstallUi&) = delete;

    // "cvsetup: " and the text, on standard error.
    void Tell(TMessage Kind, const std::string& Text) override;
    bool Ask(const std::string& Text) override;
    std::unique_ptr<TTransfer> BeginTransfer(const std::string& Title, const std::string& Url,
                                             std::uint64_t Size) override;
    // Says Text once, on standard error.
    std::unique_ptr<TWait> BeginWait(const std::string& Text) override;
    void Pump() override;
    // Deletes the matches without showing anything.
    bool DeleteFiles(const TFolderHandle& Folder, const std::string& Mask) override;

    // Whether Ctrl-C was pressed while this face was up.
    static bool Interrupted();

private:
    bool FAssumeYes;
    bool FCatchInterrupt;
    struct sigaction FEarlierInterrupt {}; // SIGINT's handler before this face
};
