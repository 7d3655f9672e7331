// The construction of the notepad window: its inner area, the two text
// boxes and the menus. What they do lives in notepadwindow.cpp and the files of
// its operations.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScrollBar>

#include "notepad/notepadwindow.h"
#include "ui/classiccolours.h"
#include "ui/dialogfit.h"
#include "ui/twips.h"
#include "ui/widgets.h"

namespace talvorin::notepad {

namespace {

using ui::px;

// Adds an action that the menu owns. The caption is read as Latin-1, and an "&" in it marks the
// access key. No handler is attached here; connectControls does that once both build steps are
// over.
QAction* item(QMenu* menu, const QString& name, const char* caption)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(name);
    return a;
}

// Edits a copy of the box's palette, so roles other than Base and Text keep their values.
// chooseColour and wordWrap later work on the same two roles.
void colour(NotepadBox* box, const QColor& background, const QColor& text)
{
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, background);
    pal.setColor(QPalette::Text, text);
    box->setPalette(pal);
}

}  // namespace

void NotepadWindow::buildLayout()
{
    setObjectName(QStringLiteral("textform"));
    // An accepted close destroys the window, so it must live on the heap. When closeEvent ignores
    // the event, the window survives.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("textformclient"));
    setCentralWidget(client);
    ui_.client = client;

    // A box's place in the array equals the index it is given, which activeBox and wordWrap rely
    // on. The boxes share a parent without a layout, so they lie on top of each other and need
    // their geometry set by hand.
    for (int i = 0; i < 2; ++i) {
        auto* b = new NotepadBox(i, client);
        // At the 15 twips a pixel that fitActiveBox uses, this is 637 x 321, slightly more than
        // the inner area's 636 x 318.
        b->setGeometry(0, 0, px(9555), px(4815));
        b->setFrameShape(QFrame::Box);
        b->setAccessibleName(QStringLiteral("Notepad text"));
        ui::nameScrollBars(b);
        ui_.boxes[static_cast<std::size_t>(i)] = b;
    }
    NotepadBox* plain = ui_.boxes[0];
    plain->setLineWrapMode(QPlainTextEdit::NoWrap);
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    colour(plain, QColor(255, 255, 255), QColor(0, 0, 0));
    // Runs before connectControls, so this text does not reach the change rule and the changed
    // flag stays as it was.
    plain->setPlainText(QStringLiteral(" "));

    NotepadBox* wrapping = ui_.boxes[1];
    // printLines reads this mode to decide whether to print the laid-out lines or whole blocks.
    wrapping->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    wrapping->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wrapping->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The system's window-text colour, unless a dark theme made it one that
    // cannot be read on the fixed white.
    const QColor windowText = QApplication::palette(wrapping).color(QPalette::WindowText);
    colour(wrapping, QColor(255, 255, 255),
           ui::contrastRatio(windowText, Qt::white) >= 4.5 ? windowText : QColor(Qt::black));
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(8.25);
    arial.setBold(true);
    wrapping->setFont(arial);
    // An explicitly hidden child stays hidden when its window is shown. This matches the active
    // index 0 set by the constructor.
    wrapping->hide();

    // Comes after the boxes exist, because a resize of the inner area makes fitActiveBox use the
    // active one.
    client->installEventFilter(this);
}

// The window is sized here rather than in buildLayout because its height includes the filled menu
// bar's.
void NotepadWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("textformmenubar"));
    bar->setAccessibleName(QStringLiteral("Menu bar"));
    NotepadWindowUi& u = ui_;

    u.fileMenu = bar->addMenu(QStringLiteral("&FILE"));
    u.fileMenu->setObjectName(QStringLiteral("notefilemnu"));
    u.openAction = item(u.fileMenu, QStringLiteral("mnunoteopen"), "Open");
    u.newAction = item(u.fileMenu, QStringLiteral("mnunotenew"), "New");
    u.closeAction = item(u.fileMenu, QStringLiteral("mnunoteclose"), "Close");
    u.saveAction = item(u.fileMenu, QStringLiteral("mnunotesave"), "Save");
    u.printAction = item(u.fileMenu, QStringLiteral("mnunoteprint"), "Print");
    u.fileSeparator = u.fileMenu->addSeparator();
    u.fileSeparator->setObjectName(QStringLiteral("mnunotefilesep"));
    u.exitAction = item(u.fileMenu, QStringLiteral("mnunoteexit"), "Exit");

    u.editMenu = bar->addMenu(QStringLiteral("&EDIT"));
    u.editMenu->setObjectName(QStringLiteral("editmnu"));
    // The third character of the copy caption is the digit zero.
    const char* const editCaptions[] = {"&CUT", "C&0PY", "&PASTE"};
    // The order is a contract with editItem, which receives i: 0 cuts, 1 copies, 2 pastes.
    for (int i = 0; i < 3; ++i)
        u.editItems[static_cast<std::size_t>(i)] =
            item(u.editMenu, QStringLiteral("mnuedititem(%1)").arg(i), editCaptions[i]);

    u.optionsMenu = bar->addMenu(QStringLiteral("&OPTIONS"));
    u.optionsMenu->setObjectName(QStringLiteral("notemnuoption"));
    u.colorsMenu = u.optionsMenu->addMenu(QStringLiteral("Colors"));
    u.colorsMenu->setObjectName(QStringLiteral("mnunotecolors"));
    u.foregroundAction = item(u.colorsMenu, QStringLiteral("mnuoptionforecol"), "Foreground");
    u.backgroundAction = item(u.colorsMenu, QStringLiteral("mnuoptionbackcol"), "Background");
    u.fontsAction = item(u.optionsMenu, QStringLiteral("mnunotefonts"), "Fonts");
    u.wordWrapAction = item(u.optionsMenu, QStringLiteral("mnuwordwrap"), "&WORD WRAP");

    // The inner area is 9540 x 4770 twips, its corner 30 twips from the
    // screen's left and 2400 from its top.
    resize(px(9540), px(4770) + bar->sizeHint().height());
    ui::placeClientArea(*this, QPoint(px(30), px(2400)));
}

}  // namespace talvorin::notepad
