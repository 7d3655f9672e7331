#include "jobs/filejob.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/samename.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;
using posix::UniqueFd;

bool WrittenBackups::holds(const fs::path& name) const
{
    std::lock_guard lock(mutex_);
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0 &&
        std::find(files_.begin(), files_.end(), std::make_pair(st.st_dev, st.st_ino)) != files_.end())
        return true;
    return std::any_of(names_.begin(), names_.end(), [&](const fs::path& n) { return mayNameSameFile(n, name); });
}

void WrittenBackups::add(const fs::path& name)
{
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0)
        files_.emplace_back(st.st_dev, st.st_ino);
}

namespace {

// Read and written as whole blocks, so the block cutting of the cipher lines
// up with the buffer and the yield hook runs once per block.

// How long a finished job waits for another one to move its output out of
// "SEtemp.bfr": that takes a rename, so a longer hold means a job that
// holds the name for its whole run.
constexpr auto kTempWait = std::chrono::seconds(10);
// The name is held only for a rename or two, so the first looks come
// soon; the pause grows to the longest.
constexpr auto kTempPollFirst = std::chrono::microseconds(50);
constexpr auto kTempPoll = std::chrono::milliseconds(20);

constexpr std::size_t kBlocksPerChunk = 32;
constexpr std::size_t kChunkSize = kBlocksPerChunk * cipher::kBlockSize;
// The output's pages are handed to the disk every this many bytes, so the
// final fsync waits only for the tail instead of the whole file.
constexpr std::uint64_t kWritebackStep = 16u << 20;

// A file of at least this many chunks is written by a thread of its own
// while the job reads and transforms the next chunk; a smaller one would
// not pay for the thread.
constexpr std::uint64_t kOverlapFrom = 4 * kChunkSize;

// Writes the output chunk by chunk, handing its pages to the disk as it
// goes; for a long file on a thread of its own, one chunk behind the caller.
class ChunkWriter {
public:
    ChunkWriter(Env& env, int fd, bool ownThread) : env_(env), fd_(fd)
    {
        if (ownThread)
            thread_ = std::thread([this] { loop(); });
    }
    ~ChunkWriter()
    {
        if (thread_.joinable()) {
            {
                std::unique_lock lock(mutex_);
                idle_.wait(lock, [this] { return pendingLen_ == kNone; });
                ending_ = true;
            }
            work_.notify_one();
            thread_.join();
        }
    }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Writes `len` bytes of `buffer`. On its own thread it takes the buffer
    // and gives back one as large that is free again. False with errno set
    // when this or an earlier write failed.
    bool submit(std::vector<std::uint8_t>& buffer, std::size_t len)
    {
        if (!thread_.joinable())
            return write(buffer.data(), len);
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pendingLen_ == kNone; });
        if (err_ != 0) {
            errno = err_;
            return false;
        }
        spare_.resize(buffer.size());
        buffer.swap(spare_);
        pendingLen_ = len;
        lock.unlock();
        work_.notify_one();
        return true;
    }

    // Waits for the last chunk. False with errno set when a write failed.
    bool finish()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pendingLen_ == kNone; });
        errno = err_;
        return err_ == 0;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool write(const std::uint8_t* data, std::size_t len)
    {
        if (!posix::writeFull(env_, fd_, data, len)) {
            err_ = errno;
            return false;
        }
        written_ += len;
        // Only a head start: the fsync in sealTemp is what makes it durable.
        if (written_ - handedOver_ >= kWritebackStep) {
            (void)::sync_file_range(fd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                                    SYNC_FILE_RANGE_WRITE);
            handedOver_ = written_;
        }
        return true;
    }

    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return pendingLen_ != kNone || ending_; });
            if (pendingLen_ == kNone)
                return;
            const std::size_t len = pendingLen_;
            lock.unlock();
            if (err_ == 0)
                (void)write(spare_.data(), len);  // a failure waits in err_ for the caller
            lock.lock();
            pendingLen_ = kNone;
            idle_.notify_all();
        }
    }

    Env& env_;
    const int fd_;
    std::uint64_t written_ = 0;
    std::uint64_t handedOver_ = 0;  // bytes whose writeback has started
    int err_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::vector<std::uint8_t> spare_;  // on the thread: the chunk being written
    std::size_t pendingLen_ = kNone;
    bool ending_ = false;
};

