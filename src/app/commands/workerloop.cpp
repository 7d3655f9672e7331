#include "app/commands/workerloop.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "common/workers.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

namespace {

// Often enough to look alive, seldom enough to cost the job nothing.
constexpr int kShowEveryMs = 100;
// Within a tenth of a second a click seems answered at once: a look over
// by then shows nothing of itself.
constexpr int kQuietMs = 100;

// Runs `call` on the window's thread and waits for it.
void onWindowThread(const std::function<void()>& call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), call, Qt::BlockingQueuedConnection);
}

// What the worker has reached, picked up by the window's thread.
class ProgressBoard {
public:
    void setTotal(std::size_t count, std::uint64_t bytes)
    {
        std::lock_guard lock(mutex_);
        now_.count = count;
        now_.allTotal = bytes;
    }
    // Files may be reported side by side: the file shown is the furthest
    // begun, and the bytes are those of every file.
    void update(const std::filesystem::path& file, std::size_t index, std::uint64_t done, std::uint64_t total)
    {
        std::lock_guard lock(mutex_);
        std::uint64_t& had = inFlight_[index];
        allDone_ += done - std::min(done, had);
        had = done;
        if (done >= total)
            inFlight_.erase(index);
        if (index >= now_.index) {
            now_.index = index;
            now_.file = ui::shownBytes(file.native());
            now_.fileDone = done;
            now_.fileTotal = total;
        }
        now_.allDone = allDone_;
        changed_ = true;
    }
    std::optional<ui::JobProgress> take()
    {
        std::lock_guard lock(mutex_);
        if (!std::exchange(changed_, false))
            return std::nullopt;
        return now_;
    }

private:
    std::mutex mutex_;
    ui::JobProgress now_;
    std::map<std::size_t, std::uint64_t> inFlight_;  // file index: bytes done
    std::uint64_t allDone_ = 0;
    bool changed_ = false;
};

// The reporter the loop sees on the worker.
class WorkerReporter : public jobs::Reporter {
public:
    WorkerReporter(ui::Shell& shell, jobs::Reporter& onWindow, ProgressBoard& board)
        : shell_(shell), window_(onWindow), board_(board)
    {
    }
    void refused(const std::filesystem::path& file, const std::string& message) override
    {
        onWindowThread([&] { window_.refused(file, message); });
    }
    void failed(const std::filesystem::path& file, const std::string& message) override
    {
        onWindowThread([&] { window_.failed(file, message); });
    }
    void failedWith(const std::filesystem::path& file, const Status& status) override
    {
        onWindowThread([&] { window_.failedWith(file, status); });
    }
    void committed(const std::filesystem::path& file, bool ok) override
    {
        onWindowThread([&] { window_.committed(file, ok); });
    }
    void renamed(const std::filesystem::path& file, const std::filesystem::path& now) override
    {
        onWindowThread([&] { window_.renamed(file, now); });
    }
    bool stopRequested() override { return shell_.endRequested(); }
    void progress(const std::filesystem::path& file, std::size_t index, std::size_t, std::uint64_t done,
                  std::uint64_t total) override
    {
        board_.update(file, index, done, total);
    }

private:
    ui::Shell& shell_;
    jobs::Reporter& window_;
    ProgressBoard& board_;
};

// The bytes the command has before it: what each regular file holds now.
std::uint64_t bytesOf(const jobs::Selection& files)
{
    std::uint64_t sum = 0;
    for (const auto& path : files.paths()) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            sum += static_cast<std::uint64_t>(st.st_size);
    }
    return sum;
}

// How a piece of work runs beside the window's events.
struct Beside {
    WorkerChoice choice;
    // A work over within this lets no event in. It must not wait on this
    // thread meanwhile.
    int quietMs = 0;
    // On this thread: once the events begin to run, and every tick.
    std::function<void()> begin;
    std::function<void()> tick;
};

