#include "widgets/fmProgress.h"

#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "widgets/AdvProgressBar.h"
#include "widgets/AdvToolButton.h"
#include "widgets/Colors.h"
#include "widgets/Fonts.h"
#include "widgets/QtAnsi.h"
#include "widgets/WindowRoutines.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int ClientWidth = 413;
constexpr int ClientHeight = 172;
// The byte and time line is refreshed this often even while the bar stands
// still (a slow download moves the bar rarely); the timer fires whenever the
// transfer services the message queue.
constexpr int InfoIntervalMs = 1000;
// The Pause wait loop wakes at least this often, without spinning a core.
constexpr int PauseWakeMs = 50;

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QFont& Font, const QString& Text)
{
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setFont(Font);
    return Label;
}

// A label sized to its text, at a fixed top and height.
void FitLabel(QLabel* Label, int Left, int Top, int Height)
{
    Label->setGeometry(Left, Top, Label->fontMetrics().horizontalAdvance(Label->text()), Height);
}

TAdvToolButton* MakeButton(QWidget* Parent, const char* Name, const QString& Text, int Left)
{
    auto* Button = new TAdvToolButton(Parent);
    Button->setObjectName(QLatin1String(Name));
    Button->setGeometry(Left, 122, 114, 26);
    Button->setText(Text);
    Button->setFont(MakeFont(TFontFace::SegoeUI, 16, true));
    Button->SetTextColor(clWhite);
    const QColor Orange(0xE9, 0x8C, 0x01);
    Button->SetGradients({clRed, clBlack}, {clRed, Orange}, {Orange, clRed});
    return Button;
}

// "840 KB", "12.4 MB": sizes in units of 1024, as the file manager shows them.
QString SizeText(std::uint64_t Bytes)
{
    constexpr double Kilo = 1024.0;
    char Text[32];
    if (Bytes < 1024)
        std::snprintf(Text, sizeof Text, "%llu bytes", static_cast<unsigned long long>(Bytes));
    else if (Bytes < 1024 * 1024)
        std::snprintf(Text, sizeof Text, "%.0f KB", Bytes / Kilo);
    else if (Bytes < 1024u * 1024 * 1024)
        std::snprintf(Text, sizeof Text, "%.1f MB", Bytes / (Kilo * Kilo));
    else
        std::snprintf(Text, sizeof Text, "%.2f GB", Bytes / (Kilo * Kilo * Kilo));
    return QString::fromLatin1(Text);
}

QString TimeLeftText(std::int64_t Seconds)
{
    if (Seconds < 60)
        return QStringLiteral("about %1 s left").arg(std::max<std::int64_t>(Seconds, 1));
    if (Seconds < 3600)
        return QStringLiteral("about %1 min left").arg((Seconds + 30) / 60);
    return QStringLiteral("about %1 h %2 min left").arg(Seconds / 3600).arg(Seconds % 3600 / 60);
}

} // namespace

TProgressForm::TProgressForm(QWidget* Owner) : QWidget(Owner, Qt::Window)
{
    setObjectName(QStringLiteral("ProgressForm"));
    // A small caption with the close box only.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Nothing else of the application takes input while a download runs.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Corvantis Web Installer"));
    setFixedSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);
    QPalette Colors = palette();
    Colors.setColor(QPalette::Window, clCream);
    Colors.setColor(QPalette::WindowText, clBlack);
    setPalette(Colors);
    setFont(MakeFont(TFontFace::SegoeUI, 19));

    lbVersion = MakeLabel(this, "lbVersion", MakeFont(TFontFace::SegoeUI, 11),
                          QStringLiteral("Version 1.0.0.1"));
    lbVersion->setGeometry(330, 5, 75, 13);
    lbInstalling = MakeLabel(this, "lbInstalling", MakeFont(TFontFace::SegoeUI, 21, true),
                             QStringLiteral("Downloading"));
    lbInstalling->setGeometry(144, 5, 133, 30);
    lbDownloading = MakeLabel(this, "lbDownloading", MakeFont(TFontFace::SegoeUI, 16, true), {});
    FitLabel(lbDownloading, 0, 38, 21);
    lbFilename = MakeLabel(this, "lbFilename", MakeFont(TFontFace::SegoeUI, 16), {});
    FitLabel(lbFilename, 8, 56, 21);

    pbar = new TAdvProgressBar(this);
    pbar->setObjectName(QStringLiteral("pbar"));
    pbar->setGeometry(8, 80, 399, 18);
    pbar->setFont(MakeFont(TFontFace::Verdana, 13));
    pbar->SetShowBorder(true);
    pbar->SetSmooth(true);
    pbar->SetLevelPercents(70, 90);
    pbar->SetLevelColorTo(0, QColor(0xE1, 0xFF, 0xE1));
    pbar->SetLevelColorTo(1, QColor(0xFF, 0xFF, 0xCA));
    pbar->SetLevelColors(2, QColor(0xFF, 0xA9, 0x53), QColor(0xFF, 0xD3, 0xA8));
    pbar->SetLevelColorTo(3, QColor(0xFF, 0xCA, 0xCA));
    pbar->SetRange(0, 100);
    pbar->SetPosition(50);

    lbProgressInfo = MakeLabel(this, "lbProgressInfo", MakeFont(TFontFace::SegoeUI, 12), {});
    lbProgressInfo->setGeometry(8, 100, 399, 17);
    lbProgressInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette Gray = lbProgressInfo->palette();
    Gray.setColor(QPalette::WindowText, QColor(0x50, 0x50, 0x50));
    lbProgressInfo->setPalette(Gray);

    btnPause = MakeButton(this, "btnPause", QStringLiteral("Pause"), 62);
    btnPause->OnClick = [this](TAdvToolButton* Sender) { btnPauseClick(Sender); };
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("Cancel"), 238);
    btnCancel->OnClick = [this](TAdvToolButton* Sender) { btnCancelClick(Sender); };

    auto* InfoTimer = new QTimer(this);
    connect(InfoTimer, &QTimer::timeout, this, [this] { ShowProgressInfo(FCount); });
    InfoTimer->start(InfoIntervalMs);

    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TProgressForm::~TProgressForm() = default;

