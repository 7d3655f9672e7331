/*
 * Puts text in the notepad's box, triggers Print, answers the dialog through a callback, and
 * checks the jobs that come out. The same path runs against three kinds of printer: a recorder
 * that keeps lines in memory, the real renderer writing PDF files, and real CUPS queues whose
 * output is read back. A LinePrinter gets one call per copy and returns error text, or an empty
 * string on success. Printers are handed over by address, so one must stay alive while the notepad
 * can still print to it. Replies to message boxes and choices are scripted in the prompter before
 * Print is triggered.
 */
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextCursor>

#include <sys/inotify.h>
#include <unistd.h>

#include "dialoganswer.h"
#include "notepad/lineprinter.h"
#include "notepadfixture.h"
#include "ui/commandguard.h"
#include "ui/twips.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using notepad::kPrintWidth;

// Expected word for word for the counts -2 and 40000, which lie just outside the two ends of the
// range or well past them.
const QString kCopiesOutOfRange = QStringLiteral("THE NUMBER OF COPIES MUST BE FROM 0 TO 32767. NOTHING WAS PRINTED.");

// Keeps every job's lines; fails from job `failFrom` on, when given.
class RecordingPrinter : public notepad::LinePrinter {
public:
    QString printJob(const QStringList& lines) override
    {
        // The job at hand would be number jobs.size() + 1. With failFrom 2 and one job kept, 1 + 1
        // >= 2 fails it. A failed job is not kept, so the size stays put and later calls fail too;
        // 0 turns failing off.
        if (failFrom > 0 && static_cast<int>(jobs.size()) + 1 >= failFrom)
            return failure;
        jobs.push_back(lines);
        return {};
    }
    std::vector<QStringList> jobs;
    int failFrom = 0;
    QString failure;
};

// The next control in the tab order (an exclusive group's unchecked
// option is in it, though Tab passes it by).
QWidget* nextTab(QWidget* w)
{
    // Steps at least once, so the starting widget is not its own answer, then passes over widgets
    // that take no focus, such as plain containers. The focus chain is a ring, so the walk ends at
    // the latest on a start widget that takes focus.
    do
        w = w->nextInFocusChain();
    while (w->focusPolicy() == Qt::NoFocus);
    return w;
}

// The line as a document job carries it: "alpha" gets 95 blanks to reach 100. Text already at the
// full width comes back unchanged.
QString padded(const QString& s)
{
    return s + QString(kPrintWidth - s.size(), QLatin1Char(' '));
}

// The notepad shown, printing into `target`.
class PrintTest : public NotepadTest {
protected:
    // Keeps only the address of `target`. Tests that pass a local printer set the notepad's
    // printer back to nullptr before that local goes out of scope.
    void start(notepad::LinePrinter& target)
    {
        padOn();
        notepad()->setPrinter(&target);
    }

    // Print, with the dialog answered by `answer`.
    void print(std::function<void(QDialog*)> answer)
    {
        // The answer has to be in place before the action is triggered: the dialog is modal, and
        // the callback runs while it is open. When print() returns the dialog is closed, so tests
        // check the outcome on the next line.
        answerDialog(std::move(answer));
        triggerNote("mnunoteprint");
    }
    // Static and of the callback's own shape, so a test can pass it straight to print() as the
    // whole answer.
    static void ok(QDialog* d) { QTest::mouseClick(child<QPushButton>(d, "okbuttn"), Qt::LeftButton); }
};

// Prints into memory, so a test sees the exact lines of a job, blanks included, which the PDF
// tests cannot show.
class Print : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        start(printer);
    }
    // Builds an answer that optionally picks SELECTED TEXT, types `text` as the count and presses
    // O.K. The captures are copies because the callback runs after this function has returned,
    // when a temporary behind `text` may be gone.
    static std::function<void(QDialog*)> copies(const QString& text, bool selection = false)
    {
        return [text, selection](QDialog* d) {
            if (selection)
                QTest::mouseClick(child<QRadioButton>(d, "selectedtextbuttn"), Qt::LeftButton);
            child<QLineEdit>(d, "copytext")->setText(text);
            ok(d);
        };
    }

    RecordingPrinter printer;
};

