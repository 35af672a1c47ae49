// The window's face of the installer: the boxes, the progress window and the
// small "Preparing Wine" window the installer shows, exactly as they look.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "installer/InstallUi.h"

class TWindowInstallUi : public TInstallUi {
public:
    // Info: the information box; Plain: the plain box; Warning: the task
    // warning with OK; Done: the task information box.
    void Tell(TMessage Kind, const std::string& Text) override;
    // The task warning with YES and CANCEL.
    bool Ask(const std::string& Text) override;
    // A progress window with Pause and Cancel (TDownloadLoop).
    std::unique_ptr<TTransfer> BeginTransfer(const std::string& Title, const std::string& Url,
                                             std::uint64_t Size) override;
    // A small application-modal window without buttons that shows Text.
    std::unique_ptr<TWait> BeginWait(const std::string& Text) override;
    // Processes the pending events once.
    void Pump() override;
    // ShellDeleteFiles, with its progress window.
    bool DeleteFiles(const TFolderHandle& Folder, const std::string& Mask) override;
};
