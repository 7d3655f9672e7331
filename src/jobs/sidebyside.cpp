/*
 * Runs a selection's files on a pool of threads while the calling thread reports on them in order.
 * Each worker takes the next index, runs the loop on a selection of that one file and stores the
 * outcome in the file's slot under a shared mutex. Small outputs may be left to a common batch,
 * whose commit marks the slot later. The calling thread waits for slot after slot, plays back the
 * reports held for it and adds up the totals.
 */
#include "jobs/sidebyside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/workers.h"
#include "jobs/batch.h"

namespace talvorin::jobs {

namespace {

// One file's reports, held until every file before it has spoken.
class HeldReporter : public Reporter {
public:
    HeldReporter(Reporter& out, std::function<void(bool)> committed) : out_(out), committed_(std::move(committed)) {}
    void refused(const std::filesystem::path& file, const std::string& message) override
    {
        // The closure copies its arguments, since the caller's may be gone by the time speak()
        // runs it.
        said_.push_back([this, file, message] { out_.refused(file, message); });
    }
    void failed(const std::filesystem::path& file, const std::string& message) override
    {
        said_.push_back([this, file, message] { out_.failed(file, message); });
    }
    void failedWith(const std::filesystem::path& file, const Status& status) override
    {
        said_.push_back([this, file, status] { out_.failedWith(file, status); });
    }
    void renamed(const std::filesystem::path& file, const std::filesystem::path& now) override
    {
        said_.push_back([this, file, now] { out_.renamed(file, now); });
    }
    bool stopRequested() override { return out_.stopRequested(); }
    void progress(const std::filesystem::path& file, std::size_t index, std::size_t count, std::uint64_t done,
                  std::uint64_t total) override
    {
        out_.progress(file, index, count, done, total);
    }
    // Passed on at once, not held: the calling thread lets a file with a deferred output speak
    // only after this has marked it, so holding it would leave that thread waiting for itself.
    void committed(const std::filesystem::path&, bool ok) override { committed_(ok); }

    void speak()
    {
        for (const auto& say : said_)
            say();
        said_.clear();
    }

private:
    Reporter& out_;
    std::function<void(bool)> committed_;
    std::vector<std::function<void()>> said_;
};

// A file's reports carry its place in the whole selection.
class PlacedReporter : public HeldReporter {
public:
    PlacedReporter(Reporter& out, std::function<void(bool)> committed, std::size_t index, std::size_t count)
        : HeldReporter(out, std::move(committed)), index_(index), count_(count)
    {
    }
    // The loop sees a selection of one file, so its own index and count are dropped for those of
    // the whole selection.
    void progress(const std::filesystem::path& file, std::size_t, std::size_t, std::uint64_t done,
                  std::uint64_t total) override
    {
        HeldReporter::progress(file, index_, count_, done, total);
    }

private:
    std::size_t index_, count_;
};

struct FileResult {
    bool looped = false;     // its loop has returned, with `outcome`
    bool committed = false;  // its output left to the batch is in place
    bool commitFailed = false;
    LoopOutcome outcome;
    // The batch may commit a file before its own loop has returned.
    bool finished() const { return looped && (outcome.deferred == 0 || committed); }
};

}  // namespace

unsigned sideBySideThreads()
{
    // At least one thread even if the core count reads 0; 16 cores give 8.
    return std::clamp(availableCores(), 1u, 8u);
}

bool mayRunSideBySide(const Selection& selection, const BackupChoice& backup, Env& env)
{
    if (selection.names.size() < 2 || backup.keep)
        return false;
    const auto paths = selection.paths();
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto& path : paths) {
        // lstat shows a link as a link, which is then no regular file. The set of device and inode
        // pairs catches a file named twice, also through hard links.
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !seen.emplace(st.st_dev, st.st_ino).second)
            return false;
    }
    // One directory holds every file of a selection.
    std::filesystem::path dir = paths.front().parent_path();
    if (dir.empty())
        dir = ".";
    // A name that itself holds a '/' lies in another directory, which the probe below would not
    // cover.
    for (const auto& path : paths)
        if (path.parent_path() != paths.front().parent_path())
            return false;
    // The probe file never gets a name, so closing it leaves nothing behind.
    const int fd = env.open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

