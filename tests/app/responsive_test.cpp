#include <sys/resource.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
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

// The real calls, but the look at the nth file opened to be read waits
// until the window lets it go: a disk as slow as the test wants. It notes
// how many were opened, and the thread and priority of the one held.
class HeldLookEnv : public SystemEnv {
public:
    explicit HeldLookEnv(int holdAt) : holdAt_(holdAt) {}

    int openToRead(const char* path, int flags) override
    {
        std::unique_lock lock(mutex_);
        if (++opens_ == holdAt_) {
            held_ = true;
            thread_ = currentThreadId();
            nice_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread_));
            // Not a time limit on the look: a test that never lets go fails
            // instead of hanging.
            if (!released_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_; }))
                stuck_ = true;
        }
        lock.unlock();
        return SystemEnv::openToRead(path, flags);
    }

    bool held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }
    int opens()
    {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    int thread()
    {
        std::lock_guard lock(mutex_);
        return thread_;
    }
    int nice()
    {
        std::lock_guard lock(mutex_);
        return nice_;
    }
    bool stuck()
    {
        std::lock_guard lock(mutex_);
        return stuck_;
    }

private:
    const int holdAt_;
    std::mutex mutex_;
    std::condition_variable released_;
    int opens_ = 0;
    bool held_ = false;
    int thread_ = 0;
    int nice_ = 0;
    bool stuck_ = false;
};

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

    // `count` small files, all selected through OPEN.
    std::vector<std::string> selectMany(int count)
    {
        std::vector<std::string> names;
        QStringList shown;
        for (int i = 0; i < count; ++i) {
            names.push_back("f" + std::to_string(i) + ".txt");
            write(names.back(), "plain " + std::to_string(i));
            shown << QString::fromStdString(names.back());
        }
        select(shown);
        // What is asked from here on is the command's.
        prompter.asked.clear();
        return names;
    }
    bool allAsWritten(const std::vector<std::string>& names)
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (read(dir / names[i]) != "plain " + std::to_string(i))
                return false;
        return std::filesystem::exists(dir / names.front()) &&
               static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                      std::filesystem::directory_iterator())) == names.size();
    }

    // Clicks `button` with the look through `look`; `whileHeld()` runs on
    // the window's thread, from a timer, while the look is held, and lets
    // it go by returning true.
    void clickHoldingTheLook(const char* button, HeldLookEnv& look, const std::function<bool()>& whileHeld)
    {
        window->setFileEnv(look);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (look.held() && whileHeld())
                look.release();
        });
        watch.start(5);
        click(button);
        watch.stop();
        look.release();
        EXPECT_FALSE(look.stuck()) << "the held look was never let go";
    }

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

// The look at thousands of files before the password is asked: however
// long it takes, the window's timers fire, the working panel paints and
// counts the files checked, the look is not on the window's thread, and
// the password is asked after it, on the window's thread, as before.
TEST_P(Responsive, TheWindowLivesAndCountsWhileTheFilesAreLookedAt)
{
    const auto names = selectMany(3000);
    HeldLookEnv look(2000);
    prompter.password("");  // cancelled: nothing is done
    PaintCounter painted;
    find<QWidget>(kWorkingProgress)->installEventFilter(&painted);

    int firedWhileHeld = 0;
    bool panelShown = false;
    bool buttonsHidden = false;
    bool askedMeanwhile = false;
    clickHoldingTheLook(kEncryptButton, look, [&] {
        ++firedWhileHeld;
        panelShown = find<QWidget>(kWorkingPanel)->isVisible();
        buttonsHidden = !find<QWidget>(kEncryptButton)->isVisible() && !find<QWidget>(kDecryptButton)->isVisible();
        askedMeanwhile = askedMeanwhile || !prompter.asked.empty();
        // Let go once the panel counts the files looked at so far.
        return find<QWidget>(kWorkingProgress)->isVisible() && countShown() == "1999 of 3000 files checked";
    });

    EXPECT_GT(firedWhileHeld, 1);
    EXPECT_GT(painted.paints, 0);
    EXPECT_TRUE(panelShown);
    EXPECT_TRUE(buttonsHidden);
    EXPECT_FALSE(askedMeanwhile) << "a question came before the look was over";
    EXPECT_NE(look.thread(), currentThreadId()) << "the look ran on the window's thread";
    EXPECT_EQ(look.nice(), shareCpu() ? 19 : ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId())));
    EXPECT_EQ(look.opens(), 3000);
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].kind, ScriptedPrompter::Asked::Password);
    // The cancelled password leaves everything as it was.
    EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
    EXPECT_TRUE(find<QWidget>(kEncryptButton)->isVisible());
    EXPECT_EQ(prompter.beeps, 0);
    EXPECT_TRUE(allAsWritten(names));
}

