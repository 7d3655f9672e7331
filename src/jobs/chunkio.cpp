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

ChunkReader::ChunkReader(int fd) : fd_(fd) {}

Result<std::size_t> ChunkReader::next(std::vector<std::uint8_t>& buffer, std::size_t want)
{
    const ssize_t got = posix::readFull(fd_, buffer.data(), want);
    if (got < 0)
        return Status::system(errno);
    return static_cast<std::size_t>(got);
}

}  // namespace talvorin::jobs
