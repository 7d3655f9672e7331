#include "cli/filerun.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "cli/filelist.h"
#include "cli/progress.h"
#include "common/env.h"
#include "common/memorybudget.h"
#include "common/posixfile.h"
#include "common/workers.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"

namespace talvorin::cli {

namespace fs = std::filesystem;

namespace {

// One file's outcome, kept for the whole run: two flags a file.
struct FileResult {
    bool bad = false;
    bool finished = false;
};

class CollectingReporter : public jobs::Reporter {
public:
    using Committed = std::function<void(bool ok)>;
    CollectingReporter(ProgressDisplay& display, std::size_t index, Committed committed)
        : display_(display), index_(index), committed_(std::move(committed))
    {
    }
    void refused(const fs::path& file, const std::string& message) override
    {
        messages_.push_back(file.string() + ": " + message);
    }
    void failed(const fs::path&, const std::string& message) override { messages_.push_back(message); }
    void progress(const fs::path&, std::size_t, std::size_t, std::uint64_t done, std::uint64_t total) override
    {
        display_.update(index_, done, total);
    }
    void committed(const fs::path&, bool ok) override { committed_(ok); }
    // What the file left to say, kept until every file before it has spoken.
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
    ProgressDisplay& display_;
    const std::size_t index_;
    Committed committed_;
};

using DirectoryId = std::pair<dev_t, ino_t>;

// The directory `file` lies in, as it is spelled there: "." for a bare name.
std::string_view directoryName(std::string_view file)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? std::string_view("/") : file.substr(0, slash);
}

// Whether the job's output in `dir` is an anonymous file, which takes the
// temporary name only for its final rename.
bool anonymousTempsIn(const std::string& dir, Env& env)
{
    const int fd = env.open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A directory's identity, so two spellings of one directory are one.
std::optional<DirectoryId> directoryId(const std::string& dir)
{
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0)
        return std::nullopt;
    return DirectoryId(st.st_dev, st.st_ino);
}

// What is known of one directory, looked at once however many files
// name it.
struct DirectoryLook {
    std::optional<DirectoryId> id;  // none: the job fails before it touches anything there
    bool anonymous = false;         // its job outputs are anonymous files
};

}  // namespace

unsigned defaultJobs()
{
    return std::clamp(availableCores(), 1u, 8u);
}

