#include "cipher/transform.h"

namespace talvorin::cipher {

KeyStream::KeyStream(const KeyTable& table) : table_(table), k_(table.entries[501]) {}

namespace {

// The table index runs 1..500, 0, 1..: walking a cursor instead of taking
// i mod 501 keeps the loop free of divisions.
template <bool Full, bool Encrypt>
int run(std::uint8_t* p, std::size_t n, const std::int16_t* t, int k, int lo, int hi, int m)
{
    const int r = hi - lo + 1;
    std::size_t idx = 1;
    for (std::size_t i = 0; i < n; ++i) {
        int c = p[i];
        if constexpr (!Full) {
            if (c < lo || c > hi) {
                if (++idx == 501) idx = 0;
                continue;
            }
        }
        int e;
        if constexpr (Encrypt) {
            e = c + k;
            if (e > hi) e -= r;
        } else {
            e = c - k;
            if (e < lo) e += r;
        }
        p[i] = static_cast<std::uint8_t>(e);
        k += t[idx];
        if (k > m) k -= m;
        if (++idx == 501) idx = 0;
    }
    return k;
}

}  // namespace

void KeyStream::transform(std::span<std::uint8_t> buffer, Direction direction)
{
    const ModeParams& pr = table_.params;
    const std::int16_t* t = table_.entries.data();
    const bool full = pr.lo == 0 && pr.hi == 255;
    const bool enc = direction == Direction::Encrypt;
    auto* p = buffer.data();
    const auto n = buffer.size();
    if (full)
        k_ = enc ? run<true, true>(p, n, t, k_, pr.lo, pr.hi, pr.modulus)
                 : run<true, false>(p, n, t, k_, pr.lo, pr.hi, pr.modulus);
    else
        k_ = enc ? run<false, true>(p, n, t, k_, pr.lo, pr.hi, pr.modulus)
                 : run<false, false>(p, n, t, k_, pr.lo, pr.hi, pr.modulus);
}

void KeyStream::transformBlocks(std::span<std::uint8_t> data, Direction direction)
{
    for (std::size_t off = 0; off < data.size(); off += kBlockSize) {
        const std::size_t len = data.size() - off < kBlockSize ? data.size() - off : kBlockSize;
        transform(data.subspan(off, len), direction);
    }
}

}  // namespace talvorin::cipher
