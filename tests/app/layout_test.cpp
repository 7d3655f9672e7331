// The main window as built: captions, fonts, places, start-up states, tab
// order, menus and pictures.

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/draglabel.h"
#include "app/icons.h"
#include "app/windowfixture.h"
#include "help/helpwindow.h"
#include "notepad/notepadwindow.h"
#include "password/passworddialog.h"
#include "ui/twips.h"

namespace talvorin::testing {
namespace {

// The names of `actions`; a menu's own action goes by the menu's name.
std::vector<std::string> namesOf(const QList<QAction*>& actions)
{
    std::vector<std::string> names;
    // An action that opens a menu is reported under the menu's object name, so menu titles and
    // plain items can be compared with one flat list. Order and duplicates are kept as given.
    for (const QAction* a : actions)
        names.push_back((a->menu() ? a->menu()->objectName() : a->objectName()).toStdString());
    return names;
}

// Fixture for the window tests: it adds lookup by object name and by shown caption to WindowTest.
// The tables below name controls by string, so a renamed control fails by its name here rather
// than at compile time.
class Layout : public WindowTest {
protected:
    QWidget* widget(const char* name) { return find<QWidget>(name); }

    // The caption a control shows, whatever its kind.
    QString caption(const char* name)
    {
        // The casts are tried in turn, and qobject_cast of a null pointer gives null, so a control
        // that was not found falls through to the failure at the end instead of crashing.
        QWidget* w = widget(name);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            return g->title();
        // The working panel has no caption of its own kind; its text sits in a child label. The
        // picture is a child label too, so the first label without a pixmap is the one wanted.
        if (w && w->objectName() == "Workingpanel") {
            const auto labels = w->findChildren<QLabel*>();
            for (QLabel* l : labels)
                if (l->pixmap().isNull())
                    return l->text();
        }
        // ADD_FAILURE marks the test as failed but does not stop it, so a table loop goes on to
        // its remaining rows with an empty caption for this one.
        ADD_FAILURE() << name << " shows no caption";
        return {};
    }
};

TEST_F(Layout, StartsWithFullModeNoOptionsAndOnlyTheStartingControlsShown)
{
    EXPECT_EQ(state().mode, cipher::Mode::Full);
    EXPECT_TRUE(find<QRadioButton>("fulloption")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("textoption")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("backupcheck")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("Cpusharecheck")->isChecked());

    // The menu marks must agree with the option controls checked above. isCheckable is tested as
    // well, because an action that cannot be checked would also read as unchecked and pass for the
    // three false rows.
    struct Item { const char* name; bool checked; } items[] = {
        {"menufullmode", true}, {"mnutextmode", false}, {"mnubackupfile", false}, {"mnucpushare", false}};
    for (const auto& i : items) {
        QAction* a = find<QAction>(i.name);
        EXPECT_TRUE(a->isCheckable()) << i.name;
        EXPECT_EQ(a->isChecked(), i.checked) << i.name;
    }

    // isVisible is true just when the widget and its parents are all shown, so this also needs the
    // window itself to be on screen already.
    for (const char* shown : {"selfilelabel", "Command3D1", "closefilebuttn", "Command3D7",
                              "WIPEBUTTON", "Command3D3", "Command3D4", "Opennotebuttn",
                              "trashframe", "Picture1", "Panel3D1"})
        EXPECT_TRUE(widget(shown)->isVisible()) << shown;
    EXPECT_FALSE(widget("Workingpanel")->isVisible());
    // PAD OFF has the same rectangle as PAD ON, so one of the two has to be hidden; at the start
    // it is PAD OFF.
    EXPECT_FALSE(widget("closenotebuttn")->isVisible());
    // With no file selected the label holds one space, not an empty string.
    EXPECT_EQ(caption("selfilelabel"), " ");
}

TEST_F(Layout, CaptionsAreExact)
{
    // Leading spaces are part of a caption and are compared too, as in " DATA WIPE" and the nine
    // spaces before "Working!".
    struct Case { const char* name; const char* caption; } cases[] = {
        {"selfilelabel", " "},
        {"Command3D1", "OPEN"},
        {"closefilebuttn", "CLOSE"},
        {"Command3D7", "SAVE"},
        {"WIPEBUTTON", " DATA WIPE"},
        {"Command3D3", "DECRYPT"},
        {"Command3D4", "ENCRYPT"},
        {"Workingpanel", "         Working!"},
        {"Opennotebuttn", "PAD ON"},
        {"closenotebuttn", "PAD OFF"},
        {"trashframe", "TRASH"},
        {"fulloption", "FULL MODE"},
        {"textoption", "TEXT MODE"},
        {"backupcheck", "BACKUP FILE"},
        {"Cpusharecheck", "SHARE CPU"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(caption(c.name), QString::fromLatin1(c.caption)) << c.name;
    EXPECT_EQ(window->windowTitle(), "TALVORIN FOR WINDOWS 1.2");
}

// A fixed window: its frame offers no maximise button (and no resizing).
TEST_F(Layout, FrameOffersNoMaximiseButton)
{
    const Qt::WindowFlags f = window->windowFlags();
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes are what stop the user from resizing the window; the hints
    // above concern just the title bar's buttons.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

TEST_F(Layout, FontsAndColours)
{
    // All sizes are whole multiples of a quarter point, which a qreal holds exactly, so the
    // comparison below needs no tolerance of its own.
    struct Case { const char* name; const char* family; qreal points; } cases[] = {
        {"Form1", "Times New Roman", 8.25},
        {"selfilelabel", "Arial", 9.75},
        {"Command3D1", "Arial", 9},
        {"closefilebuttn", "Arial", 9},
        {"Command3D7", "Arial", 9},
        {"WIPEBUTTON", "Arial", 9},
        {"Command3D3", "Times New Roman", 8.25},
        {"Command3D4", "Times New Roman", 8.25},
        {"Workingpanel", "Arial", 13.5},
        {"Opennotebuttn", "Times New Roman", 8.25},
        {"trashframe", "Arial", 9.75},
        {"fulloption", "Times New Roman", 8.25},
        {"Cpusharecheck", "Times New Roman", 8.25},
    };
    for (const auto& c : cases) {
        // Form1 is the window itself, so its font is read directly and not looked up by name. The
        // std::string makes == compare characters; two const char pointers would compare
        // addresses.
        const QFont f = c.name == std::string("Form1") ? window->font() : widget(c.name)->font();
        EXPECT_EQ(f.family(), QString::fromLatin1(c.family)) << c.name;
        EXPECT_DOUBLE_EQ(f.pointSizeF(), c.points) << c.name;
        EXPECT_TRUE(f.bold()) << c.name;
    }

    const QPalette label = widget("selfilelabel")->palette();
    EXPECT_EQ(label.color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_EQ(label.color(QPalette::WindowText), QColor(0, 0, 64));
    // A child widget fills its background from the palette just when this is on. Without it the
    // white checked above could be set and still not be painted.
    EXPECT_TRUE(widget("selfilelabel")->autoFillBackground());
    EXPECT_EQ(window->centralWidget()->palette().color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_EQ(widget("Picture1")->palette().color(QPalette::Window), QColor(192, 192, 192));
}

TEST_F(Layout, PlacesInPixelsAtFifteenTwipsEach)
{
    // Each place is x, y, width, height within the parent. Neighbouring buttons share one pixel
    // column, so their borders meet: OPEN covers columns 0 to 56 and CLOSE starts at 56. The
    // working panel covers DECRYPT and ENCRYPT exactly, from 248 to 248 + 133 = 381, which is also
    // 316 + 65.
    struct Case { const char* name; QRect place; } cases[] = {
        {"selfilelabel", {0, 0, 449, 21}},
        {"Command3D1", {0, 20, 57, 61}},
        {"closefilebuttn", {56, 20, 57, 61}},
        {"Command3D7", {112, 20, 57, 61}},
        {"WIPEBUTTON", {168, 20, 81, 61}},
        {"Command3D3", {248, 20, 69, 61}},
        {"Command3D4", {316, 20, 65, 61}},
        {"Workingpanel", {248, 20, 133, 61}},
        {"workingpicture", {16, 12, 33, 33}},
        {"Opennotebuttn", {380, 20, 69, 61}},
        {"closenotebuttn", {380, 20, 69, 61}},
        {"trashframe", {452, -4, 73, 65}},
        {"Picture1", {468, 16, 33, 33}},
        {"Panel3D1", {528, 0, 109, 81}},
        {"fulloption", {8, 8, 85, 13}},
        {"textoption", {8, 24, 89, 13}},
        {"backupcheck", {8, 44, 93, 13}},
        {"Cpusharecheck", {8, 60, 89, 13}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(widget(c.name)->geometry(), c.place) << c.name;

    // Children of the right parents, so the places above mean what they say.
    EXPECT_EQ(widget("workingpicture")->parentWidget(), widget("Workingpanel"));
    for (const char* name : {"fulloption", "textoption", "backupcheck", "Cpusharecheck"})
        EXPECT_EQ(widget(name)->parentWidget(), widget("Panel3D1")) << name;
    EXPECT_EQ(widget("Picture1")->parentWidget(), window->centralWidget());

    // The trash picture lies over its frame, not under it.
    const auto siblings = window->centralWidget()->children();
    // Qt paints siblings in the order of the children list, later ones over earlier ones, so a
    // higher index means lying on top.
    EXPECT_GT(siblings.indexOf(widget("Picture1")), siblings.indexOf(widget("trashframe")));

    // A fixed strip: the client area, with the menu bar above it, never resized.
    EXPECT_EQ(window->centralWidget()->size(), QSize(636, 78));
    // Delivers the queued layout and resize events, so that the sizes below are read once the menu
    // bar has its final height.
    QApplication::processEvents();
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // The strip is a little smaller than its contents: Panel3D1 ends at 528 + 109 = 637 and the
    // buttons at 20 + 61 = 81, so the last column and the bottom three rows are clipped by the 636
    // by 78 area.
    EXPECT_EQ(window->width(), 636);
    EXPECT_EQ(window->height(), 78 + window->menuBar()->height());
}

TEST_F(Layout, TabOrderFollowsTheWindowsTabIndexes)
{
    // The full order, with the frames, labels and pictures that take no tab focus. The filter
    // below drops those and leaves twelve of the eighteen names.
    const std::vector<const char*> order = {
        "Opennotebuttn", "Command3D3", "Command3D4", "Panel3D1", "backupcheck", "fulloption",
        "textoption", "closenotebuttn", "Command3D1", "Command3D7", "selfilelabel", "trashframe",
        "Picture1", "closefilebuttn", "WIPEBUTTON", "Cpusharecheck", "Workingpanel",
        "workingpicture"};
    std::vector<QWidget*> expected;
    for (const char* name : order)
        if (widget(name)->focusPolicy() & Qt::TabFocus)
            expected.push_back(widget(name));
    // Every control that can be tabbed to is a button or an option.
    std::vector<std::string> tabbable;
    for (const QWidget* w : expected)
        tabbable.push_back(w->objectName().toStdString());
    // Names are compared before pointers so that a failure is readable. It must be an ASSERT,
    // because expected.front() below needs a list that is not empty.
    ASSERT_EQ(tabbable, (std::vector<std::string>{"Opennotebuttn", "Command3D3", "Command3D4", "backupcheck",
                                                  "fulloption", "textoption", "closenotebuttn", "Command3D1",
                                                  "Command3D7", "closefilebuttn", "WIPEBUTTON", "Cpusharecheck"}));

    std::vector<QWidget*> seen;
    QWidget* w = expected.front();
    // The focus chain is a ring that also holds widgets Tab passes over and hidden ones such as
    // PAD OFF, so anything not expected is skipped. The walk ends back at its start, or once it
    // has collected one entry more than expected, which already makes the comparison fail.
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end())
            seen.push_back(w);
        w = w->nextInFocusChain();
    } while (w != expected.front() && seen.size() <= expected.size());
    EXPECT_EQ(seen, expected);

    // Tabbing through the shown controls, from PAD ON where the focus starts.
    window->activateWindow();
    // Keyboard focus belongs to the active window; before activation focusWidget() may be null and
    // the key presses below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), widget("Opennotebuttn"));
    for (const char* next : {"Command3D3", "Command3D4", "backupcheck", "fulloption"}) {
        // The key goes to whichever widget has the focus now, so each press carries on from where
        // the last one left it. Panel3D1 stands between ENCRYPT and BACKUP FILE in the list but is
        // passed over.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), widget(next)) << next;
    }
}

// The first focus shows its mark at once, without a Tab first: PAD ON
// looks different with its mark than without.
TEST_F(Layout, TheFirstFocusShowsItsMark)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* padOn = widget("Opennotebuttn");
    ASSERT_EQ(QApplication::focusWidget(), padOn);
    // Styles consult this window attribute when they decide whether to draw the focus mark. Qt
    // normally sets it when the focus is moved by keyboard, and here it must be set before any key
    // is pressed.
    EXPECT_TRUE(window->testAttribute(Qt::WA_KeyboardFocusChange));
    const QImage marked = padOn->grab().toImage();
    // Clearing the attribute is the one change between the two grabs, and grab() renders at once,
    // so a difference in the pictures comes from the mark.
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    EXPECT_NE(padOn->grab().toImage(), marked);
}

// Every window's client area sits where its layout puts it, as the main
// window's does; the frame is the window manager's, around it. Run on a
// window manager (see tests/CMakeLists.txt) this is the real check: there
// a frame placed at the position would put the client a title bar lower.
TEST_F(Layout, EveryWindowPlacesItsClientAreaWhereItsLayoutSays)
{
    // Shows a window and gives its client area's corner. geometry() leaves the frame out, where
    // pos() would include it, so the result can be compared with a layout position whatever the
    // title bar's height.
    auto shown = [](QWidget* w) {
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QTest::qWait(300);  // the window manager frames it, then moves it
        return w->geometry().topLeft();
    };
    // The dialogs are placed relative to the screen's available area, the main window and the
    // notepad at plain positions. At fifteen twips to the pixel, 30 and 600 come to 2 and 40, and
    // 1710 and 2595 to 114 and 173.
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().topLeft();

    EXPECT_EQ(shown(window.get()), QPoint(ui::px(30), ui::px(600))) << "main window";
    click(kPadOnButton);
    ASSERT_NE(window->notepad(), nullptr);
    EXPECT_EQ(shown(window->notepad()), QPoint(ui::px(30), ui::px(2400))) << "notepad";
    // The dialog lives on the stack with the main window as its parent. It is destroyed when the
    // test body ends, before the fixture's window, and so leaves its parent's child list in time.
    password::PasswordDialog password(prompter, window.get());
    EXPECT_EQ(shown(&password), screen + QPoint(ui::px(1710), ui::px(2595))) << "password dialog";
    password.hide();
    help::HelpWindow help(prompter, state().helpHistory, std::nullopt, window.get());
    EXPECT_EQ(shown(&help), screen + QPoint(ui::px(750), ui::px(1755))) << "help window";
    help.hide();
}

TEST_F(Layout, MenuTreeInOrderWithExactCaptions)
{
    // A null caption marks an entry whose text is not compared: a blank title on the bar, which is
    // checked separately, or a separator inside a menu.
    struct Entry { const char* name; const char* caption; };
    const QList<QAction*> titles = window->menuBar()->actions();
    const Entry bar[] = {{"mnufiletitle", "FILE"}, {"mnuoptitle", "OPERATIONS"},
                         {"mnuoptions", "OPTIONS"}, {"mnuspace(1)", nullptr},
                         {"mnuspace(2)", nullptr}, {"mnuhelp", "&HELP"}};
    std::vector<std::string> barNames;
    for (const Entry& e : bar)
        barNames.push_back(e.name);
    // The checks below index titles by position, so a wrong number or order of titles must stop
    // the test here.
    ASSERT_EQ(namesOf(titles), barNames);
    for (std::size_t i = 0; i < std::size(bar); ++i) {
        if (bar[i].caption) {
            EXPECT_EQ(titles[static_cast<qsizetype>(i)]->text(), bar[i].caption) << i;
        }
    }
    EXPECT_EQ(titles[3]->text(), QString(31, ' '));
    EXPECT_EQ(titles[4]->text(), QString(40, ' '));
    // Positions 3 to 5 are the two blank titles and HELP. HELP has no menu, so choosing it
    // triggers its own action.
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(titles[i]->menu(), nullptr) << "title " << i << " opens no menu";

    struct Menu { const char* name; std::vector<Entry> items; } menus[] = {
        {"mnufiletitle",
         {{"MenuFileOpen", "Open File"}, {"mnufilenew", "New File"}, {"mnufileclose", "Close File"},
          {"mnudelete", "Delete File"}, {"mnufilesepbar", nullptr}, {"mnufileexit", "Exit Talvorin"}}},
        {"mnuoptitle",
         {{"mnuencrypt", "Encrypt"}, {"mnudecrypt", "Decrypt"},
          {"mnuclipencrypt", "Encrypt Clipboard"}, {"mnuclipdecrypt", "Decrypt Clipboard"},
          {"mnuseltextencrypt", "Encrypt Selected Text"},
          {"mnuseltextdecrypt", "Decrypt Selected Text"}, {"mnudatawipe", "Data Wipe"},
          {"mnuagesepbar", nullptr}, {"mnuageencrypt", "Encrypt as age File"},
          {"mnuageseltextencrypt", "Encrypt Selected Text as age Text"},
          {"mnuageclipencrypt", "Encrypt Clipboard as age Text"}, {"mnuageconvert", "Convert to age File"}}},
        {"mnuoptions",
         {{"menufullmode", "Full mode"}, {"mnutextmode", "Text Mode"},
          {"mnubackupfile", "Backup File"}, {"mnucpushare", "Share CPU"},
          {"mnuageidentity", "age Identity File..."}, {"mnuagerecipients", "age Recipients..."}}},
    };
    for (const auto& m : menus) {
        const QList<QAction*> items = find<QMenu>(m.name)->actions();
        std::vector<std::string> itemNames;
        for (const Entry& e : m.items)
            itemNames.push_back(e.name);
        ASSERT_EQ(namesOf(items), itemNames) << m.name;
        for (size_t i = 0; i < m.items.size(); ++i) {
            const Entry& e = m.items[i];
            // Works both ways: an entry without a caption must be a separator, and one with a
            // caption must not be.
            EXPECT_EQ(items[i]->isSeparator(), e.caption == nullptr) << e.name;
            if (e.caption) {
                EXPECT_EQ(items[i]->text(), e.caption) << e.name;
            }
            // The lookup by name must give the very object that sits in the menu, or the tests
            // that trigger actions by name would exercise something else.
            EXPECT_EQ(find<QAction>(e.name), items[i]) << e.name << " found from the window";
        }
    }
}

TEST_F(Layout, OnlyHelpHasAnAccessKeyAndNothingHasAShortcut)
{
    QList<QAction*> actions;
    for (QAction* a : window->findChildren<QAction*>()) {
        // Drops the separators, which have no text, so they are absent from the list of names
        // below.
        if (a->text().isEmpty())
            continue;
        actions.append(a);
        // Compares two truths, so it fails both when HELP lacks its ampersand and when another
        // item has one.
        EXPECT_EQ(a->text().contains('&'), a->objectName() == "mnuhelp") << a->text().toStdString();
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    }
    // Every item and bar title, the three menus' own title actions among them.
    std::vector<std::string> names = namesOf(actions);
    // findChildren follows the object tree, not the menus, so both lists are sorted. Comparing
    // whole lists also catches a missing, extra or doubled name.
    std::sort(names.begin(), names.end());
    std::vector<std::string> all = {
        "mnufiletitle", "MenuFileOpen", "mnufilenew", "mnufileclose", "mnudelete", "mnufileexit",
        "mnuoptitle", "mnuencrypt", "mnudecrypt", "mnuclipencrypt", "mnuclipdecrypt", "mnuseltextencrypt",
        "mnuseltextdecrypt", "mnudatawipe", "mnuoptions", "menufullmode", "mnutextmode", "mnubackupfile",
        "mnucpushare", "mnuspace(1)", "mnuspace(2)", "mnuhelp", "mnuageencrypt", "mnuageseltextencrypt",
        "mnuageclipencrypt", "mnuageconvert", "mnuageidentity", "mnuagerecipients"};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(names, all);
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        EXPECT_FALSE(b->text().contains('&')) << b->objectName().toStdString();
}

TEST_F(Layout, AltHChoosesTheHelpTitle)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy help(find<QAction>("mnuhelp"), &QAction::triggered);
    // The help window is modal: note it and leave it as soon as it opens.
    QString opened;
    // The timer must run before the key is sent: the modal window holds up keyClick until it
    // closes, and the timer is what closes it from inside that wait.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    });
    poll.start(10);
    QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(opened, "Form2");
}

TEST_F(Layout, BlankTitlesKeepTheWidthOfTheirSpaces)
{
    QMenuBar* bar = window->menuBar();
    const QFontMetrics fm(bar->font());
    const QList<QAction*> titles = bar->actions();
    // At least, not exactly, since the style may add padding around a title's text.
    EXPECT_GE(bar->actionGeometry(titles[3]).width(), fm.horizontalAdvance(QString(31, ' ')));
    EXPECT_GE(bar->actionGeometry(titles[4]).width(), fm.horizontalAdvance(QString(40, ' ')));
    // They push HELP to the right, still on the one line.
    const QRect options = bar->actionGeometry(titles[2]);
    const QRect help = bar->actionGeometry(titles[5]);
    EXPECT_EQ(help.top(), options.top());
    // 71 is the 31 and 40 spaces of the two blank titles together.
    EXPECT_GE(help.left() - options.right(), fm.horizontalAdvance(QString(71, ' ')));
    EXPECT_LE(help.right(), bar->width());
}

TEST_F(Layout, PicturesAreOnTheirControls)
{
    for (const char* name : {"Command3D1", "closefilebuttn", "Command3D7", "WIPEBUTTON",
                             "Command3D3", "Command3D4", "Opennotebuttn", "closenotebuttn"}) {
        auto* b = find<QToolButton>(name);
        EXPECT_FALSE(b->icon().isNull()) << name;
        EXPECT_EQ(b->iconSize(), QSize(32, 32)) << name;
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << name;
        // An auto-raise button shows its border just under the mouse; these must look raised at
        // all times.
        EXPECT_FALSE(b->autoRaise()) << name;
    }
    EXPECT_FALSE(find<QLabel>("Picture1")->pixmap().isNull());
    EXPECT_FALSE(find<QLabel>("workingpicture")->pixmap().isNull());
    EXPECT_FALSE(window->windowIcon().isNull());
}

// Needs no main window, but a QPixmap can be made just while a QGuiApplication exists.
TEST(Icons, EachIsItsOwnThirtyTwoPixelPicture)
{
    using Paint = QPixmap (*)(qreal);
    const Paint all[] = {&app::icons::openFolder,  &app::icons::closedFolder, &app::icons::pencilOnPaper,
                         &app::icons::lightning,   &app::icons::padlockOpen,  &app::icons::padlockClosed,
                         &app::icons::notepadPage, &app::icons::padOff,       &app::icons::trashCan,
                         &app::icons::hourglass,   &app::icons::document};
    std::vector<QImage> seen;
    for (Paint paint : all) {
        const QImage img = paint(1.0).toImage();
        ASSERT_EQ(img.size(), QSize(32, 32));
        // Counts the pixels more than about half opaque. The count must lie between 150 and 1024 -
        // 100 = 924, which rules out both an almost empty picture and a filled square.
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 128;
        // Drawn, but not a filled square.
        EXPECT_GT(opaque, 150);
        EXPECT_LT(opaque, 32 * 32 - 100);
        // Each picture is compared with all earlier ones, so every pair of the eleven is compared
        // once.
        for (const QImage& other : seen)
            EXPECT_NE(img, other);
        seen.push_back(img);

        // At a pixel ratio of 2 the pixmap has 64 real pixels a side yet still takes 32 in layout,
        // so it is drawn finer, not larger.
        const QPixmap sharp = paint(2.0);
        EXPECT_EQ(sharp.size(), QSize(64, 64));
        EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(32, 32));
    }
}

TEST_F(Layout, FileLabelDragCarriesItsText)
{
    auto* label = qobject_cast<app::DragLabel*>(widget("selfilelabel"));
    ASSERT_NE(label, nullptr);
    label->setText("/home/u/a b.txt");
    // The data is asked for directly, without starting a drag, so the test owns it and must free
    // it.
    const std::unique_ptr<QMimeData> data(label->makeMimeData());
    EXPECT_TRUE(data->hasFormat(app::DragLabel::kMimeType));
    EXPECT_EQ(QString::fromUtf8(data->data(app::DragLabel::kMimeType)), "/home/u/a b.txt");
    EXPECT_EQ(data->text(), "/home/u/a b.txt");
}

}  // namespace
}  // namespace talvorin::testing
