// Product downloads: the setup file of a product (fetched into the downloads
// folder unless the copy there is current, then run and waited for) and the
// replacement program file of slot 4, each shown in a progress window while it
// arrives.
#include "catalog/udata.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/fmProgress.h"
#include "web/uWWW.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <memory>

Q_LOGGING_CATEGORY(lcDownload, "cvsetup.download")

namespace {

const char NotFoundMessage[] = "File not found on site - probably blocked by anti-virus.";

// Set while a download or the setup it started runs, the message pump after
// the setup included. A click that one of those pumps delivers must not start a
// second transfer over the first one's window.
bool DownloadBusy = false;

class TBusyScope {
public:
    TBusyScope() { DownloadBusy = true; }
    ~TBusyScope() { DownloadBusy = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;
};

std::string SiteAddress(const std::string& Root, const std::string& Folder, const std::string& File)
{
    return Root + Folder + "/" + File;
}

// Shows the transfer of Url in a fresh progress window and answers whether the
// user cancelled it. The window is gone and ProgressForm is null again when
// this returns, also when something raised.
bool ShowTransfer(thttpAccess& Web, const std::string& Title, const std::string& Url,
                  std::uint32_t Size, std::string& Content)
{
    struct TWindowScope {
        std::unique_ptr<TProgressForm> Form{new TProgressForm(nullptr)};
        TWindowScope() { ProgressForm = Form.get(); }
        ~TWindowScope() { ProgressForm = nullptr; }
    } Window;
    TProgressForm& Form = *Window.Form;
    Form.Prepare(Title, Url, Size);
    Form.show();
    QCoreApplication::processEvents();
    Web.OnProgress = DownloadProgress;
    Web.OnPulse = DownloadPulse;
    Web.DownloadToString(Url, Content);
    return Form.Cancelled();
}

// The size the site reports for Url; 0 when it has no such file.
std::uint32_t SiteFileSize(thttpAccess& Web, const std::string& Url)
{
    const std::int32_t Size = Web.RemoteFileSize(Url);
    return Size > 0 ? static_cast<std::uint32_t>(Size) : 0;
}

} // namespace

bool tConfigData::DownloadAndRun(int Slot)
{
    if (Slot < 0 || Slot >= ProductCount)
        throw ERangeError();
    if (DownloadBusy) {
        // Nothing is started and nothing is reported: the running install goes on.
        qCWarning(lcDownload, "install of slot %d refused: another download is running", Slot);
        return true;
    }
    TBusyScope Busy;

    const TProductInfo& Row = ProductTable[static_cast<std::size_t>(Slot)];
    const std::string Url = SiteAddress(SiteRoot, Row.SiteFolder, Row.SetupFile);
    const std::string LocalFile = DownloadsFolder + Row.SetupFile;
    std::string Message;

    const std::uint32_t Size = SiteFileSize(*Web, Url);
    if (Size == 0) {
        Message = NotFoundMessage;
    } else {
        bool Cancelled = false;
        const bool Current =
            FileExists(LocalFile) && GetFileVersionString(LocalFile) == CatalogVersion(Slot);
        if (!Current) {
            std::string Data;
            Cancelled = ShowTransfer(*Web, Row.DisplayName, Url, Size, Data);
            if (!Cancelled && Data.size() == Size)
                SaveString(LocalFile, Data);
            else if (!Cancelled)
                qCWarning(lcDownload, "%s: received %zu bytes of %u; nothing written", Url.c_str(),
                          Data.size(), Size);
        }
        if (!Cancelled && FileExists(LocalFile)) {
            if (Slot == 4)
                RunElevated(LocalFile);
            else
                RunAndWait(LocalFile, 1);
        }
    }

    QCoreApplication::processEvents();
    if (!Message.empty())
        ShowInfoBox(Message);
    return Message.empty();
}

bool tConfigData::DownloadFix(std::string& Data)
{
    Data.clear();
    if (DownloadBusy) {
        qCWarning(lcDownload, "replacement download refused: another download is running");
        return false;
    }
    TBusyScope Busy;

    const std::string Url = SiteAddress(SiteRoot, "exes", "zenith.exe");
    std::string Message;
    bool Cancelled = false;
    const std::uint32_t Size = SiteFileSize(*Web, Url);
    if (Size == 0)
        Message = NotFoundMessage;
    else
        Cancelled = ShowTransfer(*Web, "zenith.exe", Url, Size, Data);

    if (!Message.empty())
        ShowInfoBox(Message);
    const bool Whole = Size != 0 && !Cancelled && Data.size() == Size;
    // Only a whole file may reach the caller, who writes it over program files.
    if (!Whole)
        Data.clear();
    return Whole;
}

void DownloadProgress(const std::string& /*FileName*/, std::uint32_t Done, std::uint32_t /*Total*/,
                      bool& Cancel)
{
    if (ProgressForm == nullptr)
        return;
    ProgressForm->UpdateProgress(Done);
    Cancel = ProgressForm->Cancelled();
}

void DownloadPulse(bool& Cancel)
{
    if (ProgressForm == nullptr)
        return;
    QCoreApplication::processEvents();
    if (ProgressForm != nullptr)
        Cancel = ProgressForm->Cancelled();
}
