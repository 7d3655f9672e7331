// The help window on its own: layout, contents, topics, paging, Back over
// the run's history, the read-only topic view and a missing help file.

#include "help/helpwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "help/core/helphistory.h"
#include "support/scratch.h"
#include "support/scriptedprompter.h"
#include "support/widgetnames.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace talvorin::testing {
namespace {

// A preamble, titles with body lines, one with trailing blanks, a stop line
// (code 129) with a line after it that belongs to no topic, a title in
// Windows-1252 (0xE9 is e acute) and a duplicate title.
const char* const kHelp =
    " preamble\r\n"
    "Alpha\r\n"
    " one\r\n"
    " two\r\n"
    "Beta  \r\n"
    " b\r\n"
    "\x81 stop\r\n"
    " after stop\r\n"
    "Caf\xe9\r\n"
    "\tc\r\n"
    "Alpha\r\n"
    " duplicate\r\n";

class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        writeBytes(file, std::string_view(kHelp));
    }

    void TearDown() override
    {
        window.reset();
        EXPECT_TRUE(prompter.queue.empty());
        EXPECT_TRUE(prompter.failures.isEmpty()) << prompter.failures.join("; ").toStdString();
    }

    // A fresh opening of the window over the same history, shown modelessly
    // so the test can drive it.
    void open(std::optional<std::filesystem::path> path)
    {
        window.reset();
        window = std::make_unique<help::HelpWindow>(prompter, history, std::move(path));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void open() { open(file); }

    template <class T>
    T* find(const QString& name)
    {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QListWidget* list() { return find<QListWidget>(kHelpContentsList); }
    QPlainTextEdit* view() { return find<QPlainTextEdit>(kHelpTopicView); }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void previous() { click(kHelpPreviousButton); }
    void next() { click(kHelpNextButton); }
    void back() { click(kHelpBackButton); }

    QPoint itemCentre(int row) { return list()->visualItemRect(list()->item(row)).center(); }
    void singleClick(int row) { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(row)); }
    void doubleClick(int row)
    {
        singleClick(row);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(row));
    }

    int selectedRow()
    {
        const auto items = list()->selectedItems();
        return items.isEmpty() ? -1 : list()->row(items.first());
    }
    QString shown() { return view()->toPlainText(); }
    bool topicShown() { return view()->isVisible() && !list()->isVisible(); }

    ScratchDir scratch{"talvorin-help"};
    const std::filesystem::path& dir = scratch.path();
    const std::filesystem::path file = dir / "talvhlp.txt";
    ScriptedPrompter prompter;
    help::HelpHistory history;
    std::unique_ptr<help::HelpWindow> window;
};

const QString kAlpha = "Alpha\n one\n two";
const QString kBeta = "Beta  \n b";
const QString kCafe = QString::fromUtf8("Caf\u00e9\n\tc");

TEST_F(HelpWindow, LaidOutAsItsFormWithCaptionsFontsAndTabOrder)
{
    open();
    EXPECT_EQ(window->objectName(), kHelpWindow);
    EXPECT_EQ(window->windowTitle(), "TALVORIN FOR WINDOWS  1.2  HELP SYSTEM");
    EXPECT_EQ(window->size(), QSize(536, 353));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(128, 128, 128));
    EXPECT_TRUE(window->autoFillBackground());
    // The client area there; the frame, where there is one, around it.
    EXPECT_EQ(window->geometry().topLeft(),
              QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(50, 117));

    struct Case {
        const char* name;
        const char* caption;
        QRect place;
        const char* family;  // nullptr: the window's own font
    } cases[] = {
        {kHelpContentsButton, " &Contents", {0, 0, 93, 25}, nullptr},
        {kHelpBackButton, " &Back", {92, 0, 89, 25}, nullptr},
        {kHelpPreviousButton, " &<<", {180, 0, 85, 25}, "MS Sans Serif"},
        {kHelpTopicView, nullptr, {0, 24, 537, 329}, "Arial"},
        {kHelpNextButton, " >&>", {264, 0, 85, 25}, "MS Sans Serif"},
        {kHelpExitButton, "&Exit Help", {464, 0, 73, 25}, nullptr},
        {kHelpContentsList, nullptr, {112, 56, 321, 242}, "Arial"},
    };
    std::vector<QWidget*> order;
    for (const auto& c : cases) {
        QWidget* w = find<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        order.push_back(w);
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_EQ(w->parentWidget(), window.get()) << c.name;
        if (c.caption) {
            EXPECT_EQ(qobject_cast<QPushButton*>(w)->text(), c.caption) << c.name;
        }
        if (c.family) {
            EXPECT_EQ(w->font().family(), c.family) << c.name;
            EXPECT_DOUBLE_EQ(w->font().pointSizeF(), 9.75) << c.name;
            EXPECT_TRUE(w->font().bold()) << c.name;
        } else {
            EXPECT_EQ(w->font(), window->font()) << c.name;
        }
    }
    // The topic view: read only by its own rule, a vertical scroll bar, a
    // single blank until a topic comes.
    EXPECT_EQ(view()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(shown(), " ");
    // The list lies over the topic view.
    const auto children = window->children();
    EXPECT_GT(children.indexOf(list()), children.indexOf(view()));

    // Tab order, with both views shown so that each takes its turn.
    view()->show();
    QWidget* w = order.front();
    std::vector<QWidget*> seen;
    for (std::size_t i = 0; i < order.size(); ++i) {
        seen.push_back(w);
        do
            w = w->nextInFocusChain();
        while (std::find(order.begin(), order.end(), w) == order.end());
    }
    EXPECT_EQ(seen, order);
    EXPECT_EQ(w, order.front());
}

