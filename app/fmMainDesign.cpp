// The main window as designed: components, places, sizes, colours, fonts,
// texts and hints. The handlers live in fmMain.cpp.
#include "app/fmMain.h"
#include "catalog/ProductTable.h"
#include "widgets/AdvToolButton.h"
#include "widgets/ClickLabel.h"
#include "widgets/Colors.h"
#include "widgets/Fonts.h"
#include "widgets/GradientPanel.h"
#include "widgets/PageControl.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

namespace {

// What a product button says: its caption, and the words before the
// product's name in its hint and in its accessible name.
struct TButtonWords {
    const char* Caption;
    // Hint and Accessible end in a space because BuildProductRow appends the product's name to
    // them directly, giving for example "Install " plus the short name.
    const char* Hint;
    const char* Accessible;
};

constexpr TButtonWords InstallWords{"INSTALL", "Click to Install ", "Install "};
constexpr TButtonWords UpdateWords{"UPDATE", "Click to update ", "Update "};

// The components of a product row by their design names; the texts that
// name the product come from its ProductTable row.
struct TProductRowDesign {
    const char* Row;
    const char* Icon;
    const char* Name;
    // Left edge of the name label in its row: 59 for the first row, 54 for all the others.
    int NameLeft;
    const char* Version;
    const char* Button;
    // Points at one of the two shared word sets, so several rows use the same strings.
    const TButtonWords* Words;
};

// Indexed by slot, in the same order as ProductTable; BuildProductRow reads row Slot of both. Only
// the last row uses UpdateWords, so its button reads UPDATE and the others read INSTALL.
constexpr TProductRowDesign ProductRowDesign[ProductCount] = {
    {"pnNova", "sbNova", "lbNova", 59, "lbNovaVer", "btnNovaInstall", &InstallWords},
    {"pnOrbit", "lbOrbitIcon", "lbOrbit", 54, "lbOrbitVer", "btnOrbitInstall", &InstallWords},
    {"pnQGEN", "lbQGENIcon", "lbQGEN", 54, "lbqgenVer", "btnQGENInstall", &InstallWords},
    {"pnFetcher", "sbFetcher", "lbFetcher", 54, "lbFetcherVer", "btnFetcherInstall", &InstallWords},
    {"pnZenith", "sbZenith", "lbZenith", 54, "lbZenithVer", "btnZenithInstall", &InstallWords},
    {"pnChronicle", "sbChronicle", "lbChronicle", 54, "lbCvhChron", "btnChronicleInstall",
     &InstallWords},
    {"pnMenu", "sbMenu", "lbMenu", 54, "lbCvhMenu", "btnMenuInstall", &UpdateWords},
};

// Top of each row panel on tsPage1, with steps of 43 and 44 pixels in turn (10, 53, 97, 140 and so
// on).
constexpr int RowTops[ProductCount] = {10, 53, 97, 140, 184, 227, 271};

// Sets both WindowText, which labels paint with, and Text, which editable and item views use, so
// the colour holds for either kind of widget.
void SetTextColor(QWidget* Widget, const QColor& Color)
{
    QPalette Palette = Widget->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Palette.setColor(QPalette::Text, Color);
    Widget->setPalette(Palette);
}

// A label sized to its text; opaque until MakeLabelsTransparent runs, as a
// label is by design.
template <typename TLabel = QLabel>
TLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, const QFont& Font,
                  const QColor& Color, int Left, int Top)
{
    // TLabel lets a caller ask for a clickable label (TClickLabel) with the same setup.
    auto* Label = new TLabel(Parent);
    Label->setObjectName(Name);
    Label->setText(Text);
    // Plain text, so a product caption or other text is never read as rich text markup.
    Label->setTextFormat(Qt::PlainText);
    Label->setFont(Font);
    SetTextColor(Label, Color);
    Label->setAutoFillBackground(true);
    // Sizing comes before the move so the label's size follows its text and font; callers that
    // centre it use this width.
    Label->adjustSize();
    Label->move(Left, Top);
    return Label;
}

// Centres horizontally within the span starting at Left, keeping the current top. A label 120 wide
// centred in Left 3, Width 193 moves to x = 3 + (193 - 120) / 2 = 3 + 36 = 39, the half pixel lost
// to integer division.
void CentreIn(QWidget* Widget, int Left, int Width)
{
    Widget->move(Left + (Width - Widget->width()) / 2, Widget->y());
}