void TProgressForm::FormCreate()
{
    FPaused = false;
    FCancelled = false;
}

void TProgressForm::FormShow()
{
    repaint();
}

void TProgressForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    FormShow();
}

void TProgressForm::FormCloseQuery(bool& CanClose)
{
    // The first close request hides the window and stops the transfer at its
    // next block; once the user has asked to stop, the window stays until the
    // transfer has returned and its caller destroys it.
    CanClose = !FCancelled;
    FCancelled = true;
}

void TProgressForm::closeEvent(QCloseEvent* Event)
{
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (CanClose)
        Event->accept();
    else
        Event->ignore();
}

void TProgressForm::Prepare(const std::string& Title, const std::string& FileText,
                            std::uint64_t Count)
{
    SetTitle(Title);
    SetFileText(FileText);
    SetTotal(Count);
    FStep = FTotal / 50;
    FClock.start();
    FPausedMs = 0;
    FCount = 0;
    ShowProgressInfo(0);
}

void TProgressForm::SetTitle(const std::string& Text)
{
    lbDownloading->setText(AnsiToQString(Text));
    FitLabel(lbDownloading, lbDownloading->x(), lbDownloading->y(), lbDownloading->height());
    CenterLabel(lbDownloading);
}

void TProgressForm::SetFileText(const std::string& Text)
{
    // A full address is often wider than the window: the middle gives way so
    // that the file name at its end stays readable; the hint has it whole.
    const QString Full = AnsiToQString(Text);
    const int Room = width() - 2 * lbFilename->x();
    lbFilename->setToolTip(Full);
    lbFilename->setText(lbFilename->fontMetrics().elidedText(Full, Qt::ElideMiddle, Room));
    FitLabel(lbFilename, lbFilename->x(), lbFilename->y(), lbFilename->height());
}

void TProgressForm::SetStatus(const std::string& Text)
{
    FStatus = AnsiToQString(Text);
    ShowProgressInfo(FCount);
}

void TProgressForm::SetTotal(std::uint64_t Count)
{
    FTotal = Count;
    pbar->SetRange(0, Count);
}

void TProgressForm::UpdateProgress(std::uint64_t Count)
{
    // Runs once per block of a transfer: no clock is read unless the bar moves.
    FCount = Count;
    const auto Position = static_cast<std::uint64_t>(std::max<qint64>(pbar->Position(), 0));
    // A count below the bar's position moves the bar back: the bar starts at
    // 50, which is no byte count, and a count that went back is news.
    if (Count == 0 || Count == FTotal || Count < Position || Count - Position >= FStep)
        MoveBar(Count);
}

void TProgressForm::MoveBar(std::uint64_t Count)
{
    pbar->SetPosition(Count);
    ShowProgressInfo(Count);
}

void TProgressForm::ShowProgressInfo(std::uint64_t Count)
{
    if (!FStatus.isEmpty()) {
        lbProgressInfo->setText(FStatus);
        return;
    }
    if (FTotal == 0) {
        lbProgressInfo->clear();
        return;
    }
    QString Text = SizeText(Count) + QStringLiteral(" of ") + SizeText(FTotal);
    const std::int64_t Running = (FClock.isValid() ? FClock.elapsed() : 0) - FPausedMs;
    // An estimate needs a second of transfer behind it to mean anything.
    if (Count > 0 && Count < FTotal && Running >= 1000) {
        const double Rate = static_cast<double>(Count) / static_cast<double>(Running);
        const auto Left = static_cast<std::int64_t>((FTotal - Count) / Rate / 1000.0 + 0.5);
        Text += QStringLiteral(", ") + TimeLeftText(Left);
    }
    lbProgressInfo->setText(Text);
}

void TProgressForm::btnPauseClick(QObject* Sender)
{
    auto* Button = qobject_cast<TAdvToolButton*>(Sender);
    if (Button != nullptr)
        Button->OnClick = [this](TAdvToolButton* S) { ResumeClick(S); };
    FPaused = true;
    const qint64 PausedAt = FClock.isValid() ? FClock.elapsed() : 0;
    // The transfer is held here, inside its progress callback, until Resume,
    // Cancel or a close request. The timer only wakes the wait so that it
    // looks at the flags now and then; events are handled as they come.
    QTimer Wake;
    Wake.start(PauseWakeMs);
    while (FPaused && !FCancelled)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (FClock.isValid())
        FPausedMs += FClock.elapsed() - PausedAt;
}

void TProgressForm::ResumeClick(QObject* Sender)
{
    FPaused = false;
    auto* Button = qobject_cast<TAdvToolButton*>(Sender);
    if (Button != nullptr)
        Button->OnClick = [this](TAdvToolButton* S) { btnPauseClick(S); };
}

void TProgressForm::btnCancelClick(QObject* /*Sender*/)
{
    FCancelled = true;
}