TEST_F(HelpWindow, OpensOnTheContentsWithEveryTitleAsReadAndNothingSelected)
{
    open();
    EXPECT_FALSE(window->helpFileMissing());
    EXPECT_TRUE(list()->isVisible());
    EXPECT_FALSE(view()->isVisible());
    QStringList titles;
    for (int i = 0; i < list()->count(); ++i)
        titles << list()->item(i)->text();
    EXPECT_EQ(titles, (QStringList{"Alpha", "Beta  ", QString::fromUtf8("Caf\u00e9"), "Alpha"}));
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(window->focusWidget(), find<QWidget>(kHelpContentsButton));
    EXPECT_EQ(prompter.beeps, 0);
}

TEST_F(HelpWindow, DoubleClickShowsAndRecordsATopicSingleClickOnlySelects)
{
    open();
    singleClick(1);
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_TRUE(list()->isVisible());
    EXPECT_FALSE(view()->isVisible());
    EXPECT_EQ(history.entry(10), std::nullopt);
    EXPECT_EQ(prompter.beeps, 0);

    // Each topic: its title line as read, its body lines, up to the next
    // title or stop line. The duplicate title shows the first topic.
    struct Case { int row; QString text; int beeps; } cases[] = {
        // Showing a topic beeps, unless the view shows that very text already.
        {0, kAlpha, 1}, {3, kAlpha, 1}, {1, kBeta, 2}, {2, kCafe, 3}};
    for (const auto& c : cases) {
        doubleClick(c.row);
        EXPECT_TRUE(topicShown()) << c.row;
        EXPECT_EQ(shown(), c.text) << c.row;
        EXPECT_EQ(window->currentTopicText(), c.text) << c.row;
        EXPECT_EQ(history.entry(10), c.row);
        EXPECT_EQ(prompter.beeps, c.beeps) << c.row;
        click(kHelpContentsButton);
        EXPECT_TRUE(list()->isVisible());
        EXPECT_FALSE(view()->isVisible());
        EXPECT_EQ(selectedRow(), c.row);  // the list keeps its selection
    }
    EXPECT_EQ(history.entry(7), 0);
    EXPECT_EQ(history.entry(8), 3);
    EXPECT_EQ(history.entry(9), 1);

    // Enter on a selected entry opens it too.
    singleClick(1);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_TRUE(topicShown());
    EXPECT_EQ(shown(), kBeta);
    EXPECT_EQ(history.entry(10), 1);
}

TEST_F(HelpWindow, PagingStopsAtBothEndsAndOnlyNextRecords)
{
    open();
    // Nothing selected: "<<" does nothing, ">>" shows the first topic.
    previous();
    EXPECT_FALSE(view()->isVisible());
    EXPECT_EQ(prompter.beeps, 0);
    next();
    EXPECT_TRUE(topicShown());
    EXPECT_EQ(shown(), kAlpha);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(history.entry(10), 0);
    // The first entry selected: "<<" does nothing.
    previous();
    EXPECT_EQ(shown(), kAlpha);
    EXPECT_EQ(selectedRow(), 0);

    for (int i = 0; i < 3; ++i)
        next();
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_EQ(shown(), kAlpha);  // the duplicate shows the first topic
    EXPECT_EQ(history.entry(10), 3);
    // The last entry: ">>" does nothing.
    const int beeps = prompter.beeps;
    next();
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_EQ(history.entry(10), 3);
    EXPECT_EQ(history.entry(9), 2);
    EXPECT_EQ(prompter.beeps, beeps);

    // "<<" shows the entry before without recording it.
    previous();
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(shown(), kCafe);
    EXPECT_EQ(history.entry(10), 3);

    // From a single click in the contents, ">>" goes on from there.
    click(kHelpContentsButton);
    singleClick(0);
    next();
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(shown(), kBeta);
}

TEST_F(HelpWindow, AfterAAndBPreviousThenBackShowsA)
{
    open();
    doubleClick(0);
    click(kHelpContentsButton);
    doubleClick(2);
    previous();
    EXPECT_EQ(shown(), kBeta);
    back();
    EXPECT_EQ(shown(), kAlpha);
    EXPECT_EQ(selectedRow(), 0);
}