// Reads the input chunk by chunk; for a long file on a thread of its own,
// one chunk ahead of the caller.
class ChunkReader {
public:
    ChunkReader(int fd, std::uint64_t total, bool ownThread) : fd_(fd), left_(total)
    {
        if (ownThread) {
            ahead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(total, kChunkSize)));
            thread_ = std::thread([this] { loop(); });
        }
    }
    ~ChunkReader()
    {
        if (thread_.joinable()) {
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !reading_; });
                ending_ = true;
            }
            work_.notify_one();
            thread_.join();
        }
    }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next `want` bytes into `buffer` (at least `want` long; on its own
    // thread it takes the buffer and gives back one with the bytes in).
    // Returns the bytes read, fewer at the file's end, or -1 with errno set.
    ssize_t next(std::vector<std::uint8_t>& buffer, std::size_t want)
    {
        if (!thread_.joinable())
            return posix::readFull(fd_, buffer.data(), want);
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !reading_; });
        const ssize_t got = got_;
        const int err = err_;
        // The caller's buffer may be longer (room for the trailer); it stays so.
        ahead_.resize(std::max(ahead_.size(), buffer.size()));
        buffer.swap(ahead_);
        if (got == static_cast<ssize_t>(want) && left_ > 0) {
            reading_ = true;
            lock.unlock();
            work_.notify_one();
        }
        errno = err;
        return got;
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return reading_ || ending_; });
            if (!reading_)
                return;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunkSize));
            lock.unlock();
            const ssize_t got = posix::readFull(fd_, ahead_.data(), want);
            const int err = errno;
            lock.lock();
            got_ = got;
            err_ = err;
            left_ -= got > 0 ? static_cast<std::uint64_t>(got) : 0;
            if (got != static_cast<ssize_t>(want))
                left_ = 0;
            reading_ = false;
            ready_.notify_all();
        }
    }

    const int fd_;
    std::uint64_t left_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable ready_;
    std::vector<std::uint8_t> ahead_;  // the chunk read ahead
    ssize_t got_ = 0;
    int err_ = 0;
    bool reading_ = true;  // the first chunk is read at once
    bool ending_ = false;
};

bool equalsIgnoringCase(const std::string& a, std::string_view b)
{
    return a.size() == b.size() && toUpperAscii(a) == toUpperAscii(std::string(b));
}

