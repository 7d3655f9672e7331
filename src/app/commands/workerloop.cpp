#include "app/commands/workerloop.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/workers.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

namespace {

// Often enough to look alive, seldom enough to cost the job nothing.
constexpr int kShowEveryMs = 100;

// Runs `call` on the window's thread and waits for it.
void onWindowThread(const std::function<void()>& call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), call, Qt::BlockingQueuedConnection);
}

// What the worker has reached, picked up by the window's thread.
class ProgressBoard {
public:
    void setTotal(std::size_t count, std::uint64_t amount, bool inBytes)
    {
        std::lock_guard lock(mutex_);
        now_.count = count;
        now_.allTotal = amount;
        now_.inBytes = inBytes;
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

}  // namespace

jobs::LoopOutcome runOnWorker(ui::Shell& shell, jobs::Reporter& reporter, const jobs::Selection& files,
                              const WorkerChoice& choice, const std::function<jobs::LoopOutcome(jobs::Reporter&)>& loop)
{
    ProgressBoard board;
    WorkerReporter onWorker(shell, reporter, board);
    jobs::LoopOutcome outcome;
    std::atomic<bool> over{false};
    QEventLoop events;
    QTimer tick;
    auto show = [&] {
        if (auto now = board.take())
            shell.showJobProgress(*now);
    };
    QObject::connect(&tick, &QTimer::timeout, &events, [&] {
        show();
        if (over.load(std::memory_order_acquire))
            events.quit();
    });
    Workers worker;
    auto work = [&] {
        struct Over {
            std::atomic<bool>& flag;
            QEventLoop& events;
            ~Over()
            {
                // Posted before the flag is set: the window's thread joins
                // this thread only once it sees the flag, so `events` is
                // still there.
                QMetaObject::invokeMethod(&events, [&e = events] { e.quit(); }, Qt::QueuedConnection);
                flag.store(true, std::memory_order_release);
            }
        } mark{over, events};
        if (choice.shareCpu)
            (void)yieldProcessorToOthers();
        const std::size_t count = files.names.size();
        if (choice.countsFiles)
            board.setTotal(count, count, false);
        else
            board.setTotal(count, bytesOf(files), true);
        outcome = loop(onWorker);
    };
    try {
        worker.start(work);
    } catch (const std::system_error&) {
        // No thread to be had: the loop runs here, as it did before.
        return loop(reporter);
    }
    tick.start(kShowEveryMs);
    // A quit of the whole application ends every loop: this one waits on.
    while (!over.load(std::memory_order_acquire))
        events.exec();
    tick.stop();
    worker.join();
    return outcome;
}

}  // namespace talvorin::app::commands
