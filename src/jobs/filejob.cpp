#include "jobs/filejob.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "cipher/status.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;

namespace {

// Read and written as whole blocks, so the block cutting of the cipher lines
// up with the buffer and the yield hook runs once per block.
constexpr std::size_t kBlocksPerChunk = 8;
constexpr std::size_t kChunkSize = kBlocksPerChunk * cipher::kBlockSize;

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes and reports the close itself: a failed close of a written file
    // can be the first sign that the data did not reach the disk.
    int close()
    {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

// Fills buf completely unless the file ends first; returns bytes read or -1.
ssize_t readFull(int fd, std::uint8_t* buf, std::size_t len)
{
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = ::read(fd, buf + got, len - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool writeFull(int fd, const std::uint8_t* buf, std::size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buf += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Best effort: once the rename has happened the job is done, and some file
// systems cannot sync a directory at all.
void syncDirectory(const fs::path& dir)
{
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool equalsIgnoringCase(const std::string& a, std::string_view b)
{
    return a.size() == b.size() && toUpperAscii(a) == toUpperAscii(std::string(b));
}

class Job {
public:
    explicit Job(const FileJob& job) : job_(job), shown_(job.file.string()) {}

    Status run();

private:
    Status fail(std::string description) const { return Status::error(shown_ + ": " + std::move(description)); }
    Status failErrno(int err) const { return fail(systemErrorText(err)); }
    // The partial or unneeded output goes; the input was never touched.
    Status failRemovingTemp(int err) const
    {
        ::unlink(temp_.c_str());
        return failErrno(err);
    }

    Status checkNames(const struct stat& input);
    Status writeOutput(int in, int out, std::uint64_t length);
    Status keepBackup();
    Status copyToBackup(const fs::path& to);

    const FileJob& job_;
    std::string shown_;  // the path as the user gave it, for messages
    fs::path file_;      // the regular file actually rewritten
    fs::path temp_;
    std::optional<fs::path> backup_;
    bool inputMoved_ = false;  // the backup was made by renaming the input away
    mode_t inputMode_ = 0600;
};

Status Job::run()
{
    if (job_.table == nullptr)
        return fail("NO KEY TABLE WAS GIVEN.");
    if (job_.file.filename() == kTempName)
        return fail(std::string("THIS IS THE NAME OF THE TEMPORARY FILE ") + kTempName +
                    ". THE FILE IS NOT PROCESSED.");

    // Through a symbolic link the job rewrites the file it points to, and
    // the link keeps pointing at it; renaming over the link itself would
    // leave the old content behind under the target's name.
    file_ = job_.file;
    {
        struct stat lst{};
        if (::lstat(file_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            std::error_code ec;
            fs::path target = fs::canonical(file_, ec);
            if (ec)
                return failErrno(ec.value());
            file_ = std::move(target);
        }
    }
    temp_ = file_.parent_path() / kTempName;

    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
    UniqueFd in(::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid())
        return failErrno(errno);
    struct stat st{};
    if (::fstat(in.get(), &st) != 0)
        return failErrno(errno);
    if (S_ISDIR(st.st_mode))
        return failErrno(EISDIR);
    if (!S_ISREG(st.st_mode))
        return fail("THIS IS NOT A REGULAR FILE.");

    std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    if (job_.direction == cipher::Direction::Decrypt) {
        if (length < cipher::kTrailerSize)
            return fail(std::string(cipher::kTooShortRefusal));
        length -= cipher::kTrailerSize;
    }

    if (Status s = checkNames(st); !s)
        return s;
    inputMode_ = st.st_mode & 07777;

    // A stale temp file goes first; unlink removes a planted symlink itself,
    // never what it points to, and O_EXCL|O_NOFOLLOW refuses one planted
    // again in between.
    if (::unlink(temp_.c_str()) != 0 && errno != ENOENT)
        return failErrno(errno);
    UniqueFd out(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return failErrno(errno);

    if (Status s = writeOutput(in.get(), out.get(), length); !s) {
        out.reset();
        ::unlink(temp_.c_str());
        return s;
    }

    // The output takes over the input's owner and permission bits before it
    // takes its name, so a private file stays private. Another user's owner
    // can only be kept with privilege (EPERM: the output is the caller's, as
    // any new file would be); the bits come after, as a change of owner
    // clears set-id bits.
    if ((::fchown(out.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) ||
        ::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0) {
        const int e = errno;
        out.reset();
        return failRemovingTemp(e);
    }
    if (const int e = out.close(); e != 0)
        return failRemovingTemp(e);
    in.reset();

    if (backup_) {
        if (Status s = keepBackup(); !s)
            return s;
    }

    if (::rename(temp_.c_str(), file_.c_str()) != 0) {
        std::string text = systemErrorText(errno) + ". THE COMPLETE OUTPUT IS KEPT AS " + temp_.string();
        if (inputMoved_)
            text += ". THE INPUT IS KEPT AS " + backup_->string();
        return fail(std::move(text) + ".");
    }
    syncDirectory(file_.parent_path());
    if (backup_ && backup_->parent_path() != file_.parent_path())
        syncDirectory(backup_->parent_path());
    return Status::ok();
}

// Refusals that must come before anything is changed on disk.
Status Job::checkNames(const struct stat& input)
{
    // On a file system that ignores case another spelling of the temp name
    // can be the file itself, which the clearing of a stale temp would delete.
    struct stat tst{};
    if (::lstat(temp_.c_str(), &tst) == 0 && sameFile(tst, input))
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
    if (absFile == absBackup || (::stat(b.c_str(), &bst) == 0 && sameFile(bst, input)))
        return fail("THE BACKUP NAME " + b.string() + " NAMES THE FILE ITSELF. THE FILE IS NOT PROCESSED.");
    if (equalsIgnoringCase(b.filename().string(), kTempName))
        return fail("THE BACKUP NAME " + b.string() + " IS THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
    return Status::ok();
}

Status Job::writeOutput(int in, int out, std::uint64_t length)
{
    cipher::KeyStream stream(*job_.table);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunkSize)));
    std::uint64_t left = length;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkSize));
        const ssize_t got = readFull(in, buffer.data(), want);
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
        if (!writeFull(out, buffer.data(), want))
            return failErrno(errno);
        left -= want;
    }
    if (job_.direction == cipher::Direction::Encrypt) {
        const std::string_view trailer = cipher::trailerFor(job_.table->mode);
        if (!writeFull(out, reinterpret_cast<const std::uint8_t*>(trailer.data()), trailer.size()))
            return failErrno(errno);
    }
    return Status::ok();
}

// Keeps the input under the backup name. A hard link leaves the input in
// place until the output replaces it; where links are not possible the
// input is renamed away instead.
Status Job::keepBackup()
{
    const auto& b = *backup_;
    if (::unlink(b.c_str()) != 0 && errno != ENOENT)
        return failRemovingTemp(errno);
    if (::link(file_.c_str(), b.c_str()) == 0)
        return Status::ok();
    if (::rename(file_.c_str(), b.c_str()) == 0) {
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
        ::unlink(to.c_str());
        return failRemovingTemp(err);
    };
    UniqueFd in(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return failRemovingTemp(errno);
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return failRemovingTemp(errno);
    std::vector<std::uint8_t> buffer(kChunkSize);
    for (;;) {
        const ssize_t got = readFull(in.get(), buffer.data(), buffer.size());
        if (got < 0)
            return failBoth(errno);
        if (got == 0)
            break;
        if (!writeFull(out.get(), buffer.data(), static_cast<std::size_t>(got)))
            return failBoth(errno);
        if (job_.yield)
            job_.yield();
    }
    if (::fchmod(out.get(), inputMode_) != 0 || ::fsync(out.get()) != 0)
        return failBoth(errno);
    if (const int e = out.close(); e != 0)
        return failBoth(e);
    return Status::ok();
}

}  // namespace

Status runFileJob(const FileJob& job)
{
    return Job(job).run();
}

}  // namespace talvorin::jobs
