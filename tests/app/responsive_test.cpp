#include <sys/resource.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/windowfixture.h"
#include "app/workingprogress.h"
#include "jobs/wipe.h"
#include "common/workers.h"
#include "support/expected.h"
#include "support/heldenv.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

// Counts what a widget paints.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Held as HeldEnv holds, noting what each deleted file held as it went.
class DeletesSeenEnv : public HeldEnv {
public:
    int unlink(const char* p) override
    {
        deleted.emplace_back(std::filesystem::path(p).filename().string(), readString(p));
        return HeldEnv::unlink(p);
    }
    std::vector<std::pair<std::string, std::string>> deleted;  // name, content
};

class Responsive : public WindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window->setFileEnv(env);
        window->findChild<app::WorkingProgress*>(kWorkingProgress)->setDelay(0);
        if (shareCpu())
            QTest::mouseClick(find<QCheckBox>(kShareCpuBox), Qt::LeftButton);
        ASSERT_EQ(state().shareCpu, shareCpu());
    }
    void TearDown() override
    {
        EXPECT_FALSE(env.stuck()) << "a held job was never let go";
        WindowTest::TearDown();
    }
    bool shareCpu() const { return GetParam(); }

    // Runs ENCRYPT; `whileHeld(n)` runs on the window's thread, from a timer,
    // while the job of file n is held, and lets it go by returning true.
    // clickHolding runs the given button so, or without one "Delete File".
    void encryptHolding(const std::function<bool(int)>& whileHeld) { clickHolding(kEncryptButton, whileHeld); }
    void clickHolding(const char* button, const std::function<bool(int)>& whileHeld)
    {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (const int n = env.held(); n > 0 && whileHeld(n))
                env.release();
        });
        watch.start(5);
        if (button)
            click(button);
        else
            trigger(kDeleteAction);
        watch.stop();
        env.release();
    }

    QString countShown() { return find<QLabel>(kWorkingCount)->toolTip(); }
    int barShown() { return find<QProgressBar>(kWorkingBar)->value(); }

    DeletesSeenEnv env;
};