bool sameFileAt(const fs::path& p, int fd)
{
    struct stat a{}, b{};
    return ::lstat(p.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && posix::sameFile(a, b);
}

// The writes the user of a file is allowed; root passes access(2) for any
// file, but a file without any write bit counts as read-only for root too.
int writeRefusal(const fs::path& file, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    if ((st.st_mode & 0222) == 0)
        return EACCES;
    return 0;
}

// Whether the entry found under `temp` (as `found`) is another spelling of
// the name on a disk that ignores case. Another job's temp that moves away
// in between is not listed either; it is no longer found under the name.
bool foreignTempName(const fs::path& temp, const struct stat& found);

// Whether the entry found under `temp` (as `found`) is listed under exactly
// that name. Where another spelling does not find the same file the disk
// tells case apart, so the name found is the name asked for; only a disk
// that ignores case needs the directory's listing, long in a full folder.
bool listedExactly(const fs::path& temp, const struct stat& found)
{
    struct stat other{};
    const fs::path variant = temp.parent_path() / "setemp.BFR";
    if (::lstat(variant.c_str(), &other) != 0 || !posix::sameFile(other, found))
        return true;
    return systemNames().listsExactly(temp.parent_path(), kTempName);
}

bool foreignTempName(const fs::path& temp, const struct stat& found)
{
    if (listedExactly(temp, found))
        return false;
    struct stat again{};
    return ::lstat(temp.c_str(), &again) == 0 && posix::sameFile(found, again);
}

// The state of the name "SEtemp.bfr" in a directory.
enum class TempName { Free, Held, Directory, Foreign, Failed };

// One run of a FileJob. Each step either succeeds or returns the error the
// user sees, having undone what it started; the input is never changed
// until the final rename.
class Job {
public:
    explicit Job(const FileJob& job) : job_(job), env_(job.env.get()), shown_(job.file.string()) {}

    Status run();

private:
    const cipher::KeyTable& table() const { return job_.prepared ? job_.prepared->table() : job_.table; }
    Status fail(std::string description) const { return Status::error(shown_ + ": " + std::move(description)); }
    Status failErrno(int err) const { return fail(systemErrorText(err)); }
    // The output goes: the input was never touched.
    Status failRemovingTemp(int err)
    {
        removeOwnTemp();
        return failErrno(err);
    }
    Status failRemovingTemp(Status s)
    {
        removeOwnTemp();
        return s;
    }

    Status refuseTempName() const;
    Status resolveTarget();
    Status openInput(posix::InputFile& in);
    Status checkNames(const struct stat& input);
    Status createTemp();
    Status writeOutput(int in);
    Status checkUnchanged(int in, const struct stat& opened);
    Status sealTemp(int in, const struct stat& input);
    Status copyAttributes(int from, int to);
    Status nameTemp();
    Status keepBackup();
    Status copyToBackup(const fs::path& to);
    Status replaceInput();
    void syncDirectories();

    TempName clearStaleTemp(int& err);
    bool tempHeld() const;
    Status tempNameRefusal(TempName state, int err) const;
    void removeOwnTemp();
    fs::path uniqueNameBeside(const fs::path& name) const;

    const FileJob& job_;
    Env& env_;
    std::string shown_;  // the path as the user gave it, for messages
    fs::path file_;      // the regular file actually rewritten
    fs::path temp_;
    std::optional<fs::path> backup_;
    std::uint64_t payload_ = 0;  // bytes to transform: the file less any trailer
    std::uint64_t size_ = 0;     // the input's size
    bool inputMoved_ = false;    // the backup was made by renaming the input away
    UniqueFd out_;               // the output, locked for the job's life
    bool tempNamed_ = false;     // out_ is the file under temp_
};

Status Job::run()
{
    if (Status s = refuseTempName(); !s)
        return s;
    if (Status s = resolveTarget(); !s)
        return s;
    posix::InputFile in;
    if (Status s = openInput(in); !s)
        return s;
    if (Status s = checkNames(in.info); !s)
        return s;
    if (Status s = createTemp(); !s)
        return s;
    if (Status s = writeOutput(in.fd.get()); !s)
        return failRemovingTemp(s);
    if (Status s = checkUnchanged(in.fd.get(), in.info); !s)
        return failRemovingTemp(s);
    if (Status s = sealTemp(in.fd.get(), in.info); !s)
        return failRemovingTemp(s);
    in.fd.reset();
    if (Status s = nameTemp(); !s)
        return failRemovingTemp(s);
    if (backup_) {
        if (Status s = keepBackup(); !s)
            return failRemovingTemp(s);
    }
    if (Status s = replaceInput(); !s)
        return s;
    syncDirectories();
    return Status::ok();
}

Status Job::refuseTempName() const
{
    const std::string name = job_.file.filename().string();
    if (name == kTempName ||
        (equalsIgnoringCase(name, kTempName) && mayNameSameFile(job_.file, job_.file.parent_path() / kTempName)))
        return fail(std::string("THIS IS THE NAME OF THE TEMPORARY FILE ") + kTempName +
                    ". THE FILE IS NOT PROCESSED.");
    return Status::ok();
}

// Through a symbolic link the job rewrites the file it points to, and the
// link keeps pointing at it; renaming over the link itself would leave the
// old content behind under the target's name.
Status Job::resolveTarget()
{
    auto target = posix::resolveLinkTarget(job_.file);
    if (!target)
        return fail(target.message());
    file_ = std::move(target).value();
    temp_ = file_.parent_path() / kTempName;
    return Status::ok();
}

Status Job::openInput(posix::InputFile& in)
{
    auto opened = posix::openRegularInput(file_);
    if (!opened)
        return fail(opened.message());
    in = std::move(opened).value();
    // A read-only file is left as it is, although its directory would let
    // the job replace it.
    if (const int e = writeRefusal(file_, in.info); e != 0)
        return failErrno(e);
    payload_ = static_cast<std::uint64_t>(in.info.st_size);
    size_ = payload_;
    if (job_.direction == cipher::Direction::Decrypt) {
        if (payload_ < cipher::kTrailerSize)
            return fail(std::string(cipher::kTooShortRefusal));
        payload_ -= cipher::kTrailerSize;
    }
    return Status::ok();
}

// Refusals that must come before anything is changed on disk.
Status Job::checkNames(const struct stat& input)
{
    if (job_.direction == cipher::Direction::Encrypt && table().changesNothing())
        return fail(cipher::kPasswordChangesNothing);

    struct stat tst{};
    if (::lstat(temp_.c_str(), &tst) == 0) {
        // On a file system that ignores case another spelling of the temp
        // name can be the file itself, or another file of the user's.
        if (posix::sameFile(tst, input))
            return fail(std::string("THIS FILE IS ALSO NAMED AS THE TEMPORARY FILE ") + kTempName +
                        ". THE FILE IS NOT PROCESSED.");
        if (S_ISDIR(tst.st_mode))
            return tempNameRefusal(TempName::Directory, 0);
        if (foreignTempName(temp_, tst))
            return tempNameRefusal(TempName::Foreign, 0);
    }

    if (job_.backup) {
        backup_ = job_.backup->empty() ? fs::path(defaultBackupName(job_.file.string())) : *job_.backup;
        const auto& b = *backup_;
        // Replacing the old backup would destroy the file itself, or the output.
        struct stat bst{};
        if (mayNameSameFile(file_, b) || (::stat(b.c_str(), &bst) == 0 && posix::sameFile(bst, input)))
            return fail("THE BACKUP NAME " + b.string() + " NAMES THE FILE ITSELF. THE FILE IS NOT PROCESSED.");
        if (equalsIgnoringCase(b.filename().string(), kTempName))
            return fail("THE BACKUP NAME " + b.string() +
                        " IS THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
        if (job_.written && job_.written->holds(b))
            return fail("THE BACKUP NAME " + b.string() +
                        " WAS GIVEN TO THE BACKUP OF ANOTHER FILE IN THIS COMMAND. THE FILE IS NOT PROCESSED.");
        // A backup name in a missing directory fails now, not after the work.
        const fs::path dir = b.parent_path().empty() ? fs::path(".") : b.parent_path();
        struct stat dst{};
        if (::stat(dir.c_str(), &dst) != 0)
            return fail("THE BACKUP NAME " + b.string() + ": " + systemErrorText(errno));
        if (!S_ISDIR(dst.st_mode))
            return fail("THE BACKUP NAME " + b.string() + ": " + systemErrorText(ENOTDIR));
        if (::lstat(b.c_str(), &bst) == 0 && !S_ISREG(bst.st_mode) && !S_ISLNK(bst.st_mode))
            return fail("THE BACKUP NAME " + b.string() + ": " + std::string(posix::kNotRegularFile));
    }

    // Every other name of the file would go on showing the plain text.
    if (job_.direction == cipher::Direction::Encrypt && input.st_nlink > 1)
        return fail("THIS FILE HAS " + std::to_string(input.st_nlink) +
                    " NAMES (HARD LINKS), AND THE OTHER NAMES WOULD STILL SHOW THE PLAIN TEXT. THE FILE IS NOT "
                    "ENCRYPTED.");
    return Status::ok();
}

Status Job::tempNameRefusal(TempName state, int err) const
{
    switch (state) {
    case TempName::Held:
        return fail("ANOTHER JOB IS WRITING ITS TEMPORARY FILE " + temp_.string() +
                    " IN THIS FOLDER. THE FILE IS NOT PROCESSED; TRY AGAIN WHEN THAT JOB HAS ENDED.");
    case TempName::Directory:
        return fail("A FOLDER NAMED " + temp_.string() +
                    " TAKES THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
    case TempName::Foreign:
        return fail("ANOTHER FILE ANSWERS TO THE NAME OF THE TEMPORARY FILE " + temp_.string() +
                    " ON THIS DISK. THE FILE IS NOT PROCESSED.");
    case TempName::Failed:
        return failErrno(err);
    case TempName::Free:
        break;
    }
    return Status::ok();
}

// Makes the name "SEtemp.bfr" free when nothing holds it. Every job holds
// its temp file locked, so a file nobody holds was left by a job that
// ended; a planted symlink or other odd entry goes too (unlink removes the
// link itself). The file unlinked is the one just found unheld: a job
// removes a temp only while holding its lock, so none can swap it between.
TempName Job::clearStaleTemp(int& err)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st{};
        if (::lstat(temp_.c_str(), &st) != 0) {
            err = errno;
            return errno == ENOENT ? TempName::Free : TempName::Failed;
        }
        if (S_ISDIR(st.st_mode))
            return TempName::Directory;
        if (!listedExactly(temp_, st)) {
            if (foreignTempName(temp_, st))
                return TempName::Foreign;
            continue;
        }
        UniqueFd held;
        if (S_ISREG(st.st_mode)) {
            held = UniqueFd(::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!held.valid()) {
                if (errno == ENOENT)
                    continue;
                err = errno;
                return TempName::Failed;
            }
            if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
                return errno == EWOULDBLOCK ? TempName::Held : (err = errno, TempName::Failed);
            if (!sameFileAt(temp_, held.get()))
                continue;
        }
        if (env_.unlink(temp_.c_str()) != 0 && errno != ENOENT) {
            err = errno;
            return TempName::Failed;
        }
    }
    err = EBUSY;
    return TempName::Held;
}

// The anonymous temp where the file system has them; else the named one,
// made and locked, and checked to be the file made (another job may have
// found it unlocked in between and removed it).
Status Job::createTemp()
{
    const fs::path dir = temp_.parent_path().empty() ? fs::path(".") : temp_.parent_path();
    out_ = UniqueFd(env_.open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
    if (out_.valid()) {
        (void)::flock(out_.get(), LOCK_EX);
        return Status::ok();
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return failErrno(errno);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int err = 0;
        if (const TempName state = clearStaleTemp(err); state != TempName::Free)
            return tempNameRefusal(state, err);
        out_ = UniqueFd(env_.open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out_.valid()) {
            if (errno == EEXIST)
                continue;
            return failErrno(errno);
        }
        if (::flock(out_.get(), LOCK_EX | LOCK_NB) == 0 && sameFileAt(temp_, out_.get())) {
            tempNamed_ = true;
            return Status::ok();
        }
        out_.reset();
    }
    return tempNameRefusal(TempName::Held, 0);
}

void Job::removeOwnTemp()
{
    if (tempNamed_ && out_.valid() && sameFileAt(temp_, out_.get()))
        (void)env_.unlink(temp_.c_str());
    tempNamed_ = false;
    out_.reset();
}

Status Job::writeOutput(int in)
{
    const int out = out_.get();
    cipher::KeyStream stream = job_.prepared ? cipher::KeyStream(job_.prepared) : cipher::KeyStream(job_.table);
    // The trailer goes out with the last chunk, in the same write.
    const std::string_view trailer =
        job_.direction == cipher::Direction::Encrypt ? cipher::trailerFor(stream.table().mode) : std::string_view();
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(payload_, kChunkSize)) + trailer.size());
    if (job_.progress)
        job_.progress(0, size_);
    std::uint64_t done = 0;
    ChunkWriter writer(env_, out, payload_ >= kOverlapFrom);
    ChunkReader reader(in, payload_, payload_ >= kOverlapFrom);
    do {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(payload_ - done, kChunkSize));
        const ssize_t got = reader.next(buffer, want);
        if (got < 0)
            return failErrno(errno);
        if (static_cast<std::size_t>(got) != want)
            return fail("THE FILE BECAME SHORTER WHILE IT WAS READ.");
        for (std::size_t off = 0; off < want; off += cipher::kBlockSize) {
            const std::size_t len = std::min(cipher::kBlockSize, want - off);
            stream.transformBlocks(std::span<std::uint8_t>(buffer.data() + off, len), job_.direction);
            if (job_.yield)
                job_.yield();
        }
        done += want;
        std::size_t outLen = want;
        if (done == payload_ && !trailer.empty()) {
            std::memcpy(buffer.data() + want, trailer.data(), trailer.size());
            outLen += trailer.size();
        }
        if (!writer.submit(buffer, outLen))
            return failErrno(errno);
        if (job_.progress && done < payload_)
            job_.progress(done, size_);
    } while (done < payload_);
    if (!writer.finish())
        return failErrno(errno);
    if (job_.progress)
        job_.progress(size_, size_);
    return Status::ok();
}