// The checks on the dialog run inside the callback, the only time its widgets exist. Positions are
// given in twips and go through the ui helpers, so the expected pixels follow the same conversion
// throughout.
TEST_F(Print, TheDialogAsLaidOut)
{
    box()->setBytes("text");
    bool held = false;
    // Taken before the dialog opens, so that a later rise can be put down to the click made while
    // it was up.
    int beepsBefore = prompter.beeps;
    print([&](QDialog* d) {
        EXPECT_EQ(d->objectName(), "printcontrol");
        EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(d->isModal());
        EXPECT_EQ(d->size(), QSize(ui::px(2760), ui::px(2955)));
        EXPECT_EQ(child<QWidget>(d, "Panel3D1")->geometry(), ui::twipRect(0, 0, 2775, 2955));
        EXPECT_EQ(child<QWidget>(d, "Panel3D2")->geometry(), ui::twipRect(180, 180, 2415, 2595));
        auto* document = child<QRadioButton>(d, "documentbuttn");
        auto* selected = child<QRadioButton>(d, "selectedtextbuttn");
        EXPECT_EQ(document->text(), "DOCUMENT");
        EXPECT_EQ(selected->text(), "SELECTED TEXT");
        EXPECT_EQ(document->geometry(), ui::twipRect(360, 180, 1575, 255));
        EXPECT_EQ(selected->geometry(), ui::twipRect(360, 420, 1815, 315));
        // Both options start unchecked although they form an exclusive group; O.K. in that state
        // prints the document.
        EXPECT_FALSE(document->isChecked());
        EXPECT_FALSE(selected->isChecked());
        auto* frame = child<QGroupBox>(d, "Frame3D1");
        EXPECT_EQ(frame->title(), "COPIES");
        EXPECT_EQ(frame->geometry(), ui::twipRect(360, 720, 1635, 1035));
        auto* bar = child<QScrollBar>(d, "HScroll1");
        EXPECT_EQ(bar->parentWidget(), frame);
        EXPECT_EQ(bar->geometry(), ui::twipRect(120, 660, 1395, 315));
        EXPECT_EQ(bar->minimum(), 1);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->singleStep(), 1);
        EXPECT_EQ(bar->pageStep(), 5);
        EXPECT_EQ(bar->value(), 1);
        auto* count = child<QLineEdit>(d, "copytext");
        // The bar and the count box sit inside the frame, so their rectangles are relative to it
        // and not to the dialog.
        EXPECT_EQ(count->parentWidget(), frame);
        EXPECT_EQ(count->geometry(), ui::twipRect(540, 300, 615, 285));
        EXPECT_EQ(count->text(), "1");
        auto* okButton = child<QPushButton>(d, "okbuttn");
        auto* abortButton = child<QPushButton>(d, "ABORTBUTTN");
        EXPECT_EQ(okButton->text(), "O.K.");
        EXPECT_EQ(abortButton->text(), "ABORT");
        EXPECT_EQ(okButton->geometry(), ui::twipRect(240, 1860, 855, 495));
        EXPECT_EQ(abortButton->geometry(), ui::twipRect(1320, 1860, 855, 495));
        // Tab order: the options, the bar, the box, the buttons.
        EXPECT_EQ(nextTab(document), selected);
        EXPECT_EQ(nextTab(selected), bar);
        EXPECT_EQ(nextTab(bar), count);
        EXPECT_EQ(nextTab(count), okButton);
        EXPECT_EQ(nextTab(okButton), abortButton);

        // The group: choosing one clears the other.
        QTest::mouseClick(selected, Qt::LeftButton);
        QTest::mouseClick(document, Qt::LeftButton);
        EXPECT_FALSE(selected->isChecked());
        // The dialog is still open here, so the choice reaches the notepad's state on the click
        // itself and does not wait for O.K.
        EXPECT_FALSE(state().printSelection);

        // Modal, and the command guard holds the other windows.
        held = window->guard().busy();
        // Clicks a button outside the dialog while the guard is busy. The click must be turned
        // away with a beep, which is counted once print() has returned.
        QTest::mouseClick(find<QToolButton>("Command3D1"), Qt::LeftButton);
        ok(d);
    });
    EXPECT_TRUE(held);
    EXPECT_GT(prompter.beeps, beepsBefore);  // the held click
    EXPECT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(notepad()->findChild<QDialog*>("printcontrol"), nullptr);  // destroyed when closed
}

// O.K. untouched prints one copy of the whole text, though no option shows
// as chosen: three lines, each padded to 100.
TEST_F(Print, OkUntouchedPrintsOneCopyOfTheDocument)
{
    // The CR LF pairs only separate lines: no trace of them may appear in the three expected
    // strings.
    box()->setBytes("alpha\r\nbeta\r\ngamma");
    print(ok);
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0], (QStringList{padded("alpha"), padded("beta"), padded("gamma")}));
    EXPECT_EQ(state().printCopies, 1);
    EXPECT_FALSE(state().printSelection);
    // Closing the dialog must hand the keyboard back to the text box, so that typing can go on.
    EXPECT_EQ(notepad()->focusWidget(), box());
}

