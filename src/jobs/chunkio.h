#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "cipher/transform.h"
#include "common/env.h"
#include "common/status.h"
#include "common/workers.h"

// The file job's reading and writing, chunk by chunk. A long input is read
// by a thread of its own, up to kReadAhead chunks ahead, and a long output
// written by another, up to kWriteAhead chunks behind, so the job's thread
// only transforms. Threads handing over every chunk (one chunk ahead and
// behind) measured slower on a whole 1 GiB file than none, with more kernel
// time: each chunk woke a thread. Here a side that waits for one chunk is
// woken for it, and the other only once half its queue is free again.
namespace talvorin::jobs {

// Read and written as whole blocks, so the block cutting of the cipher lines
// up with the buffer and the yield hook runs once per block.
inline constexpr std::size_t kChunkSize = 32 * cipher::kBlockSize;

// A file of at least this many bytes is written by a thread of its own.
inline constexpr std::uint64_t kWriterFrom = 8 * kChunkSize;
// Chunks queued for that thread at most. Four keep a 1 GiB job as fast as
// sixteen did (bench/age_vs_dd.sh, bench/cli_vs_dd.sh) and its memory within
// 16 MB: each queued chunk is a megabyte held.
inline constexpr std::size_t kWriteAhead = 4;

// Writes the output chunk by chunk through `env`, handing its pages to the
// disk as it goes; with `ownThread` on a thread of its own. Its destructor
// waits for the chunks queued.
class ChunkWriter {
public:
    // `ahead`: chunks queued for the thread at most.
    ChunkWriter(Env& env, int fd, bool ownThread, std::size_t ahead = kWriteAhead);
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Writes `len` bytes of `buffer`. On its own thread it takes the buffer
    // and gives back one as large that is free. Fails with Code::System
    // when this or an earlier write failed.
    Status submit(std::vector<std::uint8_t>& buffer, std::size_t len);

    // Waits for every chunk. Fails with Code::System when a write failed.
    Status finish();

private:
    struct Chunk {
        std::vector<std::uint8_t> data;
        std::size_t len;
    };

    // 0, or the errno of the failed write.
    int write(const std::uint8_t* data, std::size_t len);
    void loop();

    Env& env_;
    const int fd_;
    const std::size_t ahead_;
    std::uint64_t written_ = 0;
    std::uint64_t handedOver_ = 0;  // bytes whose writeback has started
    int err_ = 0;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Chunk> queued_;                     // in order, the first is written next
    std::vector<std::vector<std::uint8_t>> free_;  // written, to be handed back
    bool writing_ = false;                        // the thread has a chunk in hand
    bool writerAsleep_ = false;
    bool callerAsleep_ = false;
    // Asked to stop, it writes what is queued first. Last: it uses the above.
    Workers writer_;
};

// Chunks read ahead of the caller at most, for a file read by a thread of
// its own (one of at least kWriterFrom bytes). Its transform then runs
// beside the reading as it runs beside the writing: a codec that takes as
// long as the copies (the age mode's sealing) no longer adds its time to
// theirs.
inline constexpr std::size_t kReadAhead = 4;

// Reads the input chunk by chunk. A long input is read by a thread of its
// own, up to kReadAhead chunks ahead; it wakes the caller for each chunk the
// caller waits for, and is woken only once half the queue is free again.
// The input is read once and replaced at the job's end, when its pages in
// the page cache are freed inside the rename: for a long file, the pages read
// so far are dropped every kDropStep bytes, beside the transform.
class ChunkReader {
public:
    ChunkReader(int fd, std::uint64_t total);
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next `want` bytes into `buffer` (at least `want` long). Returns the
    // bytes read, fewer at the file's end; fails with Code::System. Read
    // ahead, `want` is min(kChunkSize, what is left of `total`), and the
    // buffer is swapped for one the thread filled, as long or longer.
    Result<std::size_t> next(std::vector<std::uint8_t>& buffer, std::size_t want);

private:
    struct Chunk {
        std::vector<std::uint8_t> data;
        std::size_t got;
        int err;  // 0, or the errno of the failed read
    };

    // 0, or the errno of the failed read.
    int read(std::uint8_t* data, std::size_t want, std::size_t& got);
    void readLoop();
    // Drops the input's pages read so far once kDropStep more are read.
    void drop();

    const int fd_;
    const std::uint64_t total_;
    std::uint64_t read_ = 0;     // by whoever reads: the caller, or the thread
    std::uint64_t dropped_ = 0;  // the input's pages dropped, from 0
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable ready_;
    std::deque<Chunk> queued_;                     // read ahead, in order
    std::vector<std::vector<std::uint8_t>> free_;  // the caller's, to be filled again
    bool readerAsleep_ = false;
    bool callerAsleep_ = false;
    Workers reader_;  // last: it uses the above
};

}  // namespace talvorin::jobs
