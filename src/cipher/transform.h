#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "cipher/keytable.h"

namespace talvorin::cipher {

// Files are cut into blocks of this size; positions restart at 1 in each
// block while the running key carries on. Existing files depend on it.
inline constexpr std::size_t kBlockSize = 32000;

// Instruction sets the transform can run on. Every level gives the same
// bytes; KeyStream picks the best one the processor supports.
enum class SimdLevel { Scalar, Sse2, Avx2, Avx512 };

// The best level this processor and operating system support.
SimdLevel detectedSimdLevel();
// Whether `level` can run here.
bool simdLevelSupported(SimdLevel level);

// A key table with what the fast transform precomputes from it, for one
// block's positions. Immutable once built, so one instance can be shared by
// every file of a command and across threads. Building it costs a few
// microseconds and about 32 KB.
class PreparedTable {
public:
    explicit PreparedTable(const KeyTable& table);
    // Key material: wiped when it goes.
    ~PreparedTable();
    PreparedTable(const PreparedTable&) = delete;
    PreparedTable& operator=(const PreparedTable&) = delete;

    const KeyTable& table() const { return table_; }

    // The streams below exist only when fast(), each for its own mode.
    // Full mode: at block offset j (0..kBlockSize), ((U mod 255) + 1), where
    // U is the sum of the entries walked before position j + 1.
    const std::uint8_t* keyOffsets() const { return stream_.get(); }
    // Full mode: how many leading offsets have U = 0 (a zero key stays 0 there).
    std::size_t zeroRun() const { return zeroRun_; }
    // Text mode: at block offset j, the entry T[(j + 1) mod 501] that the
    // byte there adds to the key when it is printable.
    const std::uint8_t* entriesByOffset() const { return stream_.get(); }

    // Whether the table is of a shape the fast paths handle: a mode's own
    // parameters and entries below the key modulus (true for every built table).
    bool fast() const { return fast_; }

private:
    KeyTable table_;
    std::unique_ptr<std::uint8_t[]> stream_;
    std::size_t zeroRun_ = 0;
    bool fast_ = false;
};

// Prepares a table once for sharing between key streams.
std::shared_ptr<const PreparedTable> prepareTable(const KeyTable& table);

// The running key of one file or text, started from entry 501. It owns (a
// shared, immutable copy of) its table, so it never outlives it.
class KeyStream {
public:
    // Prepares its own copy of the table. A level the processor lacks gives
    // way to detectedSimdLevel().
    explicit KeyStream(const KeyTable& table, SimdLevel level = detectedSimdLevel());
    // Shares a table prepared once, e.g. for every file of one command.
    explicit KeyStream(std::shared_ptr<const PreparedTable> table, SimdLevel level = detectedSimdLevel());

    // Transforms one buffer in place, positions counted from 1 within it,
    // and leaves the key advanced for the next buffer. Never allocates.
    void transform(std::span<std::uint8_t> buffer, Direction direction);

    // Transforms data that is a run of whole blocks of a file (the last one
    // may be short): each kBlockSize slice restarts its positions.
    void transformBlocks(std::span<std::uint8_t> data, Direction direction);

    // The running key, 0..modulus.
    int key() const { return k_; }

    const KeyTable& table() const { return prepared_->table(); }
    SimdLevel level() const { return level_; }

private:
    std::shared_ptr<const PreparedTable> prepared_;
    SimdLevel level_;
    int k_;
};

}  // namespace talvorin::cipher