// The count is read from the leading number and rounded half to even: 2.5 gives 2, 3.5 gives 4,
// and " 3 copies" gives 3. Text without a number counts as 0, which prints nothing and shows no
// message. A number outside 0 to 32767 also prints nothing but is refused with a message.
TEST_F(Print, TheCopyCount)
{
    box()->setBytes("x");
    const struct { const char* text; std::size_t jobs; } cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"0", 0}, {"abc", 0}, {" 3 copies", 3}, {"-2", 0}, {"40000", 0},
    };
    for (const auto& c : cases) {
        // The cases share one printer and one prompter, so both records are emptied first;
        // otherwise the counts and messages of earlier cases would add up.
        printer.jobs.clear();
        prompter.asked.clear();
        if (QString(c.text) == "-2" || QString(c.text) == "40000")
            prompter.ok();  // the refusal says why
        print(copies(c.text));
        EXPECT_EQ(printer.jobs.size(), c.jobs) << c.text;
        const bool refused = QString(c.text) == "-2" || QString(c.text) == "40000";
        EXPECT_EQ(prompter.messages(), refused ? QStringList{kCopiesOutOfRange} : QStringList{}) << c.text;
    }
    // The bar writes the box; typing leaves the bar. 3 on the bar, then 12 typed: 12 copies.
    printer.jobs.clear();
    int barAfterTyping = 0;
    print([&](QDialog* d) {
        auto* bar = child<QScrollBar>(d, "HScroll1");
        auto* count = child<QLineEdit>(d, "copytext");
        // From 1, two single steps give 3, a page step of 5 gives 8, and the page step back
        // returns to 3, where the bar stands when typing begins.
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(count->text(), "3");
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(count->text(), "8");
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        // With the old text selected, typing replaces it. Without this the 12 would be added to
        // the 3 already there.
        count->selectAll();
        QTest::keyClicks(count, "12");
        // Copied out while the dialog is open, because the bar is destroyed along with it.
        barAfterTyping = bar->value();
        ok(d);
    });
    EXPECT_EQ(barAfterTyping, 3);
    EXPECT_EQ(printer.jobs.size(), 12u);
}

// Covers the ways out of the dialog other than a click on O.K.
TEST_F(Print, AbortAndEscapePrintNothingEnterPrints)
{
    box()->setBytes("x");
    print([](QDialog* d) {
        // A count other than 1 is entered first, so the 0 expected afterwards shows that ABORT
        // discards what was typed.
        child<QLineEdit>(d, "copytext")->setText("5");
        QTest::mouseClick(child<QPushButton>(d, "ABORTBUTTN"), Qt::LeftButton);
    });
    EXPECT_EQ(state().printCopies, 0);
    print([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_TRUE(printer.jobs.empty());
    EXPECT_EQ(state().printCopies, 0);

    // Enter in the copy box is O.K.
    print([](QDialog* d) {
        auto* count = child<QLineEdit>(d, "copytext");
        // Return is sent to the copy box itself and not to the button, so the key has to find its
        // way from the box to O.K.
        count->setFocus();
        count->setText("2");
        QTest::keyClick(count, Qt::Key_Return);
    });
    EXPECT_EQ(printer.jobs.size(), 2u);
}

TEST_F(Print, TheSelectionAsOneText)
{
    box()->setBytes("alpha\r\nbeta\r\ngamma");
    QTextCursor c = box()->textCursor();
    // A line break takes one cursor position: alpha fills 0 to 4, the break is 5, and beta starts
    // at 6, so 7 is its "e". Gamma starts at 11, so 13 is just after "ga".
    c.setPosition(7);   // "eta"
    c.setPosition(13, QTextCursor::KeepAnchor);  // to "ga"
    box()->setTextCursor(c);
    print(copies("2", true));
    ASSERT_EQ(printer.jobs.size(), 2u);
    // Lines of a selection go to the printer as they are, without the padding that document lines
    // get.
    EXPECT_EQ(printer.jobs[0], (QStringList{"eta", "ga"}));
    EXPECT_EQ(printer.jobs[1], printer.jobs[0]);
    EXPECT_TRUE(state().printSelection);

    // Nothing selected: one empty line per copy.
    printer.jobs.clear();
    // Moving the cursor without keeping the anchor drops the selection made above.
    box()->moveCursor(QTextCursor::End);
    print(copies("1", true));
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0], QStringList{""});
}