// Another program writing to the file meanwhile (a log appending a line)
// would lose its write to the replacement.
Status Job::checkUnchanged(int in, const struct stat& opened)
{
    struct stat now{};
    if (::fstat(in, &now) != 0)
        return failErrno(errno);
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    if (now.st_size != opened.st_size || !same(now.st_mtim, opened.st_mtim) || !same(now.st_ctim, opened.st_ctim))
        return fail("THE FILE WAS CHANGED BY ANOTHER PROGRAM WHILE IT WAS PROCESSED. IT IS LEFT AS IT IS NOW.");
    return Status::ok();
}

// The output takes over the input's owner, access control list, extended
// attributes and permission bits before it takes its name, so a private
// file stays private. Another user's owner can only be kept with privilege
// (EPERM, or a file system without owners: the output is the caller's, as
// any new file would be); the bits come last, as a change of owner clears
// set-id bits. Then it reaches the disk before any name points at it.
// A file of the caller's own, as most are, needs no chown, and its bits
// often already match once the ACL is copied: each change skipped is a
// journalled inode update saved.
Status Job::sealTemp(int in, const struct stat& input)
{
    const int out = out_.get();
    struct stat now{};
    const bool sameOwner = ::fstat(out, &now) == 0 && now.st_uid == input.st_uid && now.st_gid == input.st_gid;
    if (!sameOwner && env_.fchown(out, input.st_uid, input.st_gid) != 0 && errno != EPERM && errno != ENOSYS &&
        errno != EOPNOTSUPP)
        return failErrno(errno);
    if (Status s = copyAttributes(in, out); !s)
        return s;
    // Looked at after the ACL copy, which sets the group bits from its mask.
    const mode_t mode = input.st_mode & 07777;
    const bool sameMode = ::fstat(out, &now) == 0 && (now.st_mode & 07777) == mode;
    if ((!sameMode && ::fchmod(out, mode) != 0) || env_.fsync(out) != 0)
        return failErrno(errno);
    return Status::ok();
}

