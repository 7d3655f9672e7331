#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "cipher/transform.h"
#include "common/env.h"
#include "common/status.h"

// The file job's reading and writing, chunk by chunk, on the job's own
// thread. A reader and a writer thread beside the transform measured slower
// on a whole 1 GiB file, and with more kernel time: every chunk handed over
// woke a thread, and the overlap gained less than that cost.
namespace talvorin::jobs {

// Read and written as whole blocks, so the block cutting of the cipher lines
// up with the buffer and the yield hook runs once per block.
inline constexpr std::size_t kChunkSize = 32 * cipher::kBlockSize;

// Writes the output chunk by chunk through `env`, handing its pages to the
// disk as it goes.
class ChunkWriter {
public:
    ChunkWriter(Env& env, int fd);
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Writes `len` bytes of `buffer`. Fails with Code::System.
    Status submit(const std::vector<std::uint8_t>& buffer, std::size_t len);

    // After the last chunk. Fails with Code::System when a write failed.
    Status finish();

private:
    Env& env_;
    const int fd_;
    std::uint64_t written_ = 0;
    std::uint64_t handedOver_ = 0;  // bytes whose writeback has started
    int err_ = 0;
};

// Reads the input chunk by chunk. The input is read once and replaced at
// the job's end, when its pages in the page cache are freed inside the
// rename: for a long file, a thread of its own drops the pages read so far
// every kDropStep bytes, beside the transform.
class ChunkReader {
public:
    ChunkReader(int fd, std::uint64_t total);
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next `want` bytes into `buffer` (at least `want` long). Returns the
    // bytes read, fewer at the file's end; fails with Code::System.
    Result<std::size_t> next(std::vector<std::uint8_t>& buffer, std::size_t want);

private:
    void dropLoop();

    const int fd_;
    std::uint64_t read_ = 0;
    std::thread dropper_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::uint64_t dropTo_ = 0;  // what the dropper is asked to drop, from 0
    bool ending_ = false;
};

}  // namespace talvorin::jobs