TEST_F(Print, LinesAsTheBoxLaysThemOut)
{
    // An empty text is one line; a long one continues; tabs stand at every eighth column.
    box()->setBytes("");
    print(ok);
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0], QStringList{padded("")});

    printer.jobs.clear();
    // 250 letters split into rows of 100, 100 and 50. The first two are already full, so only the
    // last is padded. On the line after, "a" is in column 0 and the tab reaches column 8, which
    // leaves 7 blanks before "b".
    box()->setBytes(QByteArray(250, 'a') + "\r\na\tb");
    print(ok);
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0], (QStringList{QString(100, 'a'), QString(100, 'a'), padded(QString(50, 'a')),
                                            padded("a       b")}));

    // With word wrap on, every wrapped line of box 1 is a line.
    printer.jobs.clear();
    QString words;
    // Yields "word0 " to "word59 ", 410 characters with no line break of their own, so several
    // lines can only come from wrapping.
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    box()->setBytes(words.toLatin1());
    triggerNote("mnuwordwrap");
    ASSERT_EQ(state().notepadActiveBox, 1);
    // Read from the notepad directly, before padding, to serve as the yardstick for the printed
    // job.
    const QStringList lines = notepad()->printLines(false);
    EXPECT_GT(lines.size(), 3);
    // Joining the lines gives back the exact text: wrapping keeps the blank at a break and neither
    // loses nor adds a character.
    EXPECT_EQ(lines.join(QString()), words);
    print(ok);
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0].size(), lines.size());
    EXPECT_EQ(printer.jobs[0].front(), padded(lines.front()));
}

TEST_F(Print, APrinterErrorIsReportedInUpperCase)
{
    box()->setBytes("x");
    // The first copy already fails, so no job is kept and the report carries no count of copies
    // printed. Three copies are asked for, yet only one message may appear.
    printer.failFrom = 1;
    printer.failure = QStringLiteral("No printer is set up.");
    prompter.ok();
    print(copies("3"));
    EXPECT_TRUE(printer.jobs.empty());
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].icon, ui::Prompter::Icon::Exclamation);
    EXPECT_EQ(prompter.asked[0].title, "TALVORIN FOR WINDOWS");
    EXPECT_EQ(prompter.asked[0].text, "NO PRINTER IS SET UP.");

    // Failing at the second copy: the rest is not tried, and the report says how far it got.
    printer.failFrom = 2;
    // The record is still empty at this point, so copy 1 is kept and copy 2 is the one that fails.
    printer.failure = QStringLiteral("Paper jam.");
    prompter.ok();
    print(copies("3"));
    EXPECT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(prompter.messages().last(), "PAPER JAM. COPIES PRINTED BEFORE THE ERROR: 1.");
}

// Where the system has no default printer, the real printer seam says so
// and the report reaches the user; where it has queues, none the default,
// they are offered instead, and cancelling that prints and says nothing.
TEST_F(Print, NoPrinterSetUpIsReported)
{
    // With a default printer present the test would send a real job to it.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this system has a default printer";
    notepad::QtLinePrinter system;
    notepad()->setPrinter(&system);
    box()->setBytes("x");
    const QStringList queues = QPrinterInfo::availablePrinterNames();
    // The scripted reply must fit the prompt that will come: a message to acknowledge without
    // queues, a list to choose from with them.
    if (queues.isEmpty())
        prompter.ok();
    else
        prompter.choose("");
    print(copies("2"));
    EXPECT_EQ(system.jobs(), 0);
    if (queues.isEmpty()) {
        EXPECT_EQ(prompter.messages(),
                  QStringList{"NO PRINTER IS SET UP. ADD A PRINTER IN THE SYSTEM'S SETTINGS, THEN PRINT AGAIN."});
    } else {
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].kind, ScriptedPrompter::Asked::Choice);
        EXPECT_EQ(prompter.asked[0].items, queues);
    }
    // An empty script shows that the prompt really came and used up the reply.
    EXPECT_TRUE(prompter.queue.empty());
    // `system` is a local, and the notepad outlives it.
    notepad()->setPrinter(nullptr);
}