SerialGroups serialGroups(const std::vector<std::string>& files, std::span<const FileLook> looks, bool backups,
                          Env& env)
{
    std::vector<std::size_t> parent(files.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Each file's identities, joined once all are known.
    std::vector<FileIdentity> ids;
    ids.reserve(files.size());
    auto joinId = [&](std::size_t i, const DirectoryId& id) { ids.push_back({id.first, id.second, i}); };
    // Whether a directory's outputs are anonymous is asked once for each
    // directory, however it is spelled.
    std::map<DirectoryId, bool> anonymous;
    auto lookAtDirectory = [&](const std::string& name) {
        DirectoryLook d;
        d.id = directoryId(name);
        if (d.id && !backups) {
            auto [it, fresh] = anonymous.emplace(*d.id, false);
            if (fresh)
                it->second = anonymousTempsIn(name, env);
            d.anonymous = it->second;
        }
        return d;
    };
    // The files of a command mostly lie in a few directories, one after
    // another: each spelling of a directory is looked at once. The keys are
    // views into `files`.
    std::unordered_map<std::string_view, DirectoryLook> byName;
    std::string_view lastName;
    const DirectoryLook* last = nullptr;
    auto directoryOf = [&](std::string_view file) -> const DirectoryLook& {
        const std::string_view name = directoryName(file);
        if (!last || name != lastName) {
            auto [it, fresh] = byName.try_emplace(name);
            if (fresh)
                it->second = lookAtDirectory(std::string(name));
            lastName = name;
            last = &it->second;
        }
        return *last;
    };
    auto join = [&](std::size_t i, const DirectoryLook& d) {
        if (!d.id)
            return;
        // Backups of a directory's files may share a name, or be one of its
        // files: that directory's jobs keep their order. A named temp is held
        // for a whole job: a second job beside it would fail.
        if (backups || !d.anonymous)
            joinId(i, *d.id);
    };
    // The looks were taken before the password was asked; FileLook says
    // why one gone stale since does no harm.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileLook& look = looks[i];
        // One file under several names runs as often as it is named, in order.
        if (look.mode != 0)
            joinId(i, {look.dev, look.ino});
        if (!look.link) {
            join(i, directoryOf(files[i]));
            continue;
        }
        // A link's job works in its target's directory, and with backups in
        // the link's own too. Links are few: their targets are not cached.
        std::string target = files[i];
        if (auto resolved = posix::resolveLinkTarget(files[i]))
            target = resolved.value().string();
        if (backups)
            join(i, directoryOf(files[i]));
        join(i, lookAtDirectory(std::string(directoryName(target))));
    }
    std::sort(ids.begin(), ids.end());
    for (std::size_t k = 1; k < ids.size(); ++k) {
        if (ids[k].dev == ids[k - 1].dev && ids[k].ino == ids[k - 1].ino) {
            const std::size_t a = root(ids[k].file), b = root(ids[k - 1].file);
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
    ids = {};
    // A parent comes before its child, so one pass in order leaves each
    // entry at its root. A group's root is its first file: numbering the
    // roots in order numbers the groups by their first.
    for (std::size_t i = 0; i < files.size(); ++i)
        parent[i] = parent[parent[i]];
    std::size_t count = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        parent[i] = parent[i] == i ? count++ : parent[parent[i]];
    SerialGroups groups;
    groups.starts.assign(count + 1, 0);
    for (const std::size_t g : parent)
        ++groups.starts[g + 1];
    std::partial_sum(groups.starts.begin(), groups.starts.end(), groups.starts.begin());
    groups.order.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        groups.order[groups.starts[parent[i]]++] = i;
    // Each start has moved on to the next one's: move them back.
    for (std::size_t g = count; g > 0; --g)
        groups.starts[g] = groups.starts[g - 1];
    groups.starts[0] = 0;
    return groups;
}

bool runFiles(const FileRun& run, std::span<const std::uint8_t> password)
{
    // The command is the process: its files' scrypts share one budget,
    // whatever --jobs says.
    MemoryBudget scryptBudget(MemoryBudget::machineCapacity(), availableCores());
    jobs::KeyOptions keyOptions = run.keyOptions;
    if (!keyOptions.scryptBudget)
        keyOptions.scryptBudget = &scryptBudget;
    const jobs::CommandKeys keys(password, keyOptions);
    // A backup written for one FILE is never replaced by another's. Files
    // whose backups could share a name share a directory, so a worker's
    // files never meet another worker's here.
    jobs::WrittenBackups written;
    jobs::BackupChoice backup = run.backup;
    backup.written = &written;

    // A caller without the list's looks has them taken here.
    std::vector<FileLook> fresh;
    if (run.looks.size() != run.files.size()) {
        fresh.reserve(run.files.size());
        for (const std::string& f : run.files)
            fresh.push_back(lookAt(f.c_str()));
    }
    const std::span<const FileLook> looks = fresh.empty() ? std::span<const FileLook>(run.looks) : fresh;
    std::vector<std::uint64_t> sizes;
    sizes.reserve(run.files.size());
    for (const FileLook& look : looks)
        sizes.push_back(S_ISREG(look.mode) ? look.size : 0);
    ProgressDisplay display(run.progress, std::move(sizes));
    std::vector<FileResult> results(run.files.size());
    std::mutex mutex;
    std::condition_variable finished;

    // One job or one file runs in order anyway: no need to probe the directories.
    SerialGroups groups;
    if (run.jobs > 1 && run.files.size() > 1)
        groups = serialGroups(run.files, looks, run.backup.keep, run.env);
    // No more workers than the descriptor limit has room for.
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(jobs::CommitBatch::workersWithin(run.jobs), groups.size()));

    // Small files wait here to be made durable together; every worker
    // fills it, and the one whose file fills it commits it. Files run one
    // by one have it committed beside them, and hear of it on this thread.
    jobs::CommitBatch batch(run.env, jobs::CommitBatch::defaultLimits(std::max(workers, 1u)),
                            workers <= 1 ? jobs::CommitBatch::Committer::Aside : jobs::CommitBatch::Committer::Caller);
    std::vector<std::unique_ptr<CollectingReporter>> reporters(run.files.size());
    auto markFinished = [&](std::size_t i, bool bad) {
        display.fileDone(i, !bad);
        std::lock_guard lock(mutex);
        results[i].bad |= bad;
        results[i].finished = true;
        finished.notify_all();
    };
    auto runOne = [&](std::size_t i, jobs::DirectorySyncs& syncs) {
        reporters[i] = std::make_unique<CollectingReporter>(display, i, [&, i](bool ok) { markFinished(i, !ok); });
        CollectingReporter& reporter = *reporters[i];
        const jobs::Selection selection = jobs::Selection::single(run.files[i]);
        jobs::LoopContext context{keys, syncs, run.env, {}, &batch};
        context.renames = run.renames;
        context.replaceTaken = run.replaceTaken;
        if (looks[i].walked)
            context.walked.emplace(looks[i].dev, looks[i].ino);
        // The list's look at the file goes down to its job; a file it found
        // in no format is looked at again by the loop, which says why.
        jobs::FileRecognition look;
        std::span<const jobs::FileRecognition> recognised;
        if (looks[i].format()) {
            look = looks[i].recognition();
            recognised = std::span<const jobs::FileRecognition>(&look, 1);
        }
        const jobs::LoopOutcome out =
            run.convert   ? jobs::convertFiles(selection, backup, reporter, context, recognised)
            : run.encrypt ? jobs::encryptFiles(selection, run.mode, backup, reporter, context)
                          : jobs::decryptFiles(selection, backup, reporter, context, recognised);
        const bool bad = out.refused > 0 || out.failed > 0;
        if (out.deferred == 0) {
            markFinished(i, bad);
        } else if (bad) {
            std::lock_guard lock(mutex);
            results[i].bad = true;
        }
    };

    bool anyBad = false;
    // A file once spoken is forgotten but for its outcome: a call over a
    // hundred thousand files keeps no more than the files in flight.
    auto speak = [&](std::size_t i) {
        for (const std::string& m : reporters[i]->messages())
            display.message(m);
        // A converted file says where its legacy file is, verbose or not,
        // though not to -q. A file that took a new name says which.
        const jobs::FileFormat* format =
            run.convert ? &jobs::ageFormat() : run.encrypt ? jobs::formatFor(run.mode) : looks[i].format();
        const auto renamed =
            run.renames && format && !results[i].bad
                ? jobs::renamedOutput(run.files[i], *format,
                                      run.encrypt ? cipher::Direction::Encrypt : cipher::Direction::Decrypt)
                : std::nullopt;
        if (run.convert && !results[i].bad && !run.quiet)
            display.message(run.files[i] + ": converted to " +
                            (renamed ? "the age file " + renamed->string() : std::string("an age file")) +
                            "; the legacy file is kept as " + jobs::defaultBackupName(run.files[i]));
        else if (run.verbose && !results[i].bad)
            display.message(run.files[i] + (run.encrypt ? ": encrypted" : ": decrypted") +
                            (renamed ? " as " + renamed->string() : std::string()));
        anyBad |= results[i].bad;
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
        display.syncing();
        syncs.syncAll(run.env);
        display.finish();
        return !anyBad;
    }

    // The workers wait on the disk, not on each other's allocations: two
    // malloc arenas instead of one a thread keep a call over many files at
    // a steady footprint.
    (void)::mallopt(M_ARENA_MAX, 2);
    std::atomic<std::size_t> nextGroup{0};
    // A worker that throws stops the others; it is rethrown here.
    Workers pool([&] {
        std::lock_guard lock(mutex);
        finished.notify_all();
    });
    pool.startOrRunHere(
        [&] {
            jobs::DirectorySyncs syncs;
            for (std::size_t g; !pool.stopping() && (g = nextGroup.fetch_add(1)) < groups.size();)
                for (std::size_t i : groups[g])
                    runOne(i, syncs);
            batch.commit();
            syncs.syncAll(run.env);
        },
        workers);
    // The files speak in their own order, each once all before it have.
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return results[i].finished || pool.stopping(); });
        }
        if (pool.stopping())
            break;
        speak(i);
    }
    display.syncing();
    pool.join();
    display.finish();
    return !anyBad;
}

}  // namespace talvorin::cli