// Every wizard button sits at y 320 and is 133 by 26; the callers use x 138 and 371, so NEXT and
// BACK share one place on their pages, and CANCEL and DONE the other.
TAdvToolButton* MakeWizardButton(QWidget* Parent, const char* Name, int Left)
{
    auto* Button = new TAdvToolButton(Parent);
    Button->setObjectName(Name);
    Button->setGeometry(Left, 320, 133, 26);
    Button->setFont(MakeFont(TFontFace::Tahoma, 13, true));
    Button->SetTextColor(clWhite);
    Button->SetGradients({clRed, clBlack}, {clMaroon, clRed}, {clRed, clMaroon});
    return Button;
}

} // namespace

// Order matters: the actions exist before the pages so their buttons can bind to acNext and
// acCancel, and both pages exist before SetTabOrder links their widgets and before btnNext takes
// focus.
void TcvswMainForm::BuildWindow()
{
    setObjectName("cvswMainForm");
    setWindowTitle("Corvantis Web Software Installer");
    // A tool-window border: caption and close box only, sizeable. It stays a
    // normal top-level window so that it owns the taskbar entry.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(MakeFont(TFontFace::SegoeUISemibold, 16, true));
    setAutoFillBackground(true);
    QPalette Palette = palette();
    Palette.setColor(QPalette::Window, clCream);
    setPalette(Palette);
    resize(627, 367);

    // A plain QObject that only groups the window's actions as its children.
    ActionList1 = new QObject(this);
    ActionList1->setObjectName("ActionList1");
    acCancel = new QAction("CANCEL", this);
    acCancel->setObjectName("acCancel");
    acCancel->setParent(ActionList1);
    acNext = new QAction("NEXT", ActionList1);
    acNext->setObjectName("acNext");
    connect(acCancel, &QAction::triggered, this, [this] { acCancelExecute(); });
    connect(acNext, &QAction::triggered, this, [this] { acNextExecute(); });

    PageControl1 = new TPageControl(this);
    PageControl1->setObjectName("PageControl1");
    // Covers the window's whole area at its designed size of 627 by 367, set just above.
    PageControl1->setGeometry(rect());
    tsPage0 = PageControl1->AddPage("tsPage0", clCream);
    tsPage1 = PageControl1->AddPage("tsPage1", clBlue);
    BuildWelcomePage();
    BuildProductPage();
    SetTabOrder();
    btnNext->setFocus(); // NEXT has the keyboard when the window comes up
    // Last, so the window is centred with its final size.
    CentreOnScreen();
}

