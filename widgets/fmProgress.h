// The small window that stands over the main window while a product file is
// downloaded: what is fetched, a bar that fills with the bytes received, a line
// with the bytes and the time left, and the Pause and Cancel buttons.
//
// The window owns no transfer. Its caller creates it, prepares and shows it,
// feeds it the byte counts of the transfer through UpdateProgress, reads
// Cancelled once the transfer has returned, and destroys it. One window serves
// one download.
//
// Design names: TProgressForm with Prepare, SetTitle, SetFileText, SetTotal,
// UpdateProgress, Cancelled, Paused, Total and Step, its handlers FormCreate,
// FormShow, FormCloseQuery, btnPauseClick, ResumeClick and btnCancelClick, and
// its components lbVersion, lbInstalling, lbDownloading, lbFilename, pbar,
// btnPause and btnCancel. The other names are the project's own; no global
// names the window of the download under way (ProgressForm): whoever shows a
// transfer owns its window.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class TAdvProgressBar;
class TAdvToolButton;

class TProgressForm : public QWidget {
    Q_OBJECT

public:
    explicit TProgressForm(QWidget* Owner = nullptr);
    ~TProgressForm() override;

    // Title, file text and the number of bytes the download expects; the bar
    // then moves at most about fifty times.
    void Prepare(const std::string& Title, const std::string& FileText, std::uint64_t Count);
    // Shows the title centred in the window.
    void SetTitle(const std::string& Text);
    void SetFileText(const std::string& Text);
    // The bar's range becomes 0..Count; its position stays where it is.
    void SetTotal(std::uint64_t Count);
    // What happens instead of progress (a wait before the transfer is tried
    // again), shown in place of the sizes and the time left; empty returns
    // to them.
    void SetStatus(const std::string& Text);
    // Moves the bar to a byte count, unless the advance is too small to show.
    void UpdateProgress(std::uint64_t Count);

    // The user asked to stop (Cancel, or a close request); never cleared.
    bool Cancelled() const { return FCancelled; }
    // The Pause wait loop is running (stays set when Cancel ended it).
    bool Paused() const { return FPaused; }
    std::uint64_t Total() const { return FTotal; }
    std::uint64_t Step() const { return FStep; }

    // Handlers, bound to the window's events and buttons.
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void btnPauseClick(QObject* Sender);
    void ResumeClick(QObject* Sender);
    void btnCancelClick(QObject* Sender);

    QLabel* lbVersion = nullptr;
    QLabel* lbInstalling = nullptr;
    QLabel* lbDownloading = nullptr;
    QLabel* lbFilename = nullptr;
    TAdvProgressBar* pbar = nullptr;
    QLabel* lbProgressInfo = nullptr;
    TAdvToolButton* btnPause = nullptr;
    TAdvToolButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void MoveBar(std::uint64_t Count);
    void ShowProgressInfo(std::uint64_t Count);

    bool FCancelled = false;
    bool FPaused = false;
    std::uint64_t FTotal = 0;
    std::uint64_t FStep = 0;

    // Clock of the transfer for the time left; time spent paused is left out.
    QElapsedTimer FClock;
    std::int64_t FPausedMs = 0;
    std::uint64_t FCount = 0; // the last count given to UpdateProgress
    QString FStatus;          // shown instead of the sizes while not empty
};