// One attribute that cannot be kept fails the file: without its ACL entries
// the output could be readable by more users than the input.
Status Job::copyAttributes(int from, int to)
{
    const auto failure = posix::copyExtendedAttributes(env_, from, to);
    if (!failure)
        return Status::ok();
    if (failure->name.empty())
        return failErrno(failure->err);
    return fail("THE FILE'S EXTENDED ATTRIBUTE " + failure->name + " CANNOT BE KEPT (" +
                systemErrorText(failure->err) + "), SO THE OUTPUT COULD BE OPEN TO MORE USERS. THE FILE IS "
                "NOT PROCESSED.");
}

// The anonymous output takes the temp name only now that it is complete.
// A job that holds the name is about to rename its output away: wait for it.
Status Job::nameTemp()
{
    if (tempNamed_)
        return Status::ok();
    const auto deadline = std::chrono::steady_clock::now() + kTempWait;
    std::chrono::steady_clock::duration pause = kTempPollFirst;
    for (;;) {
        if (env_.linkFd(out_.get(), temp_.c_str()) == 0) {
            tempNamed_ = true;
            return Status::ok();
        }
        if (errno != EEXIST)
            return failErrno(errno);
        // Another job's output on its way out: a look at its lock is enough,
        // without the listing of the directory that clearStaleTemp may take.
        if (!tempHeld() || std::chrono::steady_clock::now() > deadline) {
            int err = 0;
            const TempName state = clearStaleTemp(err);
            if (state != TempName::Free && state != TempName::Held)
                return tempNameRefusal(state, err);
            if (std::chrono::steady_clock::now() > deadline)
                return tempNameRefusal(TempName::Held, 0);
            if (state == TempName::Free)
                continue;
        }
        if (job_.yield)
            job_.yield();
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kTempPoll);
    }
}

