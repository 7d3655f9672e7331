#include "cipher/transform.h"

#include <cstring>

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

// Full mode shifts every byte, so the key before position i is fixed by the
// start key and the sum u of the entries walked so far: the advance rule
// keeps k in 1..m once it is above 0, so k = 0 while u = 0 and else
// ((u - 1) mod m) + 1. Working each position's key out on its own breaks
// the loop-carried chain on k, and one 501-position period becomes a loop
// without any dependency from byte to byte, done 16 bytes at a time.
template <bool Encrypt>
int runFull(std::uint8_t* p, std::size_t n, const std::int16_t* t, int k, int m)
{
    constexpr std::size_t kPeriod = 501;
    // The byte arithmetic below relies on m = 255; short buffers are not
    // worth the set-up.
    if (m != 255 || n < 2 * kPeriod)
        return run<true, Encrypt>(p, n, t, k, 0, 255, m);

    // For r = 0..500, u_r = T[1] + ... + T[r]: the key after a start at
    // u = 0, which follows the advance rule itself, and (u_r mod m) + 1,
    // which is that key with m read as 0, plus 1 (1..255, fits a byte).
    std::uint8_t keyFromZero[kPeriod];
    std::uint8_t sumPlus1[kPeriod];
    int z = 0;
    keyFromZero[0] = 0;
    sumPlus1[0] = 1;
    for (std::size_t r = 1; r < kPeriod; ++r) {
        z += t[r];
        if (z > m) z -= m;
        keyFromZero[r] = static_cast<std::uint8_t>(z);
        sumPlus1[r] = static_cast<std::uint8_t>((z == m ? 0 : z) + 1);
    }
    int periodSum = 0;
    for (std::size_t r = 0; r < kPeriod; ++r)
        periodSum += t[r];
    const int periodMod = periodSum % m;

    // The base sum of the current period: zero, or else b = (base - 1) mod m.
    // Then key = ((b + u_r) mod m) + 1: y = b + sumPlus1[r] in a byte wraps
    // exactly when b + u_r + 1 > 255, and the wrap leaves y - 256 where
    // y - 255 is wanted, so add the carry back.
    bool zero = k == 0;
    int b = zero ? 0 : (k - 1) % m;
    const auto keyAt = [&](std::size_t r) -> std::uint8_t {
        if (zero)
            return keyFromZero[r];
        const auto y = static_cast<std::uint8_t>(b + sumPlus1[r]);
        return static_cast<std::uint8_t>(y + (y < b ? 1 : 0));
    };
    const auto apply = [](std::uint8_t c, std::uint8_t key) {
        return static_cast<std::uint8_t>(Encrypt ? c + key : c - key);
    };

    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    constexpr std::size_t kLanes = sizeof(Bytes16);
    std::size_t left = n;
    for (; left >= kPeriod; left -= kPeriod, p += kPeriod) {
        std::size_t r = 0;
        if (!zero) {
            const Bytes16 bv = Bytes16{} + static_cast<std::uint8_t>(b);
            for (; r + kLanes <= kPeriod; r += kLanes) {
                Bytes16 s, c;
                std::memcpy(&s, sumPlus1 + r, sizeof s);
                std::memcpy(&c, p + r, sizeof c);
                Bytes16 y = bv + s;
                y -= reinterpret_cast<Bytes16>(y < bv);  // the comparison gives -1 per carry
                c = Encrypt ? c + y : c - y;
                std::memcpy(p + r, &c, sizeof c);
            }
        }
        for (; r < kPeriod; ++r)
            p[r] = apply(p[r], keyAt(r));
        if (zero) {
            if (periodSum != 0) {
                zero = false;
                b = (periodSum - 1) % m;
            }
        } else {
            b += periodMod;
            if (b >= m) b -= m;
        }
    }
    for (std::size_t r = 0; r < left; ++r)
        p[r] = apply(p[r], keyAt(r));
    return keyAt(left);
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
        k_ = enc ? runFull<true>(p, n, t, k_, pr.modulus) : runFull<false>(p, n, t, k_, pr.modulus);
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
