#include "jobs/batch.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <map>

namespace talvorin::jobs {

namespace {

// The soft descriptor limit; none: 0.
std::uint64_t descriptorLimit()
{
    rlimit open{};
    if (::getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY)
        return 0;
    return open.rlim_cur;
}

}  // namespace

CommitBatch::Limits CommitBatch::defaultLimits(unsigned workers)
{
    std::size_t files = 512;
    if (const std::uint64_t limit = descriptorLimit()) {
        // Eight a file: two each in the batches filling, syncing, renaming
        // and being let go.
        const std::uint64_t held = kDescriptorsPerWorker * std::uint64_t{workers} + 12;
        const std::uint64_t room = limit > held ? (limit - held) / 8 : 0;
        files = std::clamp<std::size_t>(static_cast<std::size_t>(std::min(limit / 16, room)), 1, files);
    }
    return Limits{files, 32u << 20, std::chrono::milliseconds(500)};
}

unsigned CommitBatch::workersWithin(unsigned wanted)
{
    const std::uint64_t limit = descriptorLimit();
    if (limit == 0)
        return std::max(wanted, 1u);
    const std::uint64_t room = limit > kDescriptorsReserved ? (limit - kDescriptorsReserved) / kDescriptorsPerWorker : 0;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(room, 1, std::max(wanted, 1u)));
}

// Room for every descriptor the batches in flight hold (a batch filling,
// one syncing or waiting for the committer, one renaming, the old files of
// one more being closed: two a file), made before the threads that fill
// them start.
CommitBatch::CommitBatch(Env& env, Limits limits, Committer committer)
    : env_(env), limits_(limits), committerKind_(committer),
      committer_([this] {
          std::lock_guard lock(mutex_);
          asideWork_.notify_all();
          committed_.notify_all();
      }),
      releasers_([this] {
          std::lock_guard lock(releaseMutex_);
          releaseWork_.notify_all();
          released_.notify_all();
      })
{
    posix::reserveDescriptors(static_cast<int>(std::min<std::size_t>(limits_.files, 1u << 16) * 8 + 256));
}

namespace {

// Closing an old file frees its blocks, on some disks waiting for each
// discard: side by side, the waits overlap.
constexpr std::size_t kReleasers = 8;
// Directories whose files are renamed side by side.
constexpr std::size_t kCommitters = 8;
// Fewer than this are closed at once, by the committing thread.
constexpr std::size_t kReleaseAlone = 16;
// Nothing is renamed before the first batch is full and synced: the first
// batches are smaller, so the renames start soon. Each holds twice the last.
constexpr std::size_t kFirstBatch = 32;
constexpr std::size_t kGrowthSteps = 8;

}  // namespace

CommitBatch::~CommitBatch()
{
    commit();
    committer_.stop();
    releasers_.stop();
}

std::vector<CommitBatch::Entry> CommitBatch::takeHeld()
{
    std::vector<Entry> taken;
    taken.swap(held_);
    for (const Entry& e : taken) {
        heldInputs_.erase(heldInputs_.find(e.input));
        committingInputs_.insert(e.input);
    }
    heldBytes_ = 0;
    taken_ = std::min(taken_ + 1, kGrowthSteps);
    return taken;
}

void CommitBatch::add(std::unique_ptr<StagedJob> job, Done done)
{
    if (committerKind_ == Committer::Aside)
        job->dropHooks();
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (held_.empty())
        firstHeld_ = now;
    const FileId input{job->input().st_dev, job->input().st_ino};
    heldBytes_ += job->bytes();
    heldInputs_.insert(input);
    held_.push_back(Entry{std::move(job), std::move(done), input});
    const bool full = fullLocked(now);
    if (committerKind_ == Committer::Aside) {
        if (full)
            handAside(lock);
        tell(lock);
        return;
    }
    lock.unlock();
    if (full)
        commitIfFull();
}

bool CommitBatch::fullLocked(std::chrono::steady_clock::time_point now) const
{
    const std::size_t files =
        diskFull_.load(std::memory_order_relaxed) ? 1 : std::min(limits_.files, kFirstBatch << taken_);
    return !held_.empty() &&
           (held_.size() >= files || heldBytes_ >= limits_.bytes || now - firstHeld_ >= limits_.age);
}

// Workers that find the batch full while another commits wait for that
// commit, and those behind the first find it taken: committing the few
// outputs added meanwhile would cost a sync of the file system each. The
// outputs held stay at about two batches, whatever the number of workers.
void CommitBatch::commitIfFull()
{
    std::unique_lock syncLock(syncMutex_);
    std::vector<Entry> taken;
    {
        std::lock_guard lock(mutex_);
        if (!fullLocked(std::chrono::steady_clock::now()))
            return;
        taken = takeHeld();
    }
    commitEntries(std::move(syncLock), std::move(taken));
}