// A close request during the look ends the command there: nothing is
// asked, no file is changed or made, and the program ends as an exit does.
TEST_P(Responsive, ClosingDuringTheLookChangesNothing)
{
    const auto names = selectMany(2500);
    HeldLookEnv look(1500);
    QString caption;
    clickHoldingTheLook(kDecryptButton, look, [&] {
        if (caption.isEmpty()) {
            window->close();
            caption = find<QLabel>(kWorkingCaption)->text();
        }
        return true;
    });

    EXPECT_EQ(caption, "         Closing...");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompter.asked.empty()) << prompter.messages().join("; ").toStdString();
    // The look ended after the file in hand.
    EXPECT_LT(look.opens(), 2500);
    EXPECT_TRUE(allAsWritten(names));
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

// A screen reader ticks BACKUP FILE, or chooses its menu twin, while a job
// runs (it clicks nothing, so the guard's hold on input does not stop it):
// the guard keeps the dialogue out, and the box and the menu mark are taken
// back, so neither shows a backup that is not there.
TEST_P(Responsive, ABackupTickRefusedDuringAJobIsTakenBack)
{
    write("a.bin", std::string(100'000, 'a'));
    select({"a.bin"});
    prompter.password("pw").ok();
    auto* box = find<QCheckBox>(kBackupBox);
    auto* item = find<QAction>(kBackupAction);
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(box)->actionInterface();
    ASSERT_NE(actions, nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> ticks = {
        {"the box", [&] { actions->doAction(QAccessibleActionInterface::toggleAction()); }},
        {"the menu", [&] { item->trigger(); }},
    };
    std::vector<std::string> shown;
    encryptHolding([&](int) {
        for (const auto& [way, tick] : ticks) {
            tick();
            if (box->isChecked() || item->isChecked())
                shown.push_back(way);
        }
        return true;
    });
    EXPECT_TRUE(shown.empty()) << "a backup shown through " << shown.front();
    EXPECT_FALSE(state().backup);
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
    bool buttonsKept = true;
    clickHolding(kWipeButton, [&](int n) {
        heldFiles.insert(n);
        guarded = guarded && window->guard().busy();
        buttonsKept = buttonsKept && find<QWidget>(kEncryptButton)->isVisible() &&
                      !find<QWidget>(kWorkingPanel)->isVisible();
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
    EXPECT_TRUE(buttonsKept) << "a wipe does not take the working indicator";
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
    clickHolding(kWipeButton, [&](int n) {
        if (n == 1 && env.holds() == 2 && !closed) {
            window->close();
            closed = true;
        }
        return true;
    });

    EXPECT_TRUE(closed);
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

// A delete of many files runs off the window's thread at the priority
// SHARE CPU asks for, and keeps the command buttons where they are.
TEST_P(Responsive, ADeleteRunsOnAWorkerAndKeepsTheButtons)
{
    const QStringList names = {"1.txt", "2.txt", "3.txt", "4.txt"};
    for (const QString& n : names)
        write(n.toStdString(), "x");
    select(names);
    env.holdUnlinks();
    prompter.yes();
    std::set<int> held;
    bool buttonsKept = true;
    clickHolding(nullptr, [&](int n) {
        held.insert(n);
        buttonsKept = buttonsKept && find<QWidget>(kEncryptButton)->isVisible() &&
                      !find<QWidget>(kWorkingPanel)->isVisible();
        return true;
    });

    EXPECT_EQ(held.size(), 4u);
    EXPECT_TRUE(buttonsKept) << "a delete does not take the working indicator";
    EXPECT_NE(env.thread(), currentThreadId()) << "the delete ran on the window's thread";
    EXPECT_EQ(env.nice(), shareCpu() ? 19 : ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId())));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_TRUE(state().selection.empty());
    EXPECT_EQ(prompter.messages().size(), 1);
}

// A close during a delete with the backup option on: the files not reached
// stay, and nothing more is asked about the option, though it was chosen
// for files that are gone; the program ends as an exit does.
TEST_P(Responsive, ClosingDuringADeleteAsksNothingMore)
{
    const QStringList names = {"1.txt", "2.txt", "3.txt"};
    for (const QString& n : names)
        write(n.toStdString(), "x");
    select(names);
    prompter.ok();  // several files: the default backup names
    QTest::mouseClick(find<QCheckBox>(kBackupBox), Qt::LeftButton);
    ASSERT_TRUE(state().backup);
    prompter.asked.clear();
    env.holdUnlinks();
    prompter.yes();
    bool closed = false;
    clickHolding(nullptr, [&](int) {
        if (!closed) {
            window->close();
            closed = true;
        }
        return true;
    });

    EXPECT_TRUE(closed);
    EXPECT_FALSE(window->isVisible());
    const QStringList said = prompter.messages();
    ASSERT_EQ(said.size(), 1) << said.join("; ").toStdString();
    EXPECT_TRUE(said[0].startsWith("CONFIRM DELETION OF ")) << said[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir / "1.txt"));
    EXPECT_EQ(read(dir / "2.txt"), "x");
    EXPECT_EQ(read(dir / "3.txt"), "x");
    // The option chosen for all three goes off rather than ask again.
    EXPECT_FALSE(state().backup);
    EXPECT_FALSE(find<QCheckBox>(kBackupBox)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(ShareCpu, Responsive, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace talvorin::testing
