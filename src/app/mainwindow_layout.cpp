// The construction of the main window: controls, pictures, fonts, places,
// tab order and menus. What the controls do lives in mainwindow.cpp.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QToolButton>
#include <initializer_list>

#include "app/draglabel.h"
#include "app/mainwindow.h"
#include "app/icons.h"
#include "app/workingprogress.h"
#include "ui/classiccolours.h"
#include "ui/dialogfit.h"
#include "ui/twips.h"
#include "ui/widgets.h"

namespace talvorin::app {

namespace {

using ui::boldFont;
using ui::px;
// Places below are written as left, top, width and height in twips, the same unit that px() takes
// for single lengths.
constexpr auto twips = ui::twipRect;

// Colours are written as &H00BBGGRR.
QColor bgr(unsigned value)
{
    // The lowest byte is red and the third is blue, the reverse of the usual RRGGBB order, and the
    // top byte is dropped. So 0x00400000 gives red 0, green 0, blue 64, a dark blue and not a dark
    // red.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

const QColor kLightGrey = bgr(0x00C0C0C0);

void fillBackground(QWidget* w, const QColor& colour)
{
    // The colours alone would not show on a plain child widget, which lets its parent shine
    // through. Auto-fill makes it paint its own background, so a panel laid over other controls
    // covers them.
    ui::useClassicColours(w, colour);
    w->setAutoFillBackground(true);
}

// The picture comes as the function that draws it, not as a finished pixmap, so the icon is not
// handed one fixed drawing. The button belongs to its parent, and the caller only keeps the
// pointer.
QToolButton* pictureButton(QWidget* parent, const char* name, const char* caption,
                           QRect place, QPixmap (*picture)(qreal), const QFont& f)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(caption));
    b->setIcon(icons::toIcon(picture));
    b->setIconSize(QSize(icons::kSize, icons::kSize));
    // A tool button shows only its icon by default, so without this style the caption would not be
    // seen.
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(false);
    b->setFont(f);
    b->setGeometry(place);
    return b;
}

// One template serves radio buttons and check boxes because both are constructed from a text and a
// parent. The place is relative to that parent, and the parent also decides which radio buttons
// exclude each other.
template <class Button>
Button* option(QWidget* parent, const char* name, const char* caption, QRect place)
{
    auto* b = new Button(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    return b;
}

// The menu creates the action and owns it. Nothing is connected here; callers keep the returned
// pointer in ui_ so that the action can be reached later.
QAction* item(QMenu* menu, const char* name, const char* caption, bool checkable = false)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

}  // namespace

// Creates the controls with fixed places and stores them in ui_. Each belongs to its Qt parent and
// goes with it. No layout manages the client widget, so a control that grows or moves does not
// push its neighbours, and their places must be changed by hand.
void MainWindow::buildLayout()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("TALVORIN FOR WINDOWS 1.2"));
    setWindowIcon(icons::toIcon(&icons::padlockClosed));
    // Controls that set no font of their own, such as the option buttons, inherit this one.
    setFont(boldFont("Times New Roman", 8.25));
    // The menu bar and every control on the grey take their text colour
    // with it.
    ui::useClassicColours(this, kLightGrey);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1client"));
    // This size decides the window's size, because buildMenus makes the window's layout follow its
    // contents. Some controls run past it and are clipped: the picture buttons end at 300 + 915 =
    // 1215 twips, 45 below the client's 1170, and the option panel ends at 7920 + 1635 = 9555, 15
    // beyond 9540.
    client->setFixedSize(px(9540), px(1170));
    fillBackground(client, kLightGrey);
    setCentralWidget(client);

    const QFont arial9 = boldFont("Arial", 9);
    const QFont times = boldFont("Times New Roman", 8.25);
    MainWindowUi& u = ui_;

    auto* label = new DragLabel(client);
    label->setObjectName(QStringLiteral("selfilelabel"));
    // File names may contain characters that look like markup. Plain text keeps the label from
    // guessing and rendering them as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(QStringLiteral(" "));
    label->setFont(boldFont("Arial", 9.75));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(twips(0, 0, 6735, 315));
    {
        // Editing a copy of the label's palette changes just these two roles and keeps the rest:
        // white behind, dark blue text. The white is painted only because auto-fill is switched on
        // below.
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, bgr(0x00FFFFFF));
        pal.setColor(QPalette::WindowText, bgr(0x00400000));
        label->setPalette(pal);
        label->setAutoFillBackground(true);
    }
    // The visible text is a single blank at this point, which would tell a screen reader nothing.
    label->setAccessibleName(QStringLiteral("No file selected"));
    label->setAccessibleDescription(QStringLiteral("The selected files. Drag it onto the trash can to delete them."));
    u.fileLabel = label;

    // Each button in the row starts 15 twips before the one to its left ends, so that their edges
    // overlap: OPEN covers 0 to 855 and CLOSE starts at 840. When one width changes, the places of
    // all buttons to its right have to move with it.
    u.openButton = pictureButton(client, "Command3D1", "OPEN", twips(0, 300, 855, 915),
                                 &icons::openFolder, arial9);
    u.closeButton = pictureButton(client, "closefilebuttn", "CLOSE", twips(840, 300, 855, 915),
                                     &icons::closedFolder, arial9);
    u.saveButton = pictureButton(client, "Command3D7", "SAVE", twips(1680, 300, 855, 915),
                                 &icons::pencilOnPaper, arial9);
    u.wipeButton = pictureButton(client, "WIPEBUTTON", " DATA WIPE", twips(2520, 300, 1215, 915),
                                 &icons::lightning, arial9);
    // The caption starts with a blank, which the spoken name leaves out.
    u.wipeButton->setAccessibleName(QStringLiteral("DATA WIPE"));
    u.decryptButton = pictureButton(client, "Command3D3", "DECRYPT", twips(3720, 300, 1035, 915),
                                 &icons::padlockOpen, times);
    u.encryptButton = pictureButton(client, "Command3D4", "ENCRYPT", twips(4740, 300, 975, 915),
                                 &icons::padlockClosed, times);

    // "Working!" lies over DECRYPT and ENCRYPT while they are hidden.
    auto* working = new QFrame(client);
    working->setObjectName(QStringLiteral("Workingpanel"));
    working->setFrameStyle(QFrame::Panel | QFrame::Raised);
    working->setLineWidth(2);
    working->setFont(boldFont("Arial", 13.5));
    // The panel covers exactly the places of the two buttons: it starts at DECRYPT's 3720 and ends
    // at 3720 + 1995 = 5715, which is ENCRYPT's 4740 + 975. Changing either button means changing
    // this too.
    working->setGeometry(twips(3720, 300, 1995, 915));
    fillBackground(working, kLightGrey);
    auto* caption = new QLabel(working);
    caption->setObjectName(QStringLiteral("Workingpanelcaption"));
    caption->setTextFormat(Qt::PlainText);
    // The leading blanks keep the words clear of the hourglass.
    caption->setText(QStringLiteral("         Working!"));
    caption->setAlignment(Qt::AlignCenter);
    // The contents rectangle is the panel less its frame, so the frame style, line width and
    // geometry must be set before this line. Set earlier, the caption would get a wrong size, as
    // no layout corrects it later.
    caption->setGeometry(working->contentsRect());
    caption->setAccessibleName(QStringLiteral("Working!"));
    working->setAccessibleName(QStringLiteral("Working!"));
    auto* hourglass = new QLabel(working);
    hourglass->setObjectName(QStringLiteral("workingpicture"));
    hourglass->setPixmap(icons::hourglass(devicePixelRatioF()));
    hourglass->setAlignment(Qt::AlignCenter);
    hourglass->setGeometry(twips(240, 180, 495, 495));
    hourglass->setAccessibleName(QStringLiteral("Hourglass"));
    hourglass->setAccessibleDescription(QStringLiteral("A command is running"));
    // The caption label fills the whole inside of the panel, so the hourglass has to lie above it.
    hourglass->raise();
    // Showing the main window also shows its children, except those that were hidden explicitly
    // like this.
    working->hide();
    u.workingPanel = working;
    u.workingCaption = caption;
    u.workingPicture = hourglass;
    u.workingProgress = new WorkingProgress(working);

    // PAD ON and PAD OFF share one place; one of them is shown at a time.
    u.padOnButton = pictureButton(client, "Opennotebuttn", "PAD ON", twips(5700, 300, 1035, 915),
                                    &icons::notepadPage, times);
    u.padOffButton = pictureButton(client, "closenotebuttn", "PAD OFF",
                                     twips(5700, 300, 1035, 915), &icons::padOff, times);
    // Hidden explicitly, so that showing the window brings up PAD ON alone. padOn, padOff and
    // notepadClosed swap the pair later.
    u.padOffButton->hide();

    // The frame's top edge lies above the client area, as designed.
    auto* trash = new QGroupBox(QStringLiteral("TRASH"), client);
    trash->setObjectName(QStringLiteral("trashframe"));
    trash->setFont(boldFont("Arial", 9.75));
    trash->setGeometry(twips(6780, -60, 1095, 975));
    // An etched 3-D frame with the caption breaking its top line.
    trash->setStyleSheet(QStringLiteral(
        "QGroupBox#trashframe { border: 2px groove rgb(176,176,176); margin-top: 11px; color: black; }"
        "QGroupBox#trashframe::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 5px; top: 4px; padding: 0px 1px; background-color: rgb(192,192,192); }"));
    u.trashFrame = trash;

    // The picture is a child of the client and not of the group box, so its place counts from the
    // client's corner: 7020 to 7515 lies within the frame's 6780 to 7875. As a sibling of the
    // frame it must be raised above it.
    auto* can = new QLabel(client);
    can->setObjectName(QStringLiteral("Picture1"));
    can->setPixmap(icons::trashCan(devicePixelRatioF()));
    can->setAlignment(Qt::AlignCenter);
    can->setGeometry(twips(7020, 240, 495, 495));
    fillBackground(can, kLightGrey);
    can->raise();
    can->setAccessibleName(QStringLiteral("Trash can"));
    can->setAccessibleDescription(QStringLiteral("Dropping the file label here deletes the selected files"));
    u.trashPicture = can;

    auto* panel = new QFrame(client);
    panel->setObjectName(QStringLiteral("Panel3D1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    panel->setGeometry(twips(7920, 0, 1635, 1215));
    fillBackground(panel, kLightGrey);
    panel->setAccessibleName(QStringLiteral("Options"));
    u.optionPanel = panel;
    // These places count from the panel's corner. The two radio buttons share this parent, so Qt
    // unchecks one when the other is checked; the check boxes stay independent.
    u.fullModeOption = option<QRadioButton>(panel, "fulloption", "FULL MODE", twips(120, 120, 1275, 195));
    u.textModeOption = option<QRadioButton>(panel, "textoption", "TEXT MODE", twips(120, 360, 1335, 195));
    u.backupBox = option<QCheckBox>(panel, "backupcheck", "BACKUP FILE", twips(120, 660, 1395, 195));
    u.shareCpuBox =
        option<QCheckBox>(panel, "Cpusharecheck", "SHARE CPU", twips(120, 900, 1335, 195));
    // buildMenus checks the matching menu entry, so a different starting mode has to be set in
    // both places.
    u.fullModeOption->setChecked(true);

    // Tab order. Labels, frames and pictures take no focus, so the chain
    // links the controls that do, in the window's order.
    QWidget* previous = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{
             u.padOnButton, u.decryptButton, u.encryptButton, u.optionPanel, u.backupBox, u.fullModeOption,
             u.textModeOption, u.padOffButton, u.openButton, u.saveButton, u.fileLabel,
             u.trashFrame, u.trashPicture, u.closeButton, u.wipeButton, u.shareCpuBox,
             u.workingPanel, u.workingPicture}) {
        // A skipped control must not become the previous one, or the chain would break there,
        // since Qt ignores a tab order set on a control without focus. The option panel, for
        // example, is passed over and ENCRYPT is linked straight to BACKUP FILE.
        if (w->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
    u.padOnButton->setFocus();  // its focus mark: showEvent
}

void MainWindow::buildMenus()
{
    MainWindowUi& u = ui_;
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("Form1menubar"));
    bar->setAccessibleName(QStringLiteral("Menu bar"));
    // The bar takes the system's menu font like the drop-down menus, not the
    // window's Times.
    {
        // A widget inherits each font attribute that was not set explicitly on its own font.
        // Setting the family and size on a fresh font marks these two as the bar's own, so the
        // window's family and size no longer apply.
        const QFont system = QApplication::font(bar);
        QFont f(system.family());
        f.setPointSizeF(system.pointSizeF());
        bar->setFont(f);
    }

    u.fileMenu = bar->addMenu(QStringLiteral("FILE"));
    u.fileMenu->setObjectName(QStringLiteral("mnufiletitle"));
    u.openAction = item(u.fileMenu, "MenuFileOpen", "Open File");
    u.newAction = item(u.fileMenu, "mnufilenew", "New File");
    u.closeAction = item(u.fileMenu, "mnufileclose", "Close File");
    u.deleteAction = item(u.fileMenu, "mnudelete", "Delete File");
    // Built by hand with the menu as its parent, because adding an existing action to a menu does
    // not pass on ownership.
    u.fileSeparator = new QAction(u.fileMenu);
    u.fileSeparator->setObjectName(QStringLiteral("mnufilesepbar"));
    u.fileSeparator->setSeparator(true);
    u.fileMenu->addAction(u.fileSeparator);
    u.exitAction = item(u.fileMenu, "mnufileexit", "Exit Talvorin");

    u.operationsMenu = bar->addMenu(QStringLiteral("OPERATIONS"));
    u.operationsMenu->setObjectName(QStringLiteral("mnuoptitle"));
    u.encryptAction = item(u.operationsMenu, "mnuencrypt", "Encrypt");
    u.decryptAction = item(u.operationsMenu, "mnudecrypt", "Decrypt");
    u.encryptClipboardAction = item(u.operationsMenu, "mnuclipencrypt", "Encrypt Clipboard");
    u.decryptClipboardAction = item(u.operationsMenu, "mnuclipdecrypt", "Decrypt Clipboard");
    u.encryptSelectionAction = item(u.operationsMenu, "mnuseltextencrypt", "Encrypt Selected Text");
    u.decryptSelectionAction = item(u.operationsMenu, "mnuseltextdecrypt", "Decrypt Selected Text");
    u.wipeAction = item(u.operationsMenu, "mnudatawipe", "Data Wipe");
    // The age mode's commands come after every legacy one.
    u.ageSeparator = new QAction(u.operationsMenu);
    u.ageSeparator->setObjectName(QStringLiteral("mnuagesepbar"));
    u.ageSeparator->setSeparator(true);
    u.operationsMenu->addAction(u.ageSeparator);
    u.ageEncryptAction = item(u.operationsMenu, "mnuageencrypt", "Encrypt as age File");
    u.ageEncryptSelectionAction = item(u.operationsMenu, "mnuageseltextencrypt", "Encrypt Selected Text as age Text");
    u.ageEncryptClipboardAction = item(u.operationsMenu, "mnuageclipencrypt", "Encrypt Clipboard as age Text");
    u.ageConvertAction = item(u.operationsMenu, "mnuageconvert", "Convert to age File");

    u.optionsMenu = bar->addMenu(QStringLiteral("OPTIONS"));
    u.optionsMenu->setObjectName(QStringLiteral("mnuoptions"));
    // Unlike the radio buttons, these two mode entries are not put in an exclusive group here, so
    // checking one does not by itself uncheck the other.
    u.fullModeAction = item(u.optionsMenu, "menufullmode", "Full mode", true);
    u.fullModeAction->setChecked(true);
    u.textModeAction = item(u.optionsMenu, "mnutextmode", "Text Mode", true);
    u.backupAction = item(u.optionsMenu, "mnubackupfile", "Backup File", true);
    u.shareCpuAction = item(u.optionsMenu, "mnucpushare", "Share CPU", true);
    u.ageIdentityAction = item(u.optionsMenu, "mnuageidentity", "age Identity File...");
    u.ageRecipientsAction = item(u.optionsMenu, "mnuagerecipients", "age Recipients...");

    // Two blank titles push HELP towards the right end of the bar.
    u.spacer1 = bar->addAction(QString(31, QLatin1Char(' ')));
    u.spacer1->setObjectName(QStringLiteral("mnuspace(1)"));
    u.spacer2 = bar->addAction(QString(40, QLatin1Char(' ')));
    u.spacer2->setObjectName(QStringLiteral("mnuspace(2)"));
    // Blank padding, not a place to stop: disabled, the keys pass over them
    // and screen readers leave them out.
    u.spacer1->setEnabled(false);
    u.spacer2->setEnabled(false);
    // Bar entries appear in the order they are added, so HELP must follow both spacers. It is a
    // plain action without a drop-down menu, so choosing it triggers it directly; the ampersand
    // makes H its Alt key.
    u.helpAction = bar->addAction(QStringLiteral("&HELP"));
    u.helpAction->setObjectName(QStringLiteral("mnuhelp"));

    // Fixed border: the window keeps the size of its client area and menu
    // bar, and its frame offers no maximise button.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // This call replaces all the window's flags, so each wanted one must be listed. With
    // CustomizeWindowHint the default title bar buttons go, and just the named ones return. It
    // also hides a window that is already visible, so it belongs before the first show.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    // Placed after the flags, which would move the frame there instead.
    ui::placeClientArea(*this, QPoint(px(30), px(600)));
}

}  // namespace talvorin::app
