#include "jobs/chunkio.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "common/posixfile.h"

namespace talvorin::jobs {

namespace {

// The output's pages are handed to the disk every this many bytes, so the
// final fsync waits only for the tail instead of the whole file.
constexpr std::uint64_t kWritebackStep = 16u << 20;

}  // namespace

ChunkWriter::ChunkWriter(Env& env, int fd, bool ownThread) : env_(env), fd_(fd)
{
    if (ownThread)
        thread_ = std::thread([this] { loop(); });
}

ChunkWriter::~ChunkWriter()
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

Status ChunkWriter::submit(std::vector<std::uint8_t>& buffer, std::size_t len)
{
    if (!thread_.joinable())
        return write(buffer.data(), len) ? Status::ok() : Status::system(err_);
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pendingLen_ == kNone; });
    if (err_ != 0)
        return Status::system(err_);
    spare_.resize(buffer.size());
    buffer.swap(spare_);
    pendingLen_ = len;
    lock.unlock();
    work_.notify_one();
    return Status::ok();
}

Status ChunkWriter::finish()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pendingLen_ == kNone; });
    return err_ == 0 ? Status::ok() : Status::system(err_);
}

bool ChunkWriter::write(const std::uint8_t* data, std::size_t len)
{
    if (!posix::writeFull(env_, fd_, data, len)) {
        err_ = errno;
        return false;
    }
    written_ += len;
    // Only a head start, which changes nothing on disk: the fsync before the
    // output takes a name is what makes it durable.
    if (written_ - handedOver_ >= kWritebackStep) {
        (void)::sync_file_range(fd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                                SYNC_FILE_RANGE_WRITE);
        handedOver_ = written_;
    }
    return true;
}

void ChunkWriter::loop()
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

ChunkReader::ChunkReader(int fd, std::uint64_t total, bool ownThread) : fd_(fd), left_(total)
{
    if (ownThread) {
        ahead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(total, kChunkSize)));
        thread_ = std::thread([this] { loop(); });
    }
}

ChunkReader::~ChunkReader()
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

Result<std::size_t> ChunkReader::next(std::vector<std::uint8_t>& buffer, std::size_t want)
{
    if (!thread_.joinable()) {
        const ssize_t got = posix::readFull(fd_, buffer.data(), want);
        if (got < 0)
            return Status::system(errno);
        return static_cast<std::size_t>(got);
    }
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !reading_; });
    const ssize_t got = got_;
    const int err = err_;
    // The caller's buffer may be longer (room a codec grew); it stays so.
    ahead_.resize(std::max(ahead_.size(), buffer.size()));
    buffer.swap(ahead_);
    if (got == static_cast<ssize_t>(want) && left_ > 0) {
        reading_ = true;
        lock.unlock();
        work_.notify_one();
    }
    if (got < 0)
        return Status::system(err);
    return static_cast<std::size_t>(got);
}

void ChunkReader::loop()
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

}  // namespace talvorin::jobs
