#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/keytable.h"

namespace talvorin::cipher {

// Files are cut into blocks of this size; positions restart at 1 in each
// block while the running key carries on. Existing files depend on it.
inline constexpr std::size_t kBlockSize = 32000;

// The running key of one file or text, started from entry 501.
class KeyStream {
public:
    explicit KeyStream(const KeyTable& table);

    // Transforms one buffer in place, positions counted from 1 within it,
    // and leaves the key advanced for the next buffer.
    void transform(std::span<std::uint8_t> buffer, Direction direction);

    // Transforms data that is a run of whole blocks of a file (the last one
    // may be short): each kBlockSize slice restarts its positions.
    void transformBlocks(std::span<std::uint8_t> data, Direction direction);

    int key() const { return k_; }
    void setKey(int k) { k_ = k; }

private:
    const KeyTable& table_;
    int k_;
};

}  // namespace talvorin::cipher