TEST_F(HelpWindow, BackWalksFromTheNewestToTheOldestAndRoundAcrossReopenings)
{
    open();
    // Nothing recorded since start: Back shows the preamble, nothing selected.
    back();
    EXPECT_TRUE(topicShown());
    EXPECT_EQ(shown(), "\n preamble");
    EXPECT_EQ(selectedRow(), -1);

    click(kHelpContentsButton);
    doubleClick(0);  // A
    click(kHelpContentsButton);
    doubleClick(1);  // B
    click(kHelpContentsButton);
    doubleClick(2);  // C
    const QString expected[] = {kBeta, kAlpha, kCafe, kBeta};
    const int rows[] = {1, 0, 2, 1};
    for (int i = 0; i < 4; ++i) {
        back();
        EXPECT_EQ(shown(), expected[i]) << i;
        EXPECT_EQ(selectedRow(), rows[i]) << i;
    }
    // Back records nothing.
    EXPECT_EQ(history.entry(10), 2);
    EXPECT_EQ(history.entry(9), 1);
    EXPECT_EQ(history.entry(8), 0);
    EXPECT_EQ(history.entry(7), std::nullopt);

    // Reopened, the history is still there and Back starts from the newest.
    window->accept();
    open();
    EXPECT_EQ(selectedRow(), -1);
    back();
    EXPECT_EQ(shown(), kBeta);
    back();
    EXPECT_EQ(shown(), kAlpha);
}

TEST_F(HelpWindow, EditingTheTopicBeepsAndPutsTheTopicBack)
{
    open();
    doubleClick(0);
    const int beeps = prompter.beeps;
    view()->setFocus();
    view()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view(), "xy");
    EXPECT_EQ(shown(), kAlpha);
    EXPECT_EQ(prompter.beeps, beeps + 2);

    QTest::keyClick(view(), Qt::Key_Backspace);
    QTest::keyClick(view(), Qt::Key_Return);
    QApplication::clipboard()->setText("pasted");
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown(), kAlpha);
    EXPECT_EQ(prompter.beeps, beeps + 5);

    // Selecting and copying are no edits.
    view()->selectAll();
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), kAlpha);
    EXPECT_EQ(prompter.beeps, beeps + 5);
}

TEST_F(HelpWindow, AnEditPutBackLeavesTheReaderWhereTheyWere)
{
    std::string text = "Long\r\n";
    for (int i = 0; i < 200; ++i)
        text += " line " + std::to_string(i) + "\r\n";
    writeBytes(file, text);
    open();
    doubleClick(0);
    QScrollBar* bar = view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    QTest::keyClick(view(), Qt::Key_X);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(shown().count('\n'), 200);
}

TEST_F(HelpWindow, MissingFileShowsItsMessageInTheTopicView)
{
    const QString message = "HELP FILE NOT FOUND. MAKE SURE IT IS IN THE TALVOREX DIRECTORY.";
    // Not found at all, or a directory where the file should be.
    std::filesystem::create_directory(dir / "folder");
    for (const auto& path : {std::optional<std::filesystem::path>(), std::optional(dir / "folder")}) {
        open(path);
        EXPECT_TRUE(window->helpFileMissing());
        EXPECT_EQ(shown(), message);
        EXPECT_EQ(window->currentTopicText(), message);
        EXPECT_TRUE(view()->isVisible());
        EXPECT_TRUE(list()->isVisible());
        EXPECT_EQ(list()->count(), 0);
        EXPECT_EQ(prompter.beeps, 0);

        // The message is as read only as a topic.
        QTest::keyClicks(view(), "a");
        EXPECT_EQ(shown(), message);
        EXPECT_EQ(prompter.beeps, 1);
        prompter.beeps = 0;

        click(kHelpContentsButton);
        EXPECT_TRUE(list()->isVisible());
        EXPECT_FALSE(view()->isVisible());
        // Nothing to show: Back and ">>" leave the contents in view.
        back();
        next();
        EXPECT_TRUE(list()->isVisible());
        EXPECT_FALSE(view()->isVisible());
        EXPECT_EQ(prompter.beeps, 0);
    }
}

TEST_F(HelpWindow, EveryTopicIsReadAfreshFromTheFile)
{
    open();
    // Edited while the window is open: the new text shows.
    writeBytes(file, std::string_view("Alpha\r\n new body\r\nBeta  \r\n"));
    doubleClick(0);
    EXPECT_EQ(shown(), "Alpha\n new body");

    // A title the file no longer has, or a file gone: no topic, no message,
    // and the contents come back rather than an empty window.
    click(kHelpContentsButton);
    doubleClick(2);
    EXPECT_TRUE(list()->isVisible());
    EXPECT_FALSE(view()->isVisible());
    std::filesystem::remove(file);
    doubleClick(1);
    EXPECT_TRUE(list()->isVisible());
    EXPECT_FALSE(view()->isVisible());
    EXPECT_EQ(prompter.asked.size(), 0u);
}

}  // namespace
}  // namespace talvorin::testing
