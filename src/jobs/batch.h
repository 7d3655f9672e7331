#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/env.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "common/workers.h"
#include "jobs/filejob.h"

namespace talvorin::jobs {

// Many small files' outputs made durable together. Each output is written
// and sealed as an anonymous file (stageFileJob) and held here; a commit
// syncs each file system they are on once, then finishes the jobs one by
// one (temp name, checks, rename), then syncs each directory once. Until
// its rename a file holds its old content, and its output no name: a crash
// at any point leaves every file old or new.
//
// Commits overlap in their two waits: one batch's sync runs while the one
// before it renames, and a batch's directory syncs while the next renames.
// The renames themselves run one batch at a time, in the batches' order.
//
// A batch holds at most `files` outputs (each an open descriptor), `bytes`
// of them (dirty in the page cache until the sync) and outputs no older
// than `age`, so that messages and progress keep coming. Safe to share
// between threads: the thread whose file fills it commits it, unless the
// batch commits aside.
class CommitBatch {
public:
    struct Limits {
        std::size_t files;
        std::uint64_t bytes;
        std::chrono::steady_clock::duration age;
    };
    // A sixteenth of the soft descriptor limit, at most 512 files: each
    // holds two, and a batch renaming, one syncing (or, committed aside,
    // waiting), one filling and the old files of the last waiting to be
    // closed stay under half the limit. 32 MiB; half a second. Under a low
    // limit, fewer: what `workers` filling it hold comes first.
    static Limits defaultLimits(unsigned workers = 1);

    // How many of `wanted` workers the soft descriptor limit (ulimit -n)
    // leaves room for, each holding kDescriptorsPerWorker, beside a batch
    // of one file and kDescriptorsReserved for the rest of the program.
    // At least one.
    static unsigned workersWithin(unsigned wanted);
    // A job's input and output, and a copied backup's two.
    static constexpr int kDescriptorsPerWorker = 4;
    // Standard streams, a terminal, the password's file, the directories
    // synced and those a walk holds open, the batch of one file.
    static constexpr int kDescriptorsReserved = 20;

    // Who commits a full batch. Caller: the thread whose file filled it,
    // which goes on once it is committed; many threads filling one batch
    // keep the disk busy that way. Aside: a thread of the batch's own, while
    // the one thread that fills the batch goes on with the next files; it
    // waits only when a full batch already waits for the one committing.
    // Each outcome is then told on the filling thread, in the order the
    // batches were committed, at its next add(), settle() or commit(): its
    // callbacks may touch what that thread alone may touch (a window).
    enum class Committer { Caller, Aside };

    explicit CommitBatch(Env& env, Limits limits = defaultLimits(), Committer committer = Committer::Caller);
    CommitBatch(Env& env, Committer committer) : CommitBatch(env, defaultLimits(), committer) {}
    // Commits what is left, tells what is left to tell, and waits for the
    // old files to be let go.
    ~CommitBatch();
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;

    // Told a job's outcome once its batch has committed it (or failed to).
    using Done = std::function<void(const Status&)>;

    // Holds `job` until the batch commits, then tells `done`. Once a limit
    // is reached commits, on the caller's thread, or hands the batch aside.
    void add(std::unique_ptr<StagedJob> job, Done done);

    // Called before a file is read: a file whose output is still held here
    // (the same file named again, through a link or another spelling) would
    // be read as it was before. Commits it first, or waits while another
    // thread commits it.
    void settle(const std::filesystem::path& file);

    // Commits every output held; returns once every output given before
    // has its file's name and, committed aside, every outcome is told.
    void commit();

    // Commits, then waits until the old files of the jobs committed are
    // closed, so that the room they held on the disk is free again. False
    // when nothing was held.
    bool makeRoom();

    // Runs `stage` (a job up to its output's sync: stageFileJob) for a job
    // whose output is to be added here. A batch needs room for all its
    // outputs, and keeps them and their old files open until it commits: on
    // a disk found full (ENOSPC), or with no descriptor free (EMFILE), each
    // output is committed as soon as it is added from then on, and the jobs
    // are staged one at a time, each run again (a few times at most) once
    // the room held is free, as jobs of their own would run. Returns the
    // last result, for the caller to add.
    using Stage = std::function<Result<std::unique_ptr<StagedJob>>()>;
    Result<std::unique_ptr<StagedJob>> stage(const Stage& stage);

    // For the jobs staged here (stageFileJob): the directories that have
    // room for the temp name the outputs take at the commit.
    TempNameRooms& nameRooms() { return nameRooms_; }

private:
    using FileId = std::pair<dev_t, ino_t>;
    struct Entry {
        std::unique_ptr<StagedJob> job;
        Done done;
        FileId input;
    };

    // Takes what is held for this thread to commit; the mutex is held.
    std::vector<Entry> takeHeld();
    // Whether a limit is reached; the mutex is held.
    bool fullLocked(std::chrono::steady_clock::time_point now) const;
    void commitIfFull();
    // Called with syncMutex_ held, which it lets go.
    void commitEntries(std::unique_lock<std::mutex> syncLock, std::vector<Entry> entries);
    // Committing aside: the filler's side, each called with mutex_ held in
    // `lock`, and the committer's loop.
    void handAside(std::unique_lock<std::mutex>& lock);
    void waitAside(std::unique_lock<std::mutex>& lock);
    void tell(std::unique_lock<std::mutex>& lock);
    void commitAside();
    void release(std::vector<Entry>& entries);
    void releaseLoop();

    Env& env_;
    const Limits limits_;
    // One batch syncs at a time, and one renames: two renaming would take
    // turns at each directory's temp name. A batch takes renameMutex_
    // before it lets syncMutex_ go, so batches rename in the order they
    // synced. Both are taken before mutex_, never while holding it.
    std::mutex syncMutex_;
    std::mutex renameMutex_;
    std::mutex mutex_;
    std::condition_variable committed_;
    std::vector<Entry> held_;
    std::uint64_t heldBytes_ = 0;
    std::chrono::steady_clock::time_point firstHeld_{};
    std::size_t taken_ = 0;  // batches taken, up to the growth's last step
    std::atomic<bool> diskFull_{false};  // each output committed as it comes
    std::mutex retryMutex_;              // one retry at a time
    std::size_t staging_ = 0;            // stage() calls running their job
    std::multiset<FileId> heldInputs_;        // held here, not yet committed
    std::multiset<FileId> committingInputs_;  // being committed by some thread
    TempNameRooms nameRooms_;

    // Committed aside: the batches waiting for the committer, in order (at
    // most one while the filler goes on), whether it commits one now, and
    // the outcomes the filling thread has yet to tell.
    const Committer committerKind_;
    std::deque<std::vector<Entry>> aside_;
    bool committingAside_ = false;
    std::vector<std::pair<Done, Status>> toTell_;
    std::condition_variable asideWork_;

    // The old files of committed jobs, closed by threads of their own.
    std::mutex releaseMutex_;
    std::condition_variable releaseWork_;
    std::condition_variable released_;
    std::vector<posix::UniqueFd> toRelease_;
    std::size_t releasing_ = 0;  // taken from toRelease_, not yet closed

    // Last, as they use everything above. A committer that threw is
    // rethrown on the filling thread at its next wait.
    Workers committer_;
    Workers releasers_;
};

}  // namespace talvorin::jobs