// A PDF file's text as pdftotext lays it out, trailing blanks and the
// pages' form feeds dropped.
QStringList pdfText(const fs::path& file)
{
    // The "-" makes pdftotext write to standard output, so there is no text file to clean up.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(file.string()), QStringLiteral("-")});
    // EXPECT and not ASSERT, since ASSERT returns without a value and so works only in void
    // functions. After a failure the function goes on with whatever output there is.
    EXPECT_TRUE(p.waitForFinished(20000)) << "pdftotext (poppler-utils) is needed";
    QStringList lines;
    for (QString line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // pdftotext ends a page with a form feed, which after the split sits in front of the next
        // page's first line; only that character goes, the line stays.
        line.remove(QLatin1Char('\f'));
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    // Drops empty lines at the end only, so blank lines before or between text still count. A page
    // with nothing but blanks yields an empty list.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The real rendering, into PDF files read back as text.
class PrintToPdf : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        jobsDir = dir / "jobs";
        fs::create_directory(jobsDir);
        // Files are named job-1.pdf, job-2.pdf and so on, numbered on from one print to the next
        // within the test.
        pdf = notepad::QtLinePrinter::toPdfFiles(QString::fromStdString(jobsDir.string()));
        start(pdf);
    }

    std::vector<std::string> jobFiles()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(jobsDir))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare. They sort as text,
        // which would put job-10 before job-2; the tests here stay below ten.
        std::sort(names.begin(), names.end());
        return names;
    }

    QStringList text(const std::string& job) { return pdfText(jobsDir / job); }

    fs::path jobsDir;
    notepad::QtLinePrinter pdf;
};

