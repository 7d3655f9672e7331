// The construction of the main window: controls, pictures, fonts, places,
// tab order and menus. What the controls do lives in form1.cpp.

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
#include <cmath>
#include <initializer_list>

#include "app/draglabel.h"
#include "app/form1.h"
#include "app/icons.h"

namespace talvorin::app {

namespace {

// The window is laid out in twips; 15 of them make one logical pixel.
int px(int twips)
{
    // Division by 15.0 keeps the fraction for lround, which rounds to the nearest pixel and halves
    // away from zero: 315 gives 21, -60 gives -4, 20 gives 1.
    return static_cast<int>(std::lround(twips / 15.0));
}

// Size and position are rounded separately, so edges meet exactly only with multiples of 15, as
// used below: 840, 300, 855, 915 gives a 57 by 61 rectangle at 56, 20.
QRect twips(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// Colours are written as &H00BBGGRR.
QColor bgr(unsigned value)
{
    // Red sits in the lowest byte, the reverse of HTML colours: 0x00400000 gives red 0, green 0,
    // blue 64, a dark blue. The top byte is ignored.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Built during static initialisation, before QApplication exists. A QColor from numbers allows
// that; a QPixmap would not.
const QColor kLightGrey = bgr(0x00C0C0C0);

// setPointSizeF takes fractions; the whole-number setter could not hold 8.25 or 9.75.
QFont boldFont(const char* family, qreal points)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

// A plain child widget does not paint its own background, so the colour shows only with
// autoFillBackground on.
void fillBackground(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// The picture arrives as a function of the device pixel ratio rather than a finished pixmap. The
// button is placed by absolute coordinates in its parent, which also owns it.
QToolButton* pictureButton(QWidget* parent, const char* name, const char* caption,
                           QRect place, QPixmap (*picture)(qreal), const QFont& f)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(caption));
    b->setIcon(icons::toIcon(picture));
    b->setIconSize(QSize(icons::kSize, icons::kSize));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(false);
    b->setFont(f);
    b->setGeometry(place);
    return b;
}

// Works for a button class constructed from text and parent. Radio buttons with one parent exclude
// each other by default, so fulloption and textoption must share theirs; check boxes there stay
// independent. No font is set, so the window's Times is inherited.
template <class Button>
Button* option(QWidget* parent, const char* name, const char* caption, QRect place)
{
    auto* b = new Button(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    return b;
}

// The menu owns the action and shows items in the order they are added. setChecked has no effect
// on an action that is not checkable.
QAction* item(QMenu* menu, const char* name, const char* caption, bool checkable = false)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

}  // namespace

// Creates the controls at fixed places inside one client widget. Later siblings lie above earlier
// ones, so where controls overlap, the order of creation and the raise calls decide what is seen.
// Fills the ui_ pointers that the rest of Form1 uses without null checks.
void Form1::buildLayout()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("TALVORIN FOR WINDOWS 1.2"));
    setWindowIcon(icons::toIcon(&icons::padlockClosed));
    setFont(boldFont("Times New Roman", 8.25));
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kLightGrey);
        pal.setColor(QPalette::Button, kLightGrey);
        setPalette(pal);
    }
    move(px(30), px(600));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1client"));
    // Gives 636 by 78 pixels, which fixes the window's size through the layout constraint set in
    // buildMenus. The button row ends at 20 + 61 = 81, so its last 3 pixels are clipped.
    client->setFixedSize(px(9540), px(1170));
    fillBackground(client, kLightGrey);
    setCentralWidget(client);

    const QFont arial9 = boldFont("Arial", 9);
    const QFont times = boldFont("Times New Roman", 8.25);
    Form1Ui& u = ui_;

    auto* label = new DragLabel(client);
    label->setObjectName(QStringLiteral("selfilelabel"));
    // Stops Qt from reading a file name that contains tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(QStringLiteral(" "));
    label->setFont(boldFont("Arial", 9.75));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(twips(0, 0, 6735, 315));
    {
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, bgr(0x00FFFFFF));
        pal.setColor(QPalette::WindowText, bgr(0x00400000));
        label->setPalette(pal);
        label->setAutoFillBackground(true);
    }
    u.selfilelabel = label;

    // Each button starts 15 twips, one pixel, before its left neighbour ends, so borders overlap:
    // OPEN ends at 855 and CLOSE starts at 840. The row up to PAD ON ends at 5700 + 1035 = 6735,
    // the width of the file label. Changing one width means moving the buttons after it.
    u.Command3D1 = pictureButton(client, "Command3D1", "OPEN", twips(0, 300, 855, 915),
                                 &icons::openFolder, arial9);
    u.closefilebuttn = pictureButton(client, "closefilebuttn", "CLOSE", twips(840, 300, 855, 915),
                                     &icons::closedFolder, arial9);
    u.Command3D7 = pictureButton(client, "Command3D7", "SAVE", twips(1680, 300, 855, 915),
                                 &icons::pencilOnPaper, arial9);
    u.WIPEBUTTON = pictureButton(client, "WIPEBUTTON", " DATA WIPE", twips(2520, 300, 1215, 915),
                                 &icons::lightning, arial9);
    u.Command3D3 = pictureButton(client, "Command3D3", "DECRYPT", twips(3720, 300, 1035, 915),
                                 &icons::padlockOpen, times);
    u.Command3D4 = pictureButton(client, "Command3D4", "ENCRYPT", twips(4740, 300, 975, 915),
                                 &icons::padlockClosed, times);

    // "Working!" lies over DECRYPT and ENCRYPT while they are hidden.
    auto* working = new QFrame(client);
    working->setObjectName(QStringLiteral("Workingpanel"));
    working->setFrameStyle(QFrame::Panel | QFrame::Raised);
    working->setLineWidth(2);
    working->setFont(boldFont("Arial", 13.5));
    // From DECRYPT's left edge to ENCRYPT's right one: 3720 + 1995 = 4740 + 975.
    working->setGeometry(twips(3720, 300, 1995, 915));
    fillBackground(working, kLightGrey);
    auto* caption = new QLabel(working);
    caption->setObjectName(QStringLiteral("Workingpanelcaption"));
    caption->setTextFormat(Qt::PlainText);
    // The leading blanks keep the words clear of the hourglass.
    caption->setText(QStringLiteral("         Working!"));
    caption->setAlignment(Qt::AlignCenter);
    // Read once the frame style, line width and geometry are set, since contentsRect depends on
    // them; the caption would not follow a later resize.
    caption->setGeometry(working->contentsRect());
    auto* hourglass = new QLabel(working);
    hourglass->setObjectName(QStringLiteral("workingpicture"));
    hourglass->setPixmap(icons::hourglass(devicePixelRatioF()));
    hourglass->setAlignment(Qt::AlignCenter);
    hourglass->setGeometry(twips(240, 180, 495, 495));
    // The caption fills the panel, so the hourglass must lie above it.
    hourglass->raise();
    // An explicit hide lasts when the window is shown; showWorking ends it.
    working->hide();
    u.Workingpanel = working;
    u.workingpicture = hourglass;

    // PAD ON and PAD OFF share one place; one of them is shown at a time.
    u.Opennotebuttn = pictureButton(client, "Opennotebuttn", "PAD ON", twips(5700, 300, 1035, 915),
                                    &icons::notepadPage, times);
    u.closenotebuttn = pictureButton(client, "closenotebuttn", "PAD OFF",
                                     twips(5700, 300, 1035, 915), &icons::padOff, times);
    u.closenotebuttn->hide();

    // The frame's top edge lies above the client area, as designed.
    auto* trash = new QGroupBox(QStringLiteral("TRASH"), client);
    // The style sheet below selects the frame by this name, so the two must change together.
    trash->setObjectName(QStringLiteral("trashframe"));
    trash->setFont(boldFont("Arial", 9.75));
    trash->setGeometry(twips(6780, -60, 1095, 975));
    // An etched 3-D frame with the caption breaking its top line.
    trash->setStyleSheet(QStringLiteral(
        "QGroupBox#trashframe { border: 2px groove rgb(176,176,176); margin-top: 11px; }"
        "QGroupBox#trashframe::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 5px; top: 4px; padding: 0px 1px; background-color: rgb(192,192,192); }"));
    u.trashframe = trash;

    auto* can = new QLabel(client);
    can->setObjectName(QStringLiteral("Picture1"));
    can->setPixmap(icons::trashCan(devicePixelRatioF()));
    can->setAlignment(Qt::AlignCenter);
    // In client coordinates: the can is a sibling of the trash frame, not its child, so moving the
    // frame leaves it behind.
    can->setGeometry(twips(7020, 240, 495, 495));
    fillBackground(can, kLightGrey);
    can->raise();
    u.Picture1 = can;

    auto* panel = new QFrame(client);
    panel->setObjectName(QStringLiteral("Panel3D1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    panel->setGeometry(twips(7920, 0, 1635, 1215));
    fillBackground(panel, kLightGrey);
    u.Panel3D1 = panel;
    u.fulloption = option<QRadioButton>(panel, "fulloption", "FULL MODE", twips(120, 120, 1275, 195));
    u.textoption = option<QRadioButton>(panel, "textoption", "TEXT MODE", twips(120, 360, 1335, 195));
    u.backupcheck = option<QCheckBox>(panel, "backupcheck", "BACKUP FILE", twips(120, 660, 1395, 195));
    u.Cpusharecheck =
        option<QCheckBox>(panel, "Cpusharecheck", "SHARE CPU", twips(120, 900, 1335, 195));
    // Must agree with the tick buildMenus gives menufullmode, as no signal links the two yet.
    u.fulloption->setChecked(true);

    // Tab order. Labels, frames and pictures take no focus, so the chain
    // links the controls that do, in the window's order.
    QWidget* previous = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{
             u.Opennotebuttn, u.Command3D3, u.Command3D4, u.Panel3D1, u.backupcheck, u.fulloption,
             u.textoption, u.closenotebuttn, u.Command3D1, u.Command3D7, u.selfilelabel,
             u.trashframe, u.Picture1, u.closefilebuttn, u.WIPEBUTTON, u.Cpusharecheck,
             u.Workingpanel, u.workingpicture}) {
        // Skipped widgets leave previous alone, so the chain closes over them: Panel3D1 takes no
        // focus, so ENCRYPT is followed by backupcheck.
        if (w->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
    // The window is not shown yet; Qt keeps this as its focus widget for when it becomes active.
    u.Opennotebuttn->setFocus();
}

void Form1::buildMenus()
{
    Form1Ui& u = ui_;
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("Form1menubar"));
    // The bar takes the system's menu font like the drop-down menus, not the
    // window's Times.
    {
        const QFont system = QApplication::font(bar);
        QFont f(system.family());
        f.setPointSizeF(system.pointSizeF());
        bar->setFont(f);
    }

    u.mnufiletitle = bar->addMenu(QStringLiteral("FILE"));
    u.mnufiletitle->setObjectName(QStringLiteral("mnufiletitle"));
    u.MenuFileOpen = item(u.mnufiletitle, "MenuFileOpen", "Open File");
    u.mnufilenew = item(u.mnufiletitle, "mnufilenew", "New File");
    u.mnufileclose = item(u.mnufiletitle, "mnufileclose", "Close File");
    u.mnudelete = item(u.mnufiletitle, "mnudelete", "Delete File");
    // Being the parent gives ownership only; addAction places the line, between Delete File and
    // Exit.
    u.mnufilesepbar = new QAction(u.mnufiletitle);
    u.mnufilesepbar->setObjectName(QStringLiteral("mnufilesepbar"));
    u.mnufilesepbar->setSeparator(true);
    u.mnufiletitle->addAction(u.mnufilesepbar);
    u.mnufileexit = item(u.mnufiletitle, "mnufileexit", "Exit Talvorin");

    u.mnuoptitle = bar->addMenu(QStringLiteral("OPERATIONS"));
    u.mnuoptitle->setObjectName(QStringLiteral("mnuoptitle"));
    u.mnuencrypt = item(u.mnuoptitle, "mnuencrypt", "Encrypt");
    u.mnudecrypt = item(u.mnuoptitle, "mnudecrypt", "Decrypt");
    u.mnuclipencrypt = item(u.mnuoptitle, "mnuclipencrypt", "Encrypt Clipboard");
    u.mnuclipdecrypt = item(u.mnuoptitle, "mnuclipdecrypt", "Decrypt Clipboard");
    u.mnuseltextencrypt = item(u.mnuoptitle, "mnuseltextencrypt", "Encrypt Selected Text");
    u.mnuseltextdecrypt = item(u.mnuoptitle, "mnuseltextdecrypt", "Decrypt Selected Text");
    u.mnudatawipe = item(u.mnuoptitle, "mnudatawipe", "Data Wipe");

    u.mnuoptions = bar->addMenu(QStringLiteral("OPTIONS"));
    u.mnuoptions->setObjectName(QStringLiteral("mnuoptions"));
    // Qt flips the mark of a checkable item on a click, before triggered; the handlers in
    // connectControls correct it from the state.
    u.menufullmode = item(u.mnuoptions, "menufullmode", "Full mode", true);
    u.menufullmode->setChecked(true);
    u.mnutextmode = item(u.mnuoptions, "mnutextmode", "Text Mode", true);
    u.mnubackupfile = item(u.mnuoptions, "mnubackupfile", "Backup File", true);
    u.mnucpushare = item(u.mnuoptions, "mnucpushare", "Share CPU", true);

    // Two blank titles push HELP towards the right end of the bar.
    u.mnuspace1 = bar->addAction(QString(31, QLatin1Char(' ')));
    u.mnuspace1->setObjectName(QStringLiteral("mnuspace(1)"));
    u.mnuspace2 = bar->addAction(QString(40, QLatin1Char(' ')));
    u.mnuspace2->setObjectName(QStringLiteral("mnuspace(2)"));
    // The ampersand makes H the access key.
    u.mnuhelp = bar->addAction(QStringLiteral("&HELP"));
    u.mnuhelp->setObjectName(QStringLiteral("mnuhelp"));

    // Fixed border: the window keeps the size of its client area and menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Changing window flags hides a visible window, so this belongs before the first show.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
}

}  // namespace talvorin::app
