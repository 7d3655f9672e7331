#include "jobs/chunkio.h"

#include <fcntl.h>

#include <algorithm>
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

ChunkWriter::ChunkWriter(Env& env, int fd, bool ownThread, std::size_t ahead)
    : env_(env), fd_(fd), ahead_(std::max<std::size_t>(ahead, 1)), writer_([this] {
          std::lock_guard lock(mutex_);
          work_.notify_one();
          room_.notify_one();
      })
{
    // Without a thread to give, each chunk is written as it is handed over.
    if (ownThread)
        writer_.tryStart([this] { loop(); });
}

ChunkWriter::~ChunkWriter() = default;

Status ChunkWriter::submit(std::vector<std::uint8_t>& buffer, std::size_t len)
{
    if (!writer_.started()) {
        if (err_ == 0)
            err_ = write(buffer.data(), len);
        return err_ == 0 ? Status::ok() : Status::system(err_);
    }
    std::unique_lock lock(mutex_);
    if (queued_.size() >= ahead_) {
        callerAsleep_ = true;
        room_.wait(lock, [this] { return queued_.size() <= ahead_ / 2 || err_ != 0 || writer_.stopping(); });
        callerAsleep_ = false;
        writer_.joinIfStopping(lock);
    }
    if (err_ != 0)
        return Status::system(err_);
    const std::size_t size = buffer.size();
    queued_.push_back(Chunk{std::move(buffer), len});
    if (free_.empty()) {
        buffer = std::vector<std::uint8_t>(size);
    } else {
        buffer = std::move(free_.back());
        free_.pop_back();
        buffer.resize(size);
    }
    const bool wake = writerAsleep_;
    lock.unlock();
    if (wake)
        work_.notify_one();
    return Status::ok();
}

Status ChunkWriter::finish()
{
    if (writer_.started()) {
        std::unique_lock lock(mutex_);
        callerAsleep_ = true;
        if (writerAsleep_)
            work_.notify_one();
        room_.wait(lock, [this] { return (queued_.empty() && !writing_) || err_ != 0 || writer_.stopping(); });
        callerAsleep_ = false;
        writer_.joinIfStopping(lock);
    }
    return err_ == 0 ? Status::ok() : Status::system(err_);
}

int ChunkWriter::write(const std::uint8_t* data, std::size_t len)
{
    if (!posix::writeFull(env_, fd_, data, len))
        return errno;
    written_ += len;
    // Only a head start, which changes nothing on disk: the fsync before the
    // output takes a name is what makes it durable.
    if (written_ - handedOver_ >= kWritebackStep) {
        (void)::sync_file_range(fd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                                SYNC_FILE_RANGE_WRITE);
        handedOver_ = written_;
    }
    return 0;
}

// The caller is woken once half the queue is free, or when all is written
// (finish waits for that), or at a failure.
void ChunkWriter::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queued_.empty()) {
            if (writer_.stopping())
                return;
            writerAsleep_ = true;
            work_.wait(lock, [this] { return !queued_.empty() || writer_.stopping(); });
            writerAsleep_ = false;
            continue;
        }
        Chunk chunk = std::move(queued_.front());
        queued_.pop_front();
        writing_ = true;
        const bool failedBefore = err_ != 0;
        lock.unlock();
        const int err = failedBefore ? 0 : write(chunk.data.data(), chunk.len);
        lock.lock();
        writing_ = false;
        if (err != 0)
            err_ = err;
        free_.push_back(std::move(chunk.data));
        if (callerAsleep_ && (err != 0 || queued_.size() <= ahead_ / 2))
            room_.notify_one();
    }
}

ChunkReader::ChunkReader(int fd, std::uint64_t total)
    : fd_(fd), total_(total), reader_([this] {
          std::lock_guard lock(mutex_);
          work_.notify_one();
          ready_.notify_one();
      })
{
    // Every file long enough to drop its pages is read ahead, and the
    // thread drops them.
    static_assert(kDropFrom >= kWriterFrom);
    // Without a thread to give, each read is made as it is asked for.
    if (total >= kWriterFrom)
        reader_.tryStart([this] { readLoop(); });
}

ChunkReader::~ChunkReader() = default;

int ChunkReader::read(std::uint8_t* data, std::size_t want, std::size_t& got)
{
    const ssize_t n = posix::readFull(fd_, data, want);
    if (n < 0)
        return errno;
    got = static_cast<std::size_t>(n);
    read_ += got;
    if (total_ >= kDropFrom && read_ - dropped_ >= kDropStep)
        drop();
    return 0;
}

// Only the cache: the file itself is untouched, and read again from the
// disk should the job fail and the user open it.
void ChunkReader::drop()
{
    (void)::posix_fadvise(fd_, static_cast<off_t>(dropped_), static_cast<off_t>(read_ - dropped_),
                          POSIX_FADV_DONTNEED);
    dropped_ = read_;
}

Result<std::size_t> ChunkReader::next(std::vector<std::uint8_t>& buffer, std::size_t want)
{
    if (!reader_.started()) {
        std::size_t got = 0;
        if (const int err = read(buffer.data(), want, got); err != 0)
            return Status::system(err);
        return got;
    }
    std::unique_lock lock(mutex_);
    if (queued_.empty()) {
        callerAsleep_ = true;
        ready_.wait(lock, [this] { return !queued_.empty() || reader_.stopping(); });
        callerAsleep_ = false;
        reader_.joinIfStopping(lock);
    }
    Chunk chunk = std::move(queued_.front());
    queued_.pop_front();
    // Planned alike on both sides: whole chunks, then what is left.
    if (chunk.err == 0 && chunk.got > want)
        chunk.err = EIO;
    free_.push_back(std::move(buffer));
    buffer = std::move(chunk.data);
    const bool wake = readerAsleep_ && queued_.size() <= kReadAhead / 2;
    lock.unlock();
    if (wake)
        work_.notify_one();
    if (chunk.err != 0)
        return Status::system(chunk.err);
    return chunk.got;
}

// Reads whole chunks, then what is left, until the file's end, a short
// read or a failure: the caller stops at any of them.
void ChunkReader::readLoop()
{
    std::uint64_t planned = 0;
    std::unique_lock lock(mutex_);
    while (planned < total_) {
        if (queued_.size() >= kReadAhead) {
            readerAsleep_ = true;
            work_.wait(lock, [this] { return queued_.size() <= kReadAhead / 2 || reader_.stopping(); });
            readerAsleep_ = false;
        }
        if (reader_.stopping())
            return;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(total_ - planned, kChunkSize));
        std::vector<std::uint8_t> data;
        if (!free_.empty()) {
            data = std::move(free_.back());
            free_.pop_back();
        }
        lock.unlock();
        if (data.size() < want)
            data.resize(kChunkSize);
        std::size_t got = 0;
        const int err = read(data.data(), want, got);
        planned += want;
        lock.lock();
        queued_.push_back(Chunk{std::move(data), got, err});
        if (callerAsleep_)
            ready_.notify_one();
        if (err != 0 || got < want)
            return;
    }
}

}  // namespace talvorin::jobs