// While a job holds the processor for as long as it likes, the window's
// timers fire, the working panel paints, and it says how far the command
// has come in files and bytes; the file's job is not the window's thread.
TEST_P(Responsive, TheWindowLivesAndCountsWhileAJobHoldsOn)
{
    write("a.bin", std::string(300'000, 'a'));
    write("b.bin", std::string(500'000, 'b'));
    select({"a.bin", "b.bin"});
    prompter.password("pw").ok();
    PaintCounter painted;
    find<QWidget>(kWorkingProgress)->installEventFilter(&painted);

    std::set<QString> seen;
    int firedWhileHeld = 0;
    encryptHolding([&](int n) {
        ++firedWhileHeld;
        if (!find<QWidget>(kWorkingProgress)->isVisible())
            return false;
        const QString count = countShown();
        seen.insert(find<QLabel>(kWorkingFile)->text() + " / " + count);
        // Let go once the panel shows this file.
        return count.startsWith(QStringLiteral("%1 of 2 files").arg(n));
    });

    EXPECT_GT(firedWhileHeld, 1);
    EXPECT_GT(painted.paints, 0);
    EXPECT_TRUE(seen.count("a.bin / 1 of 2 files, 0.0 of 800 KB")) << seen.size();
    EXPECT_TRUE(seen.count("b.bin / 2 of 2 files, 300 of 800 KB")) << seen.size();
    EXPECT_NE(env.thread(), currentThreadId()) << "the job ran on the window's thread";
    // Then as it always ended: the beep, the panel gone, the closing box.
    EXPECT_FALSE(find<QWidget>(kWorkingProgress)->isVisible());
    EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
    EXPECT_EQ(prompter.beeps, 1);
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].endsWith(" COMPLETE.")) << prompter.messages()[0].toStdString();
}

// SHARE CPU leaves the processor to other programs: the job's thread runs
// at the lowest priority; without it, at the window's own.
TEST_P(Responsive, ShareCpuLowersTheJobsPriority)
{
    write("a.bin", "some bytes");
    select({"a.bin"});
    prompter.password("pw").ok();
    encryptHolding([](int) { return true; });
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
    EXPECT_EQ(env.nice(), shareCpu() ? 19 : own);
    // The window's own thread keeps its priority for the next command.
    EXPECT_NE(own, 19);
}

// A close request while a file is held: that file is finished, the rest
// stay as they were, and the program ends as an exit does.
TEST_P(Responsive, ClosingDuringAJobEndsAfterTheFileInHand)
{
    const std::string first(200'000, 'q');
    write("first.bin", first);
    write("second.txt", "left alone");
    write("third.txt", "left alone too");
    select({"first.bin", "second.txt", "third.txt"});
    prompter.password("pw");

    bool stillShown = false;
    QString caption;
    encryptHolding([&](int n) {
        if (n == 1 && caption.isEmpty()) {
            window->close();
            stillShown = window->isVisible();
            caption = find<QLabel>(kWorkingCaption)->text();
        }
        return true;
    });

    EXPECT_TRUE(stillShown);
    EXPECT_EQ(caption, "         Closing...");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompter.messages().isEmpty()) << prompter.messages().join("; ").toStdString();
    const auto table = cipher::buildKeyTable(bytesOf("pw"), cipher::Mode::Full);
    EXPECT_EQ(readBytes(dir / "first.bin"), encryptedForm(bytesOf(first), table));
    EXPECT_EQ(read(dir / "second.txt"), "left alone");
    EXPECT_EQ(read(dir / "third.txt"), "left alone too");
}

// The guard holds through the whole job: a second command, from a menu or
// a click, does not start, and a click is answered with a beep.
TEST_P(Responsive, TheGuardKeepsASecondCommandOut)
{
    write("a.bin", std::string(100'000, 'a'));
    select({"a.bin"});
    prompter.password("pw").ok();
    int beepsWhileHeld = 0;
    encryptHolding([&](int) {
        EXPECT_TRUE(window->guard().busy());
        const int before = prompter.beeps;
        trigger(kDecryptAction);
        QTest::mouseClick(find<QToolButton>(kOpenButton), Qt::LeftButton);
        beepsWhileHeld = prompter.beeps - before;
        return true;
    });
    EXPECT_EQ(beepsWhileHeld, 1);
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].startsWith("ENCRYPTION OF")) << prompter.messages()[0].toStdString();
}

// A wipe writes each file over whole: while it does, the window's timers
// fire, a second command is kept out, and it ends with its box as before.
TEST_P(Responsive, AWipeLeavesTheWindowAliveAndKeepsASecondCommandOut)
{
    write("a.bin", std::string(200'000, 'a'));
    write("b.bin", std::string(70'000, 'b'));
    select({"a.bin", "b.bin"});
    env.holdOverwrites();
    prompter.yes().yes().ok();
    std::set<int> heldFiles;
    int beepsWhileHeld = 0;
    bool guarded = true;
    clickHolding(kWipeButton, [&](int n) {
        heldFiles.insert(n);
        guarded = guarded && window->guard().busy();
        const int before = prompter.beeps;
        // Neither asks anything: an unexpected question fails the test.
        trigger(kDecryptAction);
        trigger(kDeleteAction);
        QTest::mouseClick(find<QToolButton>(kOpenButton), Qt::LeftButton);
        beepsWhileHeld += prompter.beeps - before;
        return true;
    });

    EXPECT_EQ(heldFiles, (std::set<int>{1, 2}));
    EXPECT_TRUE(guarded);
    EXPECT_EQ(beepsWhileHeld, 2);
    EXPECT_NE(env.thread(), currentThreadId()) << "the wipe ran on the window's thread";
    EXPECT_EQ(env.nice(), shareCpu() ? 19 : ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId())));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    const QStringList said = prompter.messages();
    ASSERT_EQ(said.size(), 3);
    EXPECT_TRUE(said[0].startsWith("INVOKING THIS FUNCTION")) << said[0].toStdString();
    EXPECT_TRUE(said[1].startsWith("DO YOU WANT TO PERMANENTLY REMOVE ")) << said[1].toStdString();
    EXPECT_TRUE(said[2].startsWith("DATA WIPE HAS SCRUBBED ")) << said[2].toStdString();
    EXPECT_TRUE(state().selection.empty());
}

// The wipe's panel follows the spaces written over all its files, also in
// the middle of one, with the file in hand and its place in the selection;
// the window's timers fire meanwhile. Then the wipe ends as it always did.
TEST_P(Responsive, AWipeShowsHowFarItHasComeInFilesAndSpaces)
{
    write("a.bin", std::string(60'000, 'a'));  // three chunks
    write("b.bin", std::string(30'000, 'b'));  // a chunk and the rest
    select({"a.bin", "b.bin"});
    env.holdOverwrites();
    env.holdEachWrite();
    prompter.yes().yes().ok();
    // At each write held: the file, the count and the bar before it.
    const struct {
        const char* file;
        const char* count;
        int bar;
    } expected[] = {
        {"a.bin", "1 of 2 files, 0.0 of 90 KB", 0},   {"a.bin", "1 of 2 files, 20 of 90 KB", 222},
        {"a.bin", "1 of 2 files, 40 of 90 KB", 444},  {"b.bin", "2 of 2 files, 60 of 90 KB", 666},
        {"b.bin", "2 of 2 files, 80 of 90 KB", 888},
    };
    std::vector<QString> seen;
    int fired = 0;
    bool buttonsHidden = true;
    clickHolding(kWipeButton, [&](int) {
        ++fired;
        buttonsHidden = buttonsHidden && !find<QWidget>(kEncryptButton)->isVisible();
        const int k = env.holds();
        if (k > static_cast<int>(std::size(expected)))
            return true;
        if (!find<QWidget>(kWorkingProgress)->isVisible())
            return false;
        const auto& e = expected[k - 1];
        // Let go once the panel shows this write.
        if (countShown() != e.count || barShown() != e.bar || find<QLabel>(kWorkingFile)->text() != e.file)
            return false;
        seen.push_back(countShown());
        return true;
    });

    EXPECT_EQ(env.holds(), 5);
    EXPECT_EQ(seen.size(), std::size(expected)) << "the panel did not show every step";
    EXPECT_GT(fired, env.holds()) << "the window's timers stood still";
    EXPECT_TRUE(buttonsHidden);
    EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
    EXPECT_TRUE(find<QWidget>(kEncryptButton)->isVisible());
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    const QStringList said = prompter.messages();
    ASSERT_EQ(said.size(), 3);
    EXPECT_TRUE(said[2].startsWith("DATA WIPE HAS SCRUBBED ")) << said[2].toStdString();
}

// A close during a wipe ends it after the file in hand: that file, caught
// in the middle of its overwrite, is wiped to its end and deleted; the next
// are as they were; no closing box; and the program ends.
TEST_P(Responsive, ClosingDuringAWipeEndsAfterTheFileInHand)
{
    write("a.bin", std::string(100'000, 'a'));
    write("b.bin", "left alone");
    write("c.bin", "left alone too");
    select({"a.bin", "b.bin", "c.bin"});
    env.holdOverwrites();
    env.holdEachWrite();
    prompter.yes().yes();
    bool closed = false;
    QString caption, fileShown;
    clickHolding(kWipeButton, [&](int n) {
        if (n == 1 && env.holds() == 2 && !closed) {
            if (!find<QWidget>(kWorkingProgress)->isVisible())
                return false;
            window->close();
            closed = true;
            caption = find<QLabel>(kWorkingCaption)->text();
            fileShown = find<QLabel>(kWorkingFile)->text();
        }
        return true;
    });

    EXPECT_TRUE(closed);
    EXPECT_EQ(caption, "         Closing...");
    // The panel's piece over the caption says it too.
    EXPECT_EQ(fileShown, "Closing after a.bin");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prompter.messages().size(), 2) << prompter.messages().join("; ").toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir / "a.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / std::string(jobs::kWipeName)));
    ASSERT_EQ(env.deleted.size(), 1u);
    EXPECT_EQ(env.deleted[0].first, jobs::kWipeName);
    EXPECT_EQ(env.deleted[0].second, std::string(100'000, ' '));
    EXPECT_EQ(read(dir / "b.bin"), "left alone");
    EXPECT_EQ(read(dir / "c.bin"), "left alone too");
}

// A delete of many files counts them on the panel, the bar by the files
// done, and runs at the priority SHARE CPU asks for.
TEST_P(Responsive, ADeleteCountsItsFiles)
{
    const QStringList names = {"1.txt", "2.txt", "3.txt", "4.txt"};
    for (const QString& n : names)
        write(n.toStdString(), "x");
    select(names);
    env.holdUnlinks();
    prompter.yes();
    std::vector<QString> seen;
    clickHolding(nullptr, [&](int n) {
        if (!find<QWidget>(kWorkingProgress)->isVisible())
            return false;
        if (countShown() != QStringLiteral("%1 of 4 files").arg(n) || barShown() != (n - 1) * 250)
            return false;
        seen.push_back(countShown());
        return true;
    });

    EXPECT_EQ(seen, (std::vector<QString>{"1 of 4 files", "2 of 4 files", "3 of 4 files", "4 of 4 files"}));
    EXPECT_EQ(env.nice(), shareCpu() ? 19 : ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId())));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
    EXPECT_TRUE(state().selection.empty());
    EXPECT_EQ(prompter.messages().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(ShareCpu, Responsive, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace talvorin::testing