void TcvswMainForm::BuildWelcomePage()
{
    lbFounderPic = new TClickLabel(tsPage0);
    lbFounderPic->setObjectName("lbFounderPic");
    lbFounderPic->setGeometry(3, 38, 193, 175);
    lbFounderPic->setAlignment(Qt::AlignCenter);
    lbFounderPic->setFocusPolicy(Qt::NoFocus); // lbMoreInfo is the keyboard's way in
    // Scaled to fit the 193 by 175 label without distortion; AlignCenter centres any space left on
    // one axis.
    lbFounderPic->setPixmap(QPixmap(":/images/founder.png")
                                .scaled(193, 175, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    lbFounderPic->setToolTip("Click the picture to read our founder's biography on the "
                             "Corvantis web site.");
    lbFounderPic->setAccessibleName("Portrait of the founder of Corvantis");
    // The picture and the "More Info" link both lead to the same handler.
    lbFounderPic->OnClick = [this] { lbMoreInfoClick(); };

    lbFounderCaption = MakeLabel(tsPage0, "lbFounderCaption",
                                 "Elias Marren\nFounder of Corvantis\nIn Memoriam 2019",
                                 MakeFont(TFontFace::Arial, 11, true), clBlack, 3, 218);
    lbFounderCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Sized again after the alignment change, then centred in the picture's column from x 3 to
    // 196.
    lbFounderCaption->adjustSize();
    CentreIn(lbFounderCaption, 3, 193);

    lbMoreInfo =
        MakeLabel<TClickLabel>(tsPage0, "lbMoreInfo", "Click for More Info.",
                               MakeFont(TFontFace::Arial, 16, false, true), clBlue, 3, 266);
    CentreIn(lbMoreInfo, 3, 193);
    lbMoreInfo->setAccessibleName("Click for More Info: the founder's biography");
    lbMoreInfo->OnClick = [this] { lbMoreInfoClick(); };

    pnWelcome = new QWidget(tsPage0);
    pnWelcome->setObjectName("pnWelcome");
    pnWelcome->setGeometry(191, 3, 434, 294);

    const QFont Title = MakeFont(TFontFace::SegoeUIBlack, 40, true);
    // The gray copy is made first and the red one later, so the red one lies on top, one pixel
    // left and four up, and the gray shows beneath it as a shadow.
    lbBackCorvantis =
        MakeLabel(pnWelcome, "lbBackCorvantis", "Corvantis, Inc.", Title, clGray, 61, 2);
    lbRedCorvantis =
        MakeLabel(pnWelcome, "lbRedCorvantis", "Corvantis, Inc.", Title, clRed, 60, -2);

    const QFont Big = MakeFont(TFontFace::ArialBlack, 40, true);
    lbSoftware = MakeLabel(pnWelcome, "lbSoftware", "Welcome to", Big, clBlack, 0, 62);
    // Centred across the full width of pnWelcome, 434 pixels.
    CentreIn(lbSoftware, 0, 434);
    lbInstaller = MakeLabel(pnWelcome, "lbInstaller", QString::fromUtf8("Corvantis\u00AE"), Big,
                            clBlack, 0, 114);
    CentreIn(lbInstaller, 0, 434);

    lbVersion =
        MakeLabel<TClickLabel>(pnWelcome, "lbVersion", "Release",
                               MakeFont(TFontFace::SegoeUI, 12, false, true), clBlack, 0, 182);
    CentreIn(lbVersion, 0, 434);
    lbVersion->setToolTip("Click to read the release notes");
    lbVersion->setAccessibleName("Release notes");
    lbVersion->OnClick = [this] { lbVersionClick(); };

    lbClickNext =
        MakeLabel(pnWelcome, "lbClickNext", "Click NEXT to install or Upgrade Corvantis programs.",
                  font(), clBlack, 4, 222);
    // With word wrap on and the width fixed at 426, the second adjustSize only sets the height, to
    // as many lines as the sentence needs at that width.
    lbClickNext->setWordWrap(true);
    lbClickNext->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbClickNext->setFixedWidth(426);
    lbClickNext->adjustSize();

    btnNext = MakeWizardButton(tsPage0, "btnNext", 138);
    // The button takes its text and its command from acNext.
    btnNext->SetAction(acNext);
    btnCancel = MakeWizardButton(tsPage0, "btnCancel", 371);
    btnCancel->SetAction(acCancel);
}

void TcvswMainForm::BuildProductPage()
{
    // These settings are what the page's children inherit when they set none of their own; each
    // row's labels and buttons set their own fonts.
    tsPage1->setFont(MakeFont(TFontFace::Arial, 16, true));
    SetTextColor(tsPage1, clWhite);
    for (int Slot = 0; Slot < ProductCount; ++Slot)
        BuildProductRow(Slot);
    // A second name for the Zenith row's version label; the install command writes a fixed version
    // into it.
    lbZenithVer = VersionLabels[ProductSlot::Zenith];

    btnBack = MakeWizardButton(tsPage1, "btnBack", 138);
    btnBack->setText("BACK");
    // BACK has no action; its click goes straight to btnBackClick.
    btnBack->OnClick = [this](TAdvToolButton*) { btnBackClick(); };
    btnDone = MakeWizardButton(tsPage1, "btnDone", 371);
    btnDone->setText("DONE");
    // DONE runs the same command as CANCEL.
    btnDone->SetAction(acCancel, false);
}

void TcvswMainForm::BuildProductRow(int Slot)
{
    // Slot must be in 0..ProductCount-1; it picks the same product in both tables.
    const TProductRowDesign& D = ProductRowDesign[Slot];
    const TProductInfo& Product = ProductTable[static_cast<std::size_t>(Slot)];
    auto* Row = new TGradientPanel(tsPage1);
    Row->setObjectName(D.Row);
    // The Chronicle row is 38 pixels high, all the other rows 37.
    Row->setGeometry(19, RowTops[Slot], 582, Slot == ProductSlot::Chronicle ? 38 : 37);
    Row->SetColors(clCream, clSilver);
    Row->SetBorder(clGray);
    Row->SetShadow(true);
    // The part of the row above its shadow; icon, labels and button are centred vertically on this
    // face, not on the whole panel.
    const int FaceHeight = Row->height() - TGradientPanel::ShadowSize();
    ProductRows[Slot] = Row;

    // Two kinds of icon: a flat tool button showing Product.Icon as an image, or a red label that
    // shows Product.Icon as text.
    if (HasPictureIcon(Product)) {
        auto* Icon = new QToolButton(Row);
        Icon->setObjectName(D.Icon);
        Icon->setAutoRaise(true);
        Icon->setFocusPolicy(Qt::NoFocus);
        Icon->setIcon(QIcon(Product.Icon));
        Icon->setIconSize(QSize(32, 32));
        Icon->setGeometry(8, (FaceHeight - 32) / 2, 32, 32);
        Icon->setStyleSheet("QToolButton { border: none; background: transparent; }");
        ProductIcons[Slot] = Icon;
    } else {
        QLabel* Icon = MakeLabel(Row, D.Icon, Product.Icon, MakeFont(TFontFace::Tahoma, 24, true),
                                 clRed, 8, 0);
        // Moved again once the label has sized to its text, so the centring uses its real height.
        Icon->move(8, (FaceHeight - Icon->height()) / 2);
        ProductIcons[Slot] = Icon;
    }

    QLabel* Name = MakeLabel(Row, D.Name, QString::fromUtf8(Product.Caption),
                             MakeFont(TFontFace::Tahoma, 19, true), clNavy, D.NameLeft, 0);
    Name->move(D.NameLeft, (FaceHeight - Name->height()) / 2);
    ProductNames[Slot] = Name;

    QLabel* Version =
        MakeLabel(Row, D.Version, QString(), MakeFont(TFontFace::Arial, 16, true), clNavy, 403, 0);
    // The label starts empty, so its height is fixed to one line of its font; the centring below
    // then holds before any version is written into it.
    Version->setFixedHeight(QFontMetrics(Version->font()).height());
    Version->move(403, (FaceHeight - Version->height()) / 2);
    VersionLabels[Slot] = Version;

    auto* Button = new TAdvToolButton(Row);
    Button->setObjectName(D.Button);
    // The button is 82 by 22 at x 485, centred on the face like the labels.
    Button->setGeometry(485, (FaceHeight - 22) / 2, 82, 22);
    Button->setText(D.Words->Caption);
    Button->setFont(MakeFont(TFontFace::Tahoma, 13, true));
    Button->SetTextColor(clNavy);
    Button->SetGradients({clSkyBlue, clTeal}, {clTeal, clSkyBlue},
                         {clTeal, QColor(0x00, 0x5C, 0x5C)});
    Button->SetHint(QString::fromUtf8(D.Words->Hint) +
                    QString::fromStdString(ProductHintName(Product)));
    Button->setAccessibleName(QString::fromUtf8(D.Words->Accessible) +
                              QString::fromStdString(ProductShortName(Product)));
    // The slot travels with the button; acInstallExecute reads Tag back to know which product to
    // install.
    Button->Tag = Slot;
    Button->OnClick = [this](TAdvToolButton* Sender) { acInstallExecute(Sender); };
    InstallButtons[Slot] = Button;
}

// Each setTabOrder call puts its second widget right after its first, so the calls chain into one
// order across both pages.
void TcvswMainForm::SetTabOrder()
{
    // Welcome page: the wizard buttons first, then the two links.
    setTabOrder(btnNext, btnCancel);
    setTabOrder(btnCancel, lbVersion);
    setTabOrder(lbVersion, lbMoreInfo);
    // Product page: the products top to bottom, then BACK and DONE.
    setTabOrder(lbMoreInfo, InstallButtons[0]);
    // Links each product button to the one below it, row 0 to row 1 up to the last row.
    for (int Slot = 1; Slot < ProductCount; ++Slot)
        setTabOrder(InstallButtons[Slot - 1], InstallButtons[Slot]);
    // The Menu button, the last row in ProductRowDesign, hands on to BACK.
    setTabOrder(InstallButtons[ProductSlot::Menu], btnBack);
    setTabOrder(btnBack, btnDone);
}

// Uses the primary screen's available area, the part not taken by taskbars and docks. With an area
// of 1920 by 1040 at 0,0 the 627 by 367 window moves to (646, 336). Without a primary screen the
// window stays where it is.
void TcvswMainForm::CentreOnScreen()
{
    const QScreen* Screen = QGuiApplication::primaryScreen();
    if (Screen == nullptr)
        return;
    const QRect Area = Screen->availableGeometry();
    move(Area.left() + (Area.width() - width()) / 2, Area.top() + (Area.height() - height()) / 2);
}