TEST_F(PrintToPdf, ThreeLinesOneCopyThenTwoCopiesAsTwoJobs)
{
    box()->setBytes("alpha\r\nbeta\r\ngamma");
    print(ok);
    ASSERT_EQ(jobFiles(), std::vector<std::string>{"job-1.pdf"});
    EXPECT_EQ(text("job-1.pdf"), (QStringList{"alpha", "beta", "gamma"}));

    print([](QDialog* d) {
        // One step takes the bar from 1 to 2, and the bar writes the copy box.
        d->findChild<QScrollBar*>("HScroll1")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        ok(d);
    });
    // The first print used number 1, so the two copies of the second become 2 and 3, as separate
    // files and not as pages of one.
    ASSERT_EQ(jobFiles(), (std::vector<std::string>{"job-1.pdf", "job-2.pdf", "job-3.pdf"}));
    EXPECT_EQ(text("job-2.pdf"), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(text("job-3.pdf"), (QStringList{"alpha", "beta", "gamma"}));
}

TEST_F(PrintToPdf, TheSelection)
{
    box()->setBytes("alpha\r\nbeta\r\ngamma");
    QTextCursor c = box()->textCursor();
    // Position 6 is the start of beta and 16 the end of gamma, a break taking one position, so the
    // selection is exactly two whole lines.
    c.setPosition(6);
    c.setPosition(16, QTextCursor::KeepAnchor);
    box()->setTextCursor(c);
    print([](QDialog* d) {
        QTest::mouseClick(d->findChild<QRadioButton*>("selectedtextbuttn"), Qt::LeftButton);
        ok(d);
    });
    ASSERT_EQ(jobFiles(), std::vector<std::string>{"job-1.pdf"});
    EXPECT_EQ(text("job-1.pdf"), (QStringList{"beta", "gamma"}));
}

TEST_F(PrintToPdf, AnEmptyDocumentPrintsOneBlankLine)
{
    box()->setBytes("");
    print(ok);
    ASSERT_EQ(jobFiles(), std::vector<std::string>{"job-1.pdf"});
    // The printed line is all blanks, which pdfText() drops. That a job was made shows in the
    // file's existence, not in its text.
    EXPECT_EQ(text("job-1.pdf"), QStringList{});
}

TEST_F(PrintToPdf, ALongLineContinuesOnTheNextLines)
{
    QByteArray line;
    // The alphabet repeats every 26 letters, which does not divide 100, so the rows differ: the
    // second starts with "w" and the third with "s". A letter lost or doubled at a break would
    // show.
    for (int i = 0; i < 250; ++i)
        line += static_cast<char>('a' + i % 26);
    box()->setBytes(line + "\r\nend");
    print(ok);
    ASSERT_EQ(jobFiles(), std::vector<std::string>{"job-1.pdf"});
    const QString s = QString::fromLatin1(line);
    EXPECT_EQ(text("job-1.pdf"), (QStringList{s.left(100), s.mid(100, 100), s.mid(200), "end"}));

    // And a full line stays on the paper.
    QProcess p;
    // With -bbox pdftotext gives the page size and a box around each word in the same units, so
    // the furthest right edge can be held against the page width.
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QString::fromStdString((jobsDir / "job-1.pdf").string()), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString boxes = QString::fromUtf8(p.readAllStandardOutput());
    const auto page = QRegularExpression(QStringLiteral("<page width=\"([0-9.]+)\"")).match(boxes);
    ASSERT_TRUE(page.hasMatch()) << boxes.toStdString();
    double right = 0;
    auto words = QRegularExpression(QStringLiteral("xMax=\"([0-9.]+)\"")).globalMatch(boxes);
    while (words.hasNext())
        right = std::max(right, words.next().captured(1).toDouble());
    // `right` starts at 0, so if no box were found the comparison with the page width would pass
    // on its own.
    EXPECT_GT(right, 0);
    EXPECT_LT(right, page.captured(1).toDouble());
}

TEST_F(PrintToPdf, AbortWritesNoFile)
{
    box()->setBytes("alpha");
    // Only the directory is checked: an aborted print must not even leave an empty file behind.
    print([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ABORTBUTTN"), Qt::LeftButton); });
    EXPECT_TRUE(jobFiles().empty());
}

TEST_F(PrintToPdf, ALongTextRunsOnToFurtherPages)
{
    QByteArray text;
    for (int i = 1; i <= 150; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    box()->setBytes(text);
    print(ok);
    ASSERT_EQ(jobFiles(), std::vector<std::string>{"job-1.pdf"});
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QString::fromStdString((jobsDir / "job-1.pdf").string())});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    // The newline after the 1 matters: without it a count such as 12 would also match.
    EXPECT_FALSE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    // The local `text` hides the fixture's method of that name, hence this->.
    const QStringList lines = this->text("job-1.pdf");
    EXPECT_TRUE(lines.contains("line 150"));
}

// A real CUPS queue, set up by scripts/print-queues: talvorin-test prints
// each job into a PDF file (cups-pdf), talvorin-test-rejecting refuses every
// job. Skipped where CUPS or the queues are missing.
class PrintToCups : public PrintTest {
protected:
    static constexpr const char* kQueue = "talvorin-test";
    static constexpr const char* kRejecting = "talvorin-test-rejecting";

    // Attaches no printer: the tests here differ in which queue they use and how it is found, so
    // each calls start() itself.
    void SetUp() override
    {
        PrintTest::SetUp();
        if (QPrinterInfo::printerInfo(QString::fromLatin1(kQueue)).isNull() ||
            QPrinterInfo::printerInfo(QString::fromLatin1(kRejecting)).isNull())
            GTEST_SKIP() << "no CUPS queues " << kQueue << " and " << kRejecting << " (scripts/print-queues sets them up)";
    }

    // The PDF file cups-pdf made of job `id`, once the job is done; empty
    // when it did not come within the time.
    static fs::path printed(int id)
    {
        // The blank at the end closes the number, so that job 1 is not found in the line of job
        // 12.
        const QString jobName = QStringLiteral("%1-%2 ").arg(QString::fromLatin1(kQueue)).arg(id);
        // Up to 150 rounds with 200 ms between them, so about 30 seconds of waiting plus the time
        // lpstat takes.
        for (int i = 0; i < 150; ++i) {
            QProcess p;
            p.start(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"),
                                               QString::fromLatin1(kQueue)});
            p.waitForFinished(10000);
            if (QString::fromLocal8Bit(p.readAllStandardOutput()).contains(jobName)) {
                // The closing hyphen does the same for file names: "job_1-" does not match a file
                // of job 12.
                const std::string prefix = "job_" + std::to_string(id) + "-";
                // With an error code passed in, a spool directory that cannot be opened gives an
                // empty walk instead of an exception.
                std::error_code ec;
                for (const auto& e : fs::recursive_directory_iterator(
                         fs::path("/var/spool/cups-pdf") / kQueue, fs::directory_options::skip_permission_denied, ec))
                    if (e.path().filename().string().rfind(prefix, 0) == 0)
                        return e.path();
                // The job is listed as completed but has no file, so further waiting is given up
                // at once.
                return {};
            }
            QTest::qWait(200);
        }
        return {};
    }
};

TEST_F(PrintToCups, EachCopyIsAJobOnTheQueue)
{
    // The id of every job, as other tests print on the queue meanwhile.
    struct Recording : notepad::LinePrinter {
        // Passes the job on to the real printer and notes its id only if it was accepted, since
        // lastJobId() tells of one job and two copies are made.
        QString printJob(const QStringList& lines) override
        {
            const QString error = cups.printJob(lines);
            if (error.isEmpty())
                ids.push_back(cups.lastJobId());
            return error;
        }
        notepad::QtLinePrinter cups = notepad::QtLinePrinter::toPrinter(QString::fromLatin1(kQueue));
        std::vector<int> ids;
    } printer;
    start(printer);
    box()->setBytes("alpha\r\nbeta\r\ngamma");
    print([](QDialog* d) {
        d->findChild<QScrollBar*>("HScroll1")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        ok(d);
    });
    EXPECT_TRUE(prompter.messages().isEmpty()) << prompter.messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(printer.ids.size(), 2u);
    for (int id : printer.ids) {
        SCOPED_TRACE(id);
        const fs::path file = printed(id);
        ASSERT_FALSE(file.empty()) << "job " << id << " was not printed";
        EXPECT_EQ(pdfText(file), (QStringList{"alpha", "beta", "gamma"}));
        // The spool directory lies outside the test's own, so the test removes its output itself.
        fs::remove(file);
    }
    notepad()->setPrinter(nullptr);
}

// The window's own printer: the default queue, here named by LPDEST.
TEST_F(PrintToCups, TheDefaultPrinterIsTheDefaultQueue)
{
    const QByteArray before = qgetenv("LPDEST");
    // CUPS takes the default destination from LPDEST when it is set, which makes the test queue
    // the default without touching the system's settings.
    qputenv("LPDEST", kQueue);
    notepad::QtLinePrinter system;
    start(system);
    box()->setBytes("by default");
    print(ok);
    // Put back before the first ASSERT, which would leave the function and let the changed
    // variable reach later tests. A null value means the variable was not set at all, so it is
    // removed and not set to empty.
    if (before.isNull())
        qunsetenv("LPDEST");
    else
        qputenv("LPDEST", before);
    EXPECT_TRUE(prompter.messages().isEmpty()) << prompter.messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(system.jobs(), 1);
    const fs::path file = printed(system.lastJobId());
    ASSERT_FALSE(file.empty()) << "job " << system.lastJobId() << " was not printed";
    EXPECT_EQ(pdfText(file), QStringList{"by default"});
    fs::remove(file);
    notepad()->setPrinter(nullptr);
}

// Two queues and neither the default: Print offers them (the last one
// picked first), where it once said that no printer was set up.
TEST_F(PrintToCups, WithoutADefaultTheQueuesAreOffered)
{
    // CUPS looks at both variables for a default, so both are saved and cleared.
    const QByteArray lpdest = qgetenv("LPDEST"), printerEnv = qgetenv("PRINTER");
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    // Sets only what was set before; a variable that was missing has already been removed and
    // stays so.
    const auto restore = [&] {
        if (!lpdest.isNull())
            qputenv("LPDEST", lpdest);
        if (!printerEnv.isNull())
            qputenv("PRINTER", printerEnv);
    };
    // Even with the variables gone, a default may be configured in CUPS itself, and then no choice
    // would be offered.
    if (!QPrinterInfo::defaultPrinter().isNull()) {
        restore();
        GTEST_SKIP() << "this system has a default printer";
    }
    notepad::QtLinePrinter system;
    start(system);
    box()->setBytes("on the queue picked");
    prompter.choose(QString::fromLatin1(kQueue));
    print(ok);
    ASSERT_EQ(prompter.asked.size(), 1u);
    // Refers into prompter.asked, so it must not be used after that list is cleared further down.
    const auto& offered = prompter.asked[0];
    EXPECT_EQ(offered.kind, ScriptedPrompter::Asked::Choice);
    EXPECT_EQ(offered.title, "TALVORIN FOR WINDOWS");
    EXPECT_EQ(offered.text, "NO PRINTER IS SET AS THE DEFAULT. PRINT ON:");
    EXPECT_TRUE(offered.items.contains(QString::fromLatin1(kQueue)));
    EXPECT_TRUE(offered.items.contains(QString::fromLatin1(kRejecting)));
    // Nothing has been picked yet, so the first queue in the list is the one preselected.
    EXPECT_EQ(offered.initial, offered.items.front());
    ASSERT_EQ(system.jobs(), 1);
    const fs::path file = printed(system.lastJobId());
    ASSERT_FALSE(file.empty()) << "job " << system.lastJobId() << " was not printed";
    EXPECT_EQ(pdfText(file), QStringList{"on the queue picked"});
    fs::remove(file);

    // The next Print offers the same queue first; cancelling prints nothing.
    prompter.asked.clear();
    prompter.choose("");
    print(ok);
    ASSERT_EQ(prompter.asked.size(), 1u);
    // Now the earlier pick is preselected, whatever its place in the list.
    EXPECT_EQ(prompter.asked[0].initial, QString::fromLatin1(kQueue));
    // Still the one job from the first print, so the cancelled one added nothing.
    EXPECT_EQ(system.jobs(), 1);
    EXPECT_TRUE(prompter.queue.empty());
    restore();
    notepad()->setPrinter(nullptr);
}

// The job goes to CUPS from memory: nothing is made in the temporary
// directory, not even for a moment, where a program killed while printing
// would leave the text readable.
TEST_F(PrintToCups, AJobHasNoNameOnDisk)
{
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.string()));
    // Makes sure that Qt really uses the watched directory; otherwise an absence of events would
    // prove nothing.
    ASSERT_EQ(QDir::tempPath().toStdString(), tmp.string());
    // Non-blocking, so that reading without any event returns at once instead of hanging the test.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set before printing, since only changes from here on are reported. Files moved in count as
    // well as files created, and the event remains even if the file is deleted straight away,
    // which a look at the directory afterwards would miss.
    ASSERT_GE(::inotify_add_watch(watch, tmp.c_str(), IN_CREATE | IN_MOVED_TO), 0);

    notepad::QtLinePrinter cups = notepad::QtLinePrinter::toPrinter(QString::fromLatin1(kQueue));
    start(cups);
    box()->setBytes("never on disk");
    print(ok);
    if (before.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", before);
    // Aligned for inotify_event because the bytes are read in place as such records.
    alignas(inotify_event) char events[4096];
    // The one thing allowed: libcups's copies of the queue's printer
    // description, which Qt reads (before anything is drawn) and removes;
    // libcups names them by 13 hex digits of the time.
    const QRegularExpression cupsTemp(QStringLiteral("^[0-9a-f]{13}$"));
    // Returns -1 when there are no events, and the loop below then does not run at all.
    const ssize_t got = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        // `name` is present only when len is above 0.
        const QString name = QString::fromLocal8Bit(e->len ? e->name : "");
        EXPECT_FALSE(e->mask & IN_ISDIR) << "a directory made in the temporary directory: " << name.toStdString();
        EXPECT_TRUE(cupsTemp.match(name).hasMatch()) << "a file made in the temporary directory: " << name.toStdString();
        // Records vary in length: the fixed header is followed by len bytes of name, and the next
        // record starts after both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    ::close(watch);
    // The files allowed above must also be gone by now.
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(prompter.messages().isEmpty()) << prompter.messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(cups.jobs(), 1);
    const fs::path file = printed(cups.lastJobId());
    ASSERT_FALSE(file.empty()) << "job " << cups.lastJobId() << " was not printed";
    EXPECT_EQ(pdfText(file), QStringList{"never on disk"});
    fs::remove(file);
    notepad()->setPrinter(nullptr);
}