// Runs `work` on a worker while this thread goes on with its events; false
// when no thread could be had, and nothing ran. Rethrows what `work` threw.
bool runBesideEvents(const Beside& how, const std::function<void()>& work)
{
    std::atomic<bool> over{false};
    std::mutex overMutex;
    std::condition_variable overChanged;
    QEventLoop events;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &events, [&] {
        if (how.tick)
            how.tick();
        if (over.load(std::memory_order_acquire))
            events.quit();
    });
    Workers worker;
    auto run = [&] {
        struct Over {
            std::atomic<bool>& flag;
            std::mutex& mutex;
            std::condition_variable& changed;
            QEventLoop& events;
            ~Over()
            {
                // Posted before the flag is set: the window's thread joins
                // this thread only once it sees the flag, so `events` is
                // still there.
                QMetaObject::invokeMethod(&events, [&e = events] { e.quit(); }, Qt::QueuedConnection);
                {
                    std::lock_guard lock(mutex);
                    flag.store(true, std::memory_order_release);
                }
                changed.notify_all();
            }
        } mark{over, overMutex, overChanged, events};
        if (how.choice.shareCpu)
            (void)yieldProcessorToOthers();
        work();
    };
    try {
        worker.start(run);
    } catch (const std::system_error&) {
        return false;
    }
    if (how.quietMs > 0) {
        std::unique_lock lock(overMutex);
        overChanged.wait_for(lock, std::chrono::milliseconds(how.quietMs),
                             [&] { return over.load(std::memory_order_acquire); });
    }
    if (!over.load(std::memory_order_acquire)) {
        if (how.begin)
            how.begin();
        tick.start(kShowEveryMs);
        // A quit of the whole application ends every loop: this one waits on.
        while (!over.load(std::memory_order_acquire))
            events.exec();
        tick.stop();
    }
    worker.join();
    return true;
}

}  // namespace

jobs::LoopOutcome runOnWorker(ui::Shell& shell, jobs::Reporter& reporter, const jobs::Selection& files,
                              const WorkerChoice& choice, const std::function<jobs::LoopOutcome(jobs::Reporter&)>& loop)
{
    ProgressBoard board;
    WorkerReporter onWorker(shell, reporter, board);
    jobs::LoopOutcome outcome;
    Beside how;
    how.choice = choice;
    // The loop's reports wait on this thread: its events run from the start.
    how.tick = [&] {
        if (auto now = board.take())
            shell.showJobProgress(*now);
    };
    const bool ran = runBesideEvents(how, [&] {
        board.setTotal(files.names.size(), bytesOf(files));
        outcome = loop(onWorker);
    });
    // No thread to be had: the loop runs here, as it did before.
    if (!ran)
        return loop(reporter);
    return outcome;
}

bool lookOnWorker(ui::Shell& shell, const jobs::Selection& files, const WorkerChoice& choice,
                  const std::function<void(std::size_t)>& each)
{
    const std::vector<std::filesystem::path> paths = files.paths();
    std::atomic<std::size_t> checked{0};
    // The panel goes again whichever way the look ends.
    struct Panel {
        ui::Shell& shell;
        bool shown = false;
        ~Panel()
        {
            if (shown)
                shell.hideWorking();
        }
    } panel{shell, false};
    Beside how;
    how.choice = choice;
    how.quietMs = kQuietMs;
    how.begin = [&] {
        shell.showWorking();
        panel.shown = true;
    };
    how.tick = [&] {
        if (paths.empty())
            return;
        ui::JobProgress now;
        now.checking = true;
        now.count = paths.size();
        now.index = std::min(checked.load(std::memory_order_relaxed), paths.size());
        now.file = ui::shownBytes(paths[std::min(now.index, paths.size() - 1)].native());
        shell.showJobProgress(now);
    };
    auto look = [&] {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (shell.endRequested())
                return;
            each(i);
            checked.store(i + 1, std::memory_order_relaxed);
        }
    };
    // No thread to be had: the look runs here, as it did before.
    if (!runBesideEvents(how, look))
        look();
    // A close asked for as the last file was looked at ends the command too.
    return !shell.endRequested();
}

}  // namespace talvorin::app::commands
