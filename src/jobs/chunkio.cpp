#include "jobs/chunkio.h"

#include <fcntl.h>

#include <cerrno>

#include "common/posixfile.h"

namespace talvorin::jobs {

namespace {

// The output's pages are handed to the disk every this many bytes, so the
// final fsync waits only for the tail instead of the whole file. Measured:
// without it the whole file waits for that sync, slower than the writeback
// beside the reads.
constexpr std::uint64_t kWritebackStep = 16u << 20;
// The input's pages are dropped this many bytes at a time, in files of at
// least kDropFrom bytes.
constexpr std::uint64_t kDropStep = 64u << 20;
constexpr std::uint64_t kDropFrom = 2 * kDropStep;

}  // namespace

ChunkWriter::ChunkWriter(Env& env, int fd) : env_(env), fd_(fd) {}

Status ChunkWriter::submit(const std::vector<std::uint8_t>& buffer, std::size_t len)
{
    if (err_ != 0)
        return Status::system(err_);
    if (!posix::writeFull(env_, fd_, buffer.data(), len)) {
        err_ = errno;
        return Status::system(err_);
    }
    written_ += len;
    // Only a head start, which changes nothing on disk: the fsync before the
    // output takes a name is what makes it durable.
    if (written_ - handedOver_ >= kWritebackStep) {
        (void)::sync_file_range(fd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                                SYNC_FILE_RANGE_WRITE);
        handedOver_ = written_;
    }
    return Status::ok();
}

Status ChunkWriter::finish()
{
    return err_ == 0 ? Status::ok() : Status::system(err_);
}

ChunkReader::ChunkReader(int fd, std::uint64_t total) : fd_(fd)
{
    if (total >= kDropFrom)
        dropper_ = std::thread([this] { dropLoop(); });
}

ChunkReader::~ChunkReader()
{
    if (dropper_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        work_.notify_one();
        dropper_.join();
    }
}

Result<std::size_t> ChunkReader::next(std::vector<std::uint8_t>& buffer, std::size_t want)
{
    const ssize_t got = posix::readFull(fd_, buffer.data(), want);
    if (got < 0)
        return Status::system(errno);
    read_ += static_cast<std::uint64_t>(got);
    if (dropper_.joinable() && read_ - dropTo_ >= kDropStep) {
        {
            std::lock_guard lock(mutex_);
            dropTo_ = read_;
        }
        work_.notify_one();
    }
    return static_cast<std::size_t>(got);
}

// Only the cache: the file itself is untouched, and read again from the
// disk should the job fail and the user open it.
void ChunkReader::dropLoop()
{
    std::uint64_t dropped = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return dropTo_ > dropped || ending_; });
        if (dropTo_ == dropped)
            return;
        const std::uint64_t to = dropTo_;
        lock.unlock();
        (void)::posix_fadvise(fd_, static_cast<off_t>(dropped), static_cast<off_t>(to - dropped), POSIX_FADV_DONTNEED);
        dropped = to;
        lock.lock();
    }
}

}  // namespace talvorin::jobs