// Qt's own printing shows nothing when CUPS refuses the job.
TEST_F(PrintToCups, ARefusedJobIsReported)
{
    notepad::QtLinePrinter cups = notepad::QtLinePrinter::toPrinter(QString::fromLatin1(kRejecting));
    start(cups);
    box()->setBytes("alpha");
    prompter.ok();
    print(ok);
    // Only accepted jobs are counted, so the refused one leaves the count at 0.
    EXPECT_EQ(cups.jobs(), 0);
    ASSERT_EQ(prompter.messages().size(), 1);
    // Only the opening words and the queue's name in capitals are checked, not the wording around
    // the name.
    EXPECT_TRUE(prompter.messages()[0].startsWith("THE PRINTER DID NOT ACCEPT THE JOB: ")) << prompter.messages()[0].toStdString();
    EXPECT_TRUE(prompter.messages()[0].contains(QString::fromLatin1(kRejecting).toUpper()))
        << prompter.messages()[0].toStdString();
    notepad()->setPrinter(nullptr);
}

// A queue that is gone by the time of printing.
TEST_F(Print, AMissingQueueIsReported)
{
    // Naming an unknown queue raises no error yet; it comes up when the job is printed.
    notepad::QtLinePrinter gone = notepad::QtLinePrinter::toPrinter(QStringLiteral("talvorin-no-such-queue"));
    // Takes the place of the recorder that SetUp() attached. This test sits in the Print group
    // because it needs no CUPS queue to exist.
    notepad()->setPrinter(&gone);
    box()->setBytes("x");
    prompter.ok();
    print(ok);
    EXPECT_EQ(gone.jobs(), 0);
    EXPECT_EQ(prompter.messages(), QStringList{"THE PRINTER TALVORIN-NO-SUCH-QUEUE IS NOT SET UP."});
    notepad()->setPrinter(nullptr);
}

}  // namespace
}  // namespace talvorin::testing
