// TViewMemoForm: a modal, read-only text viewer: white fixed-pitch text on
// navy in a scrollable memo, an OK button in a white strip below. ShowViewMemo
// creates it, fills it from a text, a file or a resource of the program, shows
// it modally and destroys it.
//
// The memo's context menu (PopupMenu1) and the action list (ActionList1) hold
// the usual edit and search actions; those that would change the text do
// nothing, as the memo is read-only. Esc closes the window from any control.
//
// Design names: TViewMemoSource with vmFile, vmText and vmResource;
// TViewMemoForm with InitView, Memo1, BtnOK, PopupMenu1, ActionList1,
// FormResize and FormKeyPress, and pnButtons (Panel1), renamed for what it is;
// ShowViewMemo. The other names are the project's
// own.
#pragma once

#include <QDialog>
#include <QTextDocument>
#include <cstdint>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TFindDialog;

enum TViewMemoSource : std::uint8_t {
    vmFile = 0,     // the source is a Windows file path
    vmText = 1,     // the source is the text itself
    vmResource = 2, // the source is the name of a resource of the program
};

class TViewMemoForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewMemoForm(QWidget* Owner);
    ~TViewMemoForm() override;

    // Sets the caption, loads the text and sizes the window. A vmResource
    // source that does not exist raises EResNotFound; a vmFile source that
    // does not exist gives an empty text.
    void InitView(QWidget* Owner, const std::string& Caption, TViewMemoSource Kind,
                  const std::string& Source);

    // The window size: with an owner, its width but at least a third of the
    // screen's, and its height; without, a third of the screen's width and
    // three quarters of its height.
    static QSize ViewSize(std::optional<QSize> OwnerSize, QSize ScreenSize);

    // Searches the memo for Text and selects the match; from the start (or the
    // end, searching backward) when FromEdge, else from the selection. False
    // when there is none.
    bool Search(const QString& Text, QTextDocument::FindFlags Flags, bool FromEdge);

    QPlainTextEdit* Memo1 = nullptr;
    QWidget* pnButtons = nullptr;
    QPushButton* BtnOK = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QObject* ActionList1 = nullptr;
    QAction* EditUndo1 = nullptr;
    QAction* EditCut1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditPaste1 = nullptr;
    QAction* SearchFindFirst1 = nullptr;
    QAction* SearchFindNext1 = nullptr;
    QAction* SearchReplace1 = nullptr;
    QAction* EditSelectAll1 = nullptr;
    QAction* EditDelete1 = nullptr;
    QAction* SearchFind1 = nullptr;

    // The find (and replace) dialog, once opened.
    TFindDialog* FindDialog() const { return FFindDialog; }

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void FormResize();
    void FormKeyPress();
    void BuildActions();
    void UpdateActions();
    void OpenFind(bool Replace, bool FromStart);
    void FindNext();
    void ReportNotFound(const QString& Text);

    std::string FSource;
    TViewMemoSource FKind = vmText;
    QWidget* FOwner = nullptr;
    TFindDialog* FFindDialog = nullptr;
    bool FSearchFromStart = false;
};

// Creates the viewer (owned by Owner, which may be null), fills it, shows it
// modally and destroys it; also when InitView raises, whose error then passes
// to the caller without the window having been shown.
void ShowViewMemo(QWidget* Owner, const std::string& Caption, TViewMemoSource Kind,
                  const std::string& Source);
