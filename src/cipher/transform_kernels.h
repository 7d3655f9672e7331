#pragma once

// Block kernels of the transform, one set per instruction set, each built in
// its own translation unit with that set enabled. Internal to the cipher.

#include <cstddef>
#include <cstdint>

namespace talvorin::cipher::kernels {

// Stream tables are padded so a kernel may read a whole vector past the end.
inline constexpr std::size_t kStreamPad = 64;

// Full mode, one buffer of at most kBlockSize + 1 bytes from a block's
// first position: `offsets` and `zeroRun` as PreparedTable gives them, `k`
// the running key. Returns the key for the next buffer.
using FullFn = int (*)(std::uint8_t* p, std::size_t n, const std::uint8_t* offsets, std::size_t zeroRun, int k);
// Text mode, likewise, with PreparedTable::entriesByOffset.
using TextFn = int (*)(std::uint8_t* p, std::size_t n, const std::uint8_t* entries, int k);

struct Set {
    FullFn fullEncrypt;
    FullFn fullDecrypt;
    TextFn textEncrypt;
    TextFn textDecrypt;
};

const Set& sse2();
const Set& avx2();
const Set& avx512();

}  // namespace talvorin::cipher::kernels
