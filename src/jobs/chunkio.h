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

// The file job's reading and writing: a long file is read one chunk ahead
// and written one chunk behind the chunk being transformed, each on a
// thread of its own.
namespace talvorin::jobs {

// Read and written as whole blocks, so the block cutting of the cipher lines
// up with the buffer and the yield hook runs once per block.
inline constexpr std::size_t kChunkSize = 32 * cipher::kBlockSize;

// A file of at least this many bytes is read and written by threads of
// their own while the job transforms the next chunk; a smaller one would
// not pay for the threads.
inline constexpr std::uint64_t kOverlapFrom = 4 * kChunkSize;

// Writes the output chunk by chunk through `env`, handing its pages to the
// disk as it goes; with `ownThread` on a thread of its own, one chunk
// behind the caller. Its destructor waits for the chunk in hand.
class ChunkWriter {
public:
    ChunkWriter(Env& env, int fd, bool ownThread);
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Writes `len` bytes of `buffer`. On its own thread it takes the buffer
    // and gives back one as large that is free again. Fails with Code::System
    // when this or an earlier write failed.
    Status submit(std::vector<std::uint8_t>& buffer, std::size_t len);

    // Waits for the last chunk. Fails with Code::System when a write failed.
    Status finish();

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool write(const std::uint8_t* data, std::size_t len);
    void loop();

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

// Reads `total` bytes of the input chunk by chunk; with `ownThread` on a
// thread of its own, one chunk ahead of the caller.
class ChunkReader {
public:
    ChunkReader(int fd, std::uint64_t total, bool ownThread);
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next `want` bytes into `buffer` (at least `want` long; on its own
    // thread it takes the buffer and gives back one with the bytes in, at
    // least as long as the one given). `want` is kChunkSize but at the end.
    // Returns the bytes read, fewer at the file's end; fails with Code::System.
    Result<std::size_t> next(std::vector<std::uint8_t>& buffer, std::size_t want);

private:
    void loop();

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

}  // namespace talvorin::jobs
