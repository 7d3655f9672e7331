#include "cli/filerun.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <tuple>
#include <utility>

#include "common/env.h"
#include "common/posixfile.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"

namespace talvorin::cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A file shorter than this in time shows no progress unless forced.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string humanBytes(double bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t u = 0;
    while (bytes >= 1024 && u + 1 < std::size(units)) {
        bytes /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return buf;
}

std::string clockTime(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// The one line on standard error that shows the file in hand, and the
// messages that must not run into it. Safe to call from every worker.
class ProgressDisplay {
public:
    explicit ProgressDisplay(ProgressChoice choice)
        : enabled_(choice == ProgressChoice::Forced || (choice == ProgressChoice::Auto && ::isatty(STDERR_FILENO))),
          delay_(choice == ProgressChoice::Forced ? Clock::duration::zero() : Clock::duration(kShowAfter))
    {
    }

    void update(const std::string& file, std::uint64_t done, std::uint64_t total)
    {
        if (!enabled_)
            return;
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        if (done == 0 && !started_.count(file))
            started_[file] = now;
        const auto it = started_.find(file);
        if (it == started_.end())
            return;
        const bool finished = done >= total;
        if (finished) {
            started_.erase(it);
            if (shownFor_ == file)
                clearLine();
            return;
        }
        if (now - it->second < delay_ || (shownFor_ == file && now - lastDraw_ < kRedrawEvery))
            return;
        draw(file, done, total, std::chrono::duration<double>(now - it->second).count());
        lastDraw_ = now;
    }

    void message(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        if (!shownFor_.empty())
            clearLine();
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    void clearLine()
    {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shownFor_.clear();
    }

    void draw(const std::string& file, std::uint64_t done, std::uint64_t total, double seconds)
    {
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        const int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
        char figures[160];
        std::snprintf(figures, sizeof figures, "%3d%%  %s of %s  %s/s  %s left", percent,
                      humanBytes(static_cast<double>(done)).c_str(), humanBytes(static_cast<double>(total)).c_str(),
                      humanBytes(rate).c_str(),
                      rate > 0 ? clockTime(static_cast<double>(total - done) / rate).c_str() : "-:--");
        std::size_t width = 80;
        winsize ws{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
            width = ws.ws_col;
        // The name is cut from the left, so its end (the file's own name) stays.
        const std::size_t room = width > std::strlen(figures) + 3 ? width - std::strlen(figures) - 3 : 0;
        std::string name = fs::path(file).filename().string();
        if (name.size() > room)
            name = room > 3 ? "..." + name.substr(name.size() - (room - 3)) : std::string();
        std::fprintf(stderr, "\r%s%s%s\033[K", name.c_str(), name.empty() ? "" : "  ", figures);
        std::fflush(stderr);
        shownFor_ = file;
    }

    const bool enabled_;
    const Clock::duration delay_;
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> started_;
    std::string shownFor_;  // the file the line shows; empty: no line
    Clock::time_point lastDraw_{};
};

// What one file left to say, kept until every file before it has spoken.
struct FileResult {
    std::vector<std::string> messages;
    bool bad = false;
    bool finished = false;
};

class CollectingReporter : public jobs::Reporter {
public:
    using Committed = std::function<void(bool ok)>;
    CollectingReporter(FileResult& result, ProgressDisplay& display, Committed committed)
        : result_(result), display_(display), committed_(std::move(committed))
    {
    }
    void refused(const fs::path& file, const std::string& message) override
    {
        result_.messages.push_back(file.string() + ": " + message);
    }
    void failed(const fs::path&, const std::string& message) override { result_.messages.push_back(message); }
    void progress(const fs::path& file, std::size_t, std::size_t, std::uint64_t done, std::uint64_t total) override
    {
        display_.update(file.string(), done, total);
    }
    void committed(const fs::path&, bool ok) override { committed_(ok); }

private:
    FileResult& result_;
    ProgressDisplay& display_;
    Committed committed_;
};

// Whether the job's output in the file's directory is an anonymous file,
// which takes the temporary name only for its final rename.
bool anonymousTempsIn(const fs::path& file)
{
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A directory's identity, so two spellings of one directory are one.
std::optional<std::pair<dev_t, ino_t>> directoryId(const fs::path& file)
{
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

}  // namespace

unsigned defaultJobs()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

std::vector<std::vector<std::size_t>> serialGroups(const std::vector<std::string>& files, bool backups)
{
    std::vector<std::size_t> parent(files.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Each file's identities, joined once all are known: sorted, flat
    // records take a fraction of the memory of a map over many files.
    struct Named {
        dev_t dev;
        ino_t ino;
        std::size_t file;
        bool operator<(const Named& o) const { return std::tie(dev, ino, file) < std::tie(o.dev, o.ino, o.file); }
    };
    std::vector<Named> ids;
    ids.reserve(files.size());
    auto joinId = [&](std::size_t i, const std::pair<dev_t, ino_t>& id) { ids.push_back({id.first, id.second, i}); };
    auto joinDirectory = [&](std::size_t i, const fs::path& file) {
        if (const auto id = directoryId(file))
            joinId(i, *id);  // else the job fails before it touches anything there
    };
    std::map<std::pair<dev_t, ino_t>, bool> anonymous;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path file(files[i]);
        fs::path target = file;
        struct stat st{};
        if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (auto resolved = posix::resolveLinkTarget(file))
                target = resolved.value();
        }
        // One file under several names runs as often as it is named, in order.
        if (::stat(target.c_str(), &st) == 0)
            joinId(i, {st.st_dev, st.st_ino});
        // Backups of a directory's files may share a name, or be one of its
        // files: that directory's jobs keep their order.
        if (backups) {
            joinDirectory(i, file);
            joinDirectory(i, target);
            continue;
        }
        // A named temp is held for a whole job: a second job beside it would fail.
        if (const auto id = directoryId(target)) {
            auto [it, fresh] = anonymous.emplace(*id, false);
            if (fresh)
                it->second = anonymousTempsIn(target);
            if (!it->second)
                joinId(i, *id);
        }
    }
    std::sort(ids.begin(), ids.end());
    for (std::size_t k = 1; k < ids.size(); ++k) {
        if (ids[k].dev == ids[k - 1].dev && ids[k].ino == ids[k - 1].ino) {
            const std::size_t a = root(ids[k].file), b = root(ids[k - 1].file);
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
    ids = {};
    // A group's root is its first file, so the groups come ordered by their first.
    std::vector<std::pair<std::size_t, std::size_t>> byRoot;
    byRoot.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        byRoot.emplace_back(root(i), i);
    std::sort(byRoot.begin(), byRoot.end());
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t k = 0; k < byRoot.size(); ++k) {
        if (k == 0 || byRoot[k].first != byRoot[k - 1].first)
            groups.emplace_back();
        groups.back().push_back(byRoot[k].second);
    }
    return groups;
}

bool runFiles(const FileRun& run, std::span<const std::uint8_t> password)
{
    const jobs::CommandKeys keys(password);
    // A backup written for one FILE is never replaced by another's. Files
    // whose backups could share a name share a directory, so a worker's
    // files never meet another worker's here.
    jobs::WrittenBackups written;
    jobs::BackupChoice backup = run.backup;
    backup.written = &written;

    ProgressDisplay display(run.progress);
    std::vector<FileResult> results(run.files.size());
    std::mutex mutex;
    std::condition_variable finished;

    // Small files wait here to be made durable together; every worker
    // fills it, and the one whose file fills it commits it.
    jobs::CommitBatch batch(run.env);
    std::vector<std::unique_ptr<CollectingReporter>> reporters(run.files.size());
    auto markFinished = [&](std::size_t i, bool bad) {
        std::lock_guard lock(mutex);
        results[i].bad |= bad;
        results[i].finished = true;
        finished.notify_all();
    };
    auto runOne = [&](std::size_t i, jobs::DirectorySyncs& syncs) {
        reporters[i] = std::make_unique<CollectingReporter>(results[i], display,
                                                            [&, i](bool ok) { markFinished(i, !ok); });
        const jobs::Selection selection = jobs::Selection::single(run.files[i]);
        const jobs::LoopContext context{keys, syncs, run.env, {}, &batch};
        const jobs::LoopOutcome out =
            run.encrypt ? jobs::encryptFiles(selection, run.mode, backup, *reporters[i], context)
                        : jobs::decryptFiles(selection, backup, *reporters[i], context);
        const bool bad = out.refused > 0 || out.failed > 0;
        if (out.deferred == 0) {
            markFinished(i, bad);
        } else if (bad) {
            std::lock_guard lock(mutex);
            results[i].bad = true;
        }
    };

    // One job or one file runs in order anyway: no need to probe the directories.
    std::vector<std::vector<std::size_t>> groups;
    if (run.jobs > 1 && run.files.size() > 1)
        groups = serialGroups(run.files, run.backup.keep);
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(run.jobs, groups.size()));
    bool anyBad = false;
    // A file once spoken is forgotten but for its outcome: a call over a
    // hundred thousand files keeps no more than the files in flight.
    auto speak = [&](std::size_t i) {
        for (const std::string& m : results[i].messages)
            display.message(m);
        anyBad |= results[i].bad;
        results[i].messages = {};
        reporters[i].reset();
    };

    if (workers <= 1) {
        // In order, on this thread: each file speaks as soon as it is done.
        std::size_t spoken = 0;
        auto speakDone = [&] {
            for (; spoken < run.files.size(); ++spoken) {
                {
                    std::lock_guard lock(mutex);
                    if (!results[spoken].finished)
                        return;
                }
                speak(spoken);
            }
        };
        jobs::DirectorySyncs syncs;
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            runOne(i, syncs);
            speakDone();
        }
        batch.commit();
        speakDone();
        syncs.syncAll(run.env);
        return !anyBad;
    }

    // The workers wait on the disk, not on each other's allocations: two
    // malloc arenas instead of one a thread keep a call over many files at
    // a steady footprint.
    (void)::mallopt(M_ARENA_MAX, 2);
    std::atomic<std::size_t> nextGroup{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            jobs::DirectorySyncs syncs;
            for (std::size_t g; (g = nextGroup.fetch_add(1)) < groups.size();)
                for (std::size_t i : groups[g])
                    runOne(i, syncs);
            batch.commit();
            syncs.syncAll(run.env);
        });
    }
    // The files speak in their own order, each once all before it have.
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return results[i].finished; });
        }
        speak(i);
    }
    for (auto& t : pool)
        t.join();
    return !anyBad;
}

}  // namespace talvorin::cli