// Whether "SEtemp.bfr" is a regular file that a job holds locked.
bool Job::tempHeld() const
{
    UniqueFd probe(::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!probe.valid())
        return false;
    struct stat st{};
    if (::fstat(probe.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

fs::path Job::uniqueNameBeside(const fs::path& name) const
{
    static thread_local std::mt19937 gen(std::random_device{}());
    // Visible and recognisable, should the program end before the rename.
    return name.parent_path() / ("SEtemp-" + std::to_string(::getpid()) + "-" + std::to_string(gen() % 1000000) + ".bfr");
}

// Keeps the input under the backup name. A hard link leaves the input in
// place until the output replaces it; an old backup is replaced by a rename
// of a new link over it, so one of the two always exists. Where links are
// not possible the input is renamed away instead (which replaces an old
// backup at once), and on another file system it is copied.
Status Job::keepBackup()
{
    const fs::path& b = *backup_;
    int e = env_.link(file_.c_str(), b.c_str()) == 0 ? 0 : errno;
    if (e == EEXIST) {
        fs::path fresh;
        for (int attempt = 0; attempt < 8 && e == EEXIST; ++attempt) {
            fresh = uniqueNameBeside(b);
            e = env_.link(file_.c_str(), fresh.c_str()) == 0 ? 0 : errno;
        }
        if (e == 0 && env_.rename(fresh.c_str(), b.c_str()) != 0) {
            e = errno;
            (void)env_.unlink(fresh.c_str());
            return failErrno(e);
        }
    }
    Status s = Status::ok();
    if (e != 0) {
        if (env_.rename(file_.c_str(), b.c_str()) == 0)
            inputMoved_ = true;
        else if (errno == EXDEV)
            s = copyToBackup(b);  // a backup on another file system (a memory stick, say)
        else
            return failErrno(errno);
    }
    if (s && job_.written)
        job_.written->add(b);
    return s;
}

// The copy is written under a name of its own and renamed over the old
// backup only when complete.
Status Job::copyToBackup(const fs::path& to)
{
    auto in = posix::openRegularInput(file_);
    if (!in)
        return fail(in.message());
    auto created = posix::createUnique(env_, [&] { return uniqueNameBeside(to); }, 0600, 8);
    if (!created)
        return fail(created.message());
    posix::CreatedFile made = std::move(created).value();
    UniqueFd& out = made.fd;
    const fs::path& fresh = made.path;
    auto failCopy = [&](Status s) {
        out.reset();
        (void)env_.unlink(fresh.c_str());
        return s;
    };
    std::vector<std::uint8_t> buffer(kChunkSize);
    for (;;) {
        const ssize_t got = posix::readFull(in.value().fd.get(), buffer.data(), buffer.size());
        if (got < 0)
            return failCopy(failErrno(errno));
        if (got == 0)
            break;
        if (!posix::writeFull(env_, out.get(), buffer.data(), static_cast<std::size_t>(got)))
            return failCopy(failErrno(errno));
        if (job_.yield)
            job_.yield();
    }
    if (Status s = copyAttributes(in.value().fd.get(), out.get()); !s)
        return failCopy(s);
    if (::fchmod(out.get(), in.value().info.st_mode & 07777) != 0 || env_.fsync(out.get()) != 0)
        return failCopy(failErrno(errno));
    if (const int e = out.close(); e != 0)
        return failCopy(failErrno(e));
    if (env_.rename(fresh.c_str(), to.c_str()) != 0) {
        const int e = errno;
        (void)env_.unlink(fresh.c_str());
        return failErrno(e);
    }
    return Status::ok();
}

// The one step that changes what the file's name holds, and only with the
// job's own output: the temp name is checked to be that file still. When
// the rename fails the input is intact, or back under its name, and the
// output goes.
Status Job::replaceInput()
{
    if (!sameFileAt(temp_, out_.get())) {
        tempNamed_ = false;
        out_.reset();
        std::string text = "ANOTHER PROGRAM REPLACED THE TEMPORARY FILE " + temp_.string() + ". THE FILE IS NOT PROCESSED";
        if (inputMoved_ && env_.renameNoReplace(backup_->c_str(), file_.c_str()) != 0)
            text += ". THE INPUT IS KEPT AS " + backup_->string();
        return fail(text + ".");
    }
    if (env_.rename(temp_.c_str(), file_.c_str()) == 0) {
        tempNamed_ = false;
        out_.reset();
        return Status::ok();
    }
    std::string text = systemErrorText(errno);
    removeOwnTemp();
    if (inputMoved_ && env_.renameNoReplace(backup_->c_str(), file_.c_str()) != 0)
        text += ". THE INPUT IS KEPT AS " + backup_->string() + ".";
    return fail(std::move(text));
}

void Job::syncDirectories()
{
    DirectorySyncs own;
    DirectorySyncs& syncs = job_.syncs ? *job_.syncs : own;
    syncs.add(file_.parent_path());
    if (backup_)
        syncs.add(backup_->parent_path());
    if (!job_.syncs)
        own.syncAll(env_);
}

}  // namespace

void DirectorySyncs::add(const fs::path& dir)
{
    dirs_.insert(dir);
}

void DirectorySyncs::syncAll(Env& env)
{
    for (const fs::path& dir : dirs_)
        posix::syncDirectory(env, dir);
    dirs_.clear();
}

Status runFileJob(const FileJob& job)
{
    return Job(job).run();
}

}  // namespace talvorin::jobs
