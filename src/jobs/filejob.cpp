#include "jobs/filejob.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;
using posix::UniqueFd;

namespace {

// Read and written as whole blocks, so the block cutting of the cipher lines
// up with the buffer and the yield hook runs once per block.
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

// One run of a FileJob. Each step either succeeds or returns the error the
// user sees, having undone what it started; the input is never changed
// until the final rename.
class Job {
public:
    explicit Job(const FileJob& job) : job_(job), env_(job.env.get()), shown_(job.file.string()) {}

    Status run();

private:
    Status fail(std::string description) const { return Status::error(shown_ + ": " + std::move(description)); }
    Status failErrno(int err) const { return fail(systemErrorText(err)); }
    // The partial or unneeded output goes; the input was never touched.
    Status failRemovingTemp(int err)
    {
        (void)env_.unlink(temp_.c_str());
        return failErrno(err);
    }

    Status refuseTempName() const;
    Status resolveTarget();
    Status openInput(posix::InputFile& in);
    Status checkNames(const struct stat& input);
    Status createTemp(UniqueFd& out);
    Status writeOutput(int in, int out);
    Status sealTemp(UniqueFd& out, const struct stat& input);
    Status keepBackup();
    Status copyToBackup(const fs::path& to);
    Status replaceInput();
    void syncDirectories();