LoopOutcome runSideBySide(const Selection& selection, std::span<const FileRecognition> recognised, unsigned threads,
                          const CommandKeys& keys, Env& env, Reporter& reporter, const OneFileLoop& loop)
{
    const auto paths = selection.paths();
    const std::size_t count = paths.size();
    // The looks are used only when there is exactly one per file; otherwise each loop gets an
    // empty span.
    const bool looked = recognised.size() == count;
    std::vector<FileResult> results(count);
    std::vector<std::unique_ptr<PlacedReporter>> reporters(count);
    std::mutex mutex;
    std::condition_variable finished;
    // Small files wait here to be made durable together; the thread whose
    // file fills it commits it.
    CommitBatch batch(env, CommitBatch::defaultLimits(), CommitBatch::Committer::Caller);
    auto markCommitted = [&](std::size_t i, bool ok) {
        std::lock_guard lock(mutex);
        // A failure sticks, and is set before `committed` under the same lock, so the waiting
        // thread sees both together.
        results[i].commitFailed |= !ok;
        results[i].committed = true;
        finished.notify_all();
    };
    auto runOne = [&](std::size_t i, DirectorySyncs& syncs) {
        reporters[i] = std::make_unique<PlacedReporter>(
            reporter, [&, i](bool ok) { markCommitted(i, ok); }, i + 1, count);
        const Selection one = Selection::single(paths[i]);
        const LoopContext context{keys, syncs, env, {}, &batch};
        const LoopOutcome out = loop(one, looked ? recognised.subspan(i, 1) : std::span<const FileRecognition>(),
                                     *reporters[i], context);
        std::lock_guard lock(mutex);
        results[i].outcome = out;
        results[i].looped = true;
        finished.notify_all();
    };

    std::atomic<std::size_t> next{0};
    // Wakes the wait below when no file has finished, as that wait also tests stopping(). Taking
    // the mutex first keeps the wake-up from falling between the test and the sleep. The pool is
    // declared after all that its threads refer to, so it is destroyed before them.
    Workers pool([&] {
        std::lock_guard lock(mutex);
        finished.notify_all();
    });
    pool.startOrRunHere(
        [&] {
            DirectorySyncs syncs;
            // stopping() is tested before an index is taken. Each index goes to one thread, and
            // one at or past `count` ends the loop.
            for (std::size_t i; !pool.stopping() && (i = next.fetch_add(1)) < count;)
                runOne(i, syncs);
            // Files still waiting in a batch that never filled are committed here; without this
            // their slots would stay unfinished and the calling thread would wait for them.
            batch.commit();
            syncs.syncAll(env);
        },
        std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(count))));

    LoopOutcome total;
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            // Later files may finish first; their reports stay held until their turn.
            finished.wait(lock, [&] { return results[i].finished() || pool.stopping(); });
            // The pool is stopping and this file may never finish. The files behind it are not
            // reported either, even those that have finished, as that would break the order.
            if (!results[i].finished())
                break;
        }
        reporters[i]->speak();
        const FileResult& r = results[i];
        total.done += r.outcome.done;
        total.failed += r.outcome.failed;
        total.refused += r.outcome.refused;
        // A deferred file is counted by how its commit went. Each loop had one file, so this adds
        // one.
        if (r.outcome.deferred > 0)
            ++(r.commitFailed ? total.failed : total.done);
        total.stopped |= r.outcome.stopped;
        total.lastRefused = r.outcome.lastRefused;
        reporters[i].reset();
    }
    pool.join();
    return total;
}

}  // namespace talvorin::jobs