void CommitBatch::settle(const std::filesystem::path& file)
{
    struct stat st{};
    const bool found = ::stat(file.c_str(), &st) == 0;  // if not, the job itself says what is wrong
    const FileId id{st.st_dev, st.st_ino};
    std::unique_lock lock(mutex_);
    if (found && heldInputs_.count(id)) {
        lock.unlock();
        commit();
        lock.lock();
    }
    if (found) {
        committed_.wait(lock, [&] { return committingInputs_.count(id) == 0 || committer_.stopping(); });
        committer_.joinIfStopping(lock);
    }
    if (committerKind_ == Committer::Aside)
        tell(lock);
}

void CommitBatch::commit()
{
    if (committerKind_ == Committer::Aside) {
        std::unique_lock lock(mutex_);
        if (!held_.empty())
            handAside(lock);
        waitAside(lock);
        return;
    }
    std::unique_lock syncLock(syncMutex_);
    std::vector<Entry> taken;
    {
        std::lock_guard lock(mutex_);
        taken = takeHeld();
    }
    if (!taken.empty()) {
        commitEntries(std::move(syncLock), std::move(taken));
        return;
    }
    // Nothing held, but batches taken before may still be committing: the
    // caller counts on every output given before now having its name.
    syncLock.unlock();
    std::lock_guard renameLock(renameMutex_);
}

bool CommitBatch::makeRoom()
{
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        held = !held_.empty() || !aside_.empty() || committingAside_ || !committingInputs_.empty();
    }
    commit();
    std::unique_lock lock(releaseMutex_);
    held = held || !toRelease_.empty() || releasing_ > 0;
    released_.wait(lock, [this] { return (toRelease_.empty() && releasing_ == 0) || releasers_.stopping(); });
    return held;
}

namespace {

bool noSpace(const Result<std::unique_ptr<StagedJob>>& r)
{
    return !r && r.status().code() == Status::Code::System &&
           (r.status().errnum() == ENOSPC || r.status().errnum() == EMFILE);
}

}  // namespace

Result<std::unique_ptr<StagedJob>> CommitBatch::stage(const Stage& stage)
{
    auto run = [&] {
        {
            std::lock_guard lock(mutex_);
            ++staging_;
        }
        auto r = stage();
        {
            std::lock_guard lock(mutex_);
            --staging_;
        }
        committed_.notify_all();
        return r;
    };
    if (!diskFull_.load(std::memory_order_relaxed)) {
        auto r = run();
        if (!noSpace(r))
            return r;
        diskFull_.store(true, std::memory_order_relaxed);
    }
    std::lock_guard alone(retryMutex_);
    Result<std::unique_ptr<StagedJob>> r = Status::system(ENOSPC);
    for (int attempt = 0; attempt < posix::kRaceAttempts && noSpace(r); ++attempt) {
        if (!makeRoom()) {
            // Nothing was held: the room may still come from jobs staged
            // beside this one, which add their outputs or fail; with none,
            // another try would fail the same way (a disk full for this
            // file alone, or a large file, never held here).
            std::unique_lock lock(mutex_);
            if (staging_ == 0 && attempt > 0)
                break;
            committed_.wait(lock, [this] { return staging_ == 0 || !held_.empty(); });
        }
        r = run();
    }
    return r;
}

// One sync of each file system writes every output and its attributes,
// where a sync of each output would commit the journal once per file.
void CommitBatch::commitEntries(std::unique_lock<std::mutex> syncLock, std::vector<Entry> entries)
{
    std::map<dev_t, std::vector<int>> outputs;
    for (const Entry& e : entries)
        outputs[e.input.first].push_back(e.job->output());
    // A lone output is synced by itself: the whole file system may hold
    // much more, other programs' writes among it.
    std::map<dev_t, int> syncErrors;
    for (const auto& [device, fds] : outputs) {
        const int failed = fds.size() == 1 ? env_.fsync(fds[0]) : env_.syncfs(fds[0]);
        syncErrors[device] = failed == 0 ? 0 : errno;
    }
    // Each directory's files in their order, directories side by side:
    // renames in one directory wait for each other in the kernel anyway.
    std::map<std::filesystem::path, std::vector<std::size_t>> byDirectory;
    for (std::size_t i = 0; i < entries.size(); ++i)
        byDirectory[entries[i].job->file().parent_path()].push_back(i);
    std::vector<const std::vector<std::size_t>*> groups;
    for (const auto& [dir, members] : byDirectory)
        groups.push_back(&members);
    std::vector<Status> outcomes(entries.size(), Status::ok());
    std::vector<DirectorySyncs> directories(groups.size());
    auto finishGroup = [&](std::size_t g) {
        for (std::size_t i : *groups[g]) {
            const int err = syncErrors.at(entries[i].input.first);
            outcomes[i] = err == 0 ? entries[i].job->finish(directories[g]) : entries[i].job->abandon(Status::system(err));
        }
    };
    const std::size_t threads = std::min(groups.size(), kCommitters);
    {
        std::lock_guard renameLock(renameMutex_);
        syncLock.unlock();
        if (threads <= 1) {
            for (std::size_t g = 0; g < groups.size(); ++g)
                finishGroup(g);
        } else {
            parallelFor(groups.size(), static_cast<unsigned>(threads), 1, finishGroup);
        }
    }
    // No file is told it is done before its directory is on disk. Files
    // whose outputs took names of their own lose their old names only now,
    // when the new ones are on disk.
    for (DirectorySyncs& d : directories)
        d.syncAll(env_);
    DirectorySyncs renamed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!outcomes[i])
            continue;
        if (Status s = entries[i].job->dropOldName(); !s)
            outcomes[i] = s;
        if (const std::filesystem::path dir = entries[i].job->renamedIn(); !dir.empty())
            renamed.add(dir);
    }
    renamed.syncAll(env_);
    release(entries);
    std::unique_lock lock(mutex_);
    for (const Entry& e : entries)
        committingInputs_.erase(committingInputs_.find(e.input));
    if (committerKind_ == Committer::Aside) {
        // Queued as the inputs go, so that a settle() that saw its file go
        // finds the file's outcome here.
        for (std::size_t i = 0; i < entries.size(); ++i)
            toTell_.emplace_back(std::move(entries[i].done), std::move(outcomes[i]));
        lock.unlock();
        committed_.notify_all();
        return;
    }
    lock.unlock();
    committed_.notify_all();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].done(outcomes[i]);
}