    const FileJob& job_;
    Env& env_;
    std::string shown_;  // the path as the user gave it, for messages
    fs::path file_;      // the regular file actually rewritten
    fs::path temp_;
    std::optional<fs::path> backup_;
    std::uint64_t payload_ = 0;  // bytes to transform: the file less any trailer
    std::uint64_t size_ = 0;     // the input's size
    bool inputMoved_ = false;    // the backup was made by renaming the input away
    mode_t inputMode_ = 0600;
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
    UniqueFd out;
    if (Status s = createTemp(out); !s)
        return s;
    if (Status s = writeOutput(in.fd.get(), out.get()); !s) {
        out.reset();
        (void)env_.unlink(temp_.c_str());
        return s;
    }
    if (Status s = sealTemp(out, in.info); !s)
        return s;
    in.fd.reset();
    if (backup_) {
        if (Status s = keepBackup(); !s)
            return s;
    }
    if (Status s = replaceInput(); !s)
        return s;
    syncDirectories();
    return Status::ok();
}

Status Job::refuseTempName() const
{
    if (job_.file.filename() == kTempName)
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
    payload_ = static_cast<std::uint64_t>(in.info.st_size);
    size_ = payload_;
    if (job_.direction == cipher::Direction::Decrypt) {
        if (payload_ < cipher::kTrailerSize)
            return fail(std::string(cipher::kTooShortRefusal));
        payload_ -= cipher::kTrailerSize;
    }
    inputMode_ = in.info.st_mode & 07777;
    return Status::ok();
}

// Refusals that must come before anything is changed on disk.
Status Job::checkNames(const struct stat& input)
{
    // On a file system that ignores case another spelling of the temp name
    // can be the file itself, which the clearing of a stale temp would delete.
    struct stat tst{};
    if (::lstat(temp_.c_str(), &tst) == 0 && posix::sameFile(tst, input))
        return fail(std::string("THIS FILE IS ALSO NAMED AS THE TEMPORARY FILE ") + kTempName +
                    ". THE FILE IS NOT PROCESSED.");

    if (!job_.backup)
        return Status::ok();
    backup_ = job_.backup->empty() ? fs::path(defaultBackupName(job_.file.string())) : *job_.backup;

    // Deleting the old backup would delete the file itself, or the output.
    const auto& b = *backup_;
    std::error_code ec;
    const fs::path absFile = fs::absolute(file_, ec).lexically_normal();
    const fs::path absBackup = fs::absolute(b, ec).lexically_normal();
    struct stat bst{};
    if (absFile == absBackup || (::stat(b.c_str(), &bst) == 0 && posix::sameFile(bst, input)))
        return fail("THE BACKUP NAME " + b.string() + " NAMES THE FILE ITSELF. THE FILE IS NOT PROCESSED.");
    if (equalsIgnoringCase(b.filename().string(), kTempName))
        return fail("THE BACKUP NAME " + b.string() + " IS THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
    return Status::ok();
}

// A stale temp file goes first; unlink removes a planted symlink itself,
// never what it points to, and O_EXCL|O_NOFOLLOW refuses one planted again
// in between.
Status Job::createTemp(UniqueFd& out)
{
    if (env_.unlink(temp_.c_str()) != 0 && errno != ENOENT)
        return failErrno(errno);
    out = UniqueFd(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return failErrno(errno);
    return Status::ok();
}

Status Job::writeOutput(int in, int out)
{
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

// The output takes over the input's owner and permission bits before it
// takes its name, so a private file stays private. Another user's owner can
// only be kept with privilege (EPERM: the output is the caller's, as any new
// file would be); the bits come after, as a change of owner clears set-id
// bits. Then it reaches the disk before any name points at it.
Status Job::sealTemp(UniqueFd& out, const struct stat& input)
{
    // A file of the caller's own, as most are, needs neither change: each
    // is a journalled inode update.
    struct stat now{};
    const bool known = ::fstat(out.get(), &now) == 0;
    const bool sameOwner = known && now.st_uid == input.st_uid && now.st_gid == input.st_gid;
    const bool sameMode = sameOwner && (now.st_mode & 07777) == inputMode_;
    if ((!sameOwner && ::fchown(out.get(), input.st_uid, input.st_gid) != 0 && errno != EPERM) ||
        (!sameMode && ::fchmod(out.get(), inputMode_) != 0) || env_.fsync(out.get()) != 0) {
        const int e = errno;
        out.reset();
        return failRemovingTemp(e);
    }
    if (const int e = out.close(); e != 0)
        return failRemovingTemp(e);
    return Status::ok();
}

// Keeps the input under the backup name. A hard link leaves the input in
// place until the output replaces it; where links are not possible the
// input is renamed away instead.
Status Job::keepBackup()
{
    const auto& b = *backup_;
    if (env_.unlink(b.c_str()) != 0 && errno != ENOENT)
        return failRemovingTemp(errno);
    if (env_.link(file_.c_str(), b.c_str()) == 0)
        return Status::ok();
    if (env_.rename(file_.c_str(), b.c_str()) == 0) {
        inputMoved_ = true;
        return Status::ok();
    }
    // A backup on another file system (a memory stick, say) is a copy.
    if (errno == EXDEV)
        return copyToBackup(b);
    return failRemovingTemp(errno);
}

Status Job::copyToBackup(const fs::path& to)
{
    auto failBoth = [&](int err) {
        (void)env_.unlink(to.c_str());
        return failRemovingTemp(err);
    };
    auto in = posix::openRegularInput(file_);
    if (!in) {
        (void)env_.unlink(temp_.c_str());
        return fail(in.message());
    }
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return failRemovingTemp(errno);
    std::vector<std::uint8_t> buffer(kChunkSize);
    for (;;) {
        const ssize_t got = posix::readFull(in.value().fd.get(), buffer.data(), buffer.size());
        if (got < 0)
            return failBoth(errno);
        if (got == 0)
            break;
        if (!posix::writeFull(env_, out.get(), buffer.data(), static_cast<std::size_t>(got)))
            return failBoth(errno);
        if (job_.yield)
            job_.yield();
    }
    if (::fchmod(out.get(), inputMode_) != 0 || env_.fsync(out.get()) != 0)
        return failBoth(errno);
    if (const int e = out.close(); e != 0)
        return failBoth(e);
    return Status::ok();
}

// The one step that changes what the file's name holds. When it fails the
// complete output stays in the temp file, and the message says where
// everything is.
Status Job::replaceInput()
{
    if (env_.rename(temp_.c_str(), file_.c_str()) == 0)
        return Status::ok();
    std::string text = systemErrorText(errno) + ". THE COMPLETE OUTPUT IS KEPT AS " + temp_.string();
    if (inputMoved_)
        text += ". THE INPUT IS KEPT AS " + backup_->string();
    return fail(std::move(text) + ".");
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