// The filler waits while a full batch already waits for the committer, so
// the descriptors held stay at three batches'; it tells what comes in
// meanwhile.
void CommitBatch::handAside(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        committed_.wait(lock, [this] { return aside_.empty() || !toTell_.empty() || committer_.stopping(); });
        committer_.joinIfStopping(lock);
        if (toTell_.empty())
            break;
        tell(lock);
    }
    aside_.push_back(takeHeld());
    if (!committer_.started() && !committer_.tryStart([this] { commitAside(); })) {
        // No thread to give: the batch is committed here; its outcomes are
        // told with the next.
        std::vector<Entry> entries = std::move(aside_.back());
        aside_.pop_back();
        lock.unlock();
        commitEntries(std::unique_lock(syncMutex_), std::move(entries));
        lock.lock();
        return;
    }
    asideWork_.notify_one();
}

// Until every batch handed aside is committed and its outcomes are told.
void CommitBatch::waitAside(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        committed_.wait(lock, [this] {
            return (aside_.empty() && !committingAside_) || !toTell_.empty() || committer_.stopping();
        });
        committer_.joinIfStopping(lock);
        if (toTell_.empty())
            return;
        tell(lock);
    }
}

// On the filling thread, the mutex let go for the callbacks.
void CommitBatch::tell(std::unique_lock<std::mutex>& lock)
{
    while (!toTell_.empty()) {
        std::vector<std::pair<Done, Status>> told;
        told.swap(toTell_);
        lock.unlock();
        for (auto& [done, status] : told)
            done(status);
        told.clear();
        lock.lock();
    }
}

void CommitBatch::commitAside()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        asideWork_.wait(lock, [this] { return !aside_.empty() || committer_.stopping(); });
        if (aside_.empty())
            return;
        std::vector<Entry> entries = std::move(aside_.front());
        aside_.pop_front();
        committingAside_ = true;
        lock.unlock();
        committed_.notify_all();  // room for the filler's next batch
        commitEntries(std::unique_lock(syncMutex_), std::move(entries));
        lock.lock();
        committingAside_ = false;
        committed_.notify_all();
    }
}

// The old files' descriptors go to the releasers, at most one batch's worth
// waiting, so the descriptors held stay bounded.
void CommitBatch::release(std::vector<Entry>& entries)
{
    std::vector<posix::UniqueFd> inputs;
    for (Entry& e : entries) {
        inputs.push_back(e.job->takeInput());
        e.job.reset();
    }
    if (inputs.size() < kReleaseAlone)
        return;
    std::unique_lock lock(releaseMutex_);
    released_.wait(lock, [&] { return toRelease_.empty() || releasers_.stopping(); });
    if (releasers_.stopping()) {
        lock.unlock();
        releasers_.join();
        return;  // none threw: the inputs close here
    }
    if (!releasers_.started() && !releasers_.tryStart([this] { releaseLoop(); }, kReleasers))
        return;  // no thread to give: the inputs close here
    toRelease_ = std::move(inputs);
    lock.unlock();
    releaseWork_.notify_all();
}

void CommitBatch::releaseLoop()
{
    std::unique_lock lock(releaseMutex_);
    for (;;) {
        releaseWork_.wait(lock, [this] { return !toRelease_.empty() || releasers_.stopping(); });
        if (toRelease_.empty())
            return;
        posix::UniqueFd fd = std::move(toRelease_.back());
        toRelease_.pop_back();
        ++releasing_;
        if (toRelease_.empty())
            released_.notify_all();
        lock.unlock();
        fd.reset();
        lock.lock();
        if (--releasing_ == 0 && toRelease_.empty())
            released_.notify_all();
    }
}

}  // namespace talvorin::jobs
