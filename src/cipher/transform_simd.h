#pragma once

// The block kernels written once over a vector type. Each kernel translation
// unit includes this after defining its `Ops` and compiles it with its own
// instruction set. Everything here has internal linkage, so no function built
// for a wider set can stand in for another unit's copy at link time; for the
// same reason it uses no inline library templates.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talvorin::cipher::kernels {
namespace {

// Full mode. Once k is above 0 the advance rule keeps it in 1..255 and
// congruent to the start key plus the entries walked, mod 255, so the key at
// block offset j is ((b + U_j) mod 255) + 1 with b = (k - 1) mod 255. The
// offsets stream holds (U_j mod 255) + 1, and b plus it in a byte wraps
// exactly when 255 has to come off, which leaves one too few: add the carry.
// A start key of 0 stays 0 while U_j is 0, and those bytes pass unchanged.
template <class O, bool Encrypt>
int fullBlock(std::uint8_t* p, std::size_t n, const std::uint8_t* offsets, std::size_t zeroRun, int k)
{
    constexpr std::size_t W = O::kWidth;
    std::size_t j = 0;
    int b = k - 1;
    if (k == 0) {
        j = zeroRun < n ? zeroRun : n;
        b = 254;
    }
    const typename O::V bv = O::set1(b);
    const auto vector = [&](std::uint8_t* q, std::size_t at) {
        const auto key = O::carryKey(bv, O::load(offsets + at));
        const auto c = O::load(q);
        O::store(q, Encrypt ? O::add(c, key) : O::sub(c, key));
    };
    // Less than a vector, through a copy.
    const auto part = [&](std::size_t at, std::size_t len) {
        unsigned char tmp[W];
        std::memcpy(tmp, p + at, len);
        vector(tmp, at);
        std::memcpy(p + at, tmp, len);
    };
    // The loop is bound by loads and stores: keep the stores within whole
    // cache lines.
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(p + j) % W;
    if (misaligned != 0 && n - j > W) {
        part(j, W - misaligned);
        j += W - misaligned;
    }
#pragma GCC unroll 4
    for (; j + W <= n; j += W)
        vector(p + j, j);
    if (j < n)
        part(j, n - j);
    if (k == 0 && n < zeroRun)
        return 0;
    const int key = b + offsets[n];
    return key > 255 ? key - 255 : key;
}

// Text mode. The advance at each position is "printable x entry", so the key
// is a masked prefix sum: once above 0 it is ((b + V) mod 94) + 1, V the sum
// of the entries at printable positions so far and b = (k - 1) mod 94. Each
// vector takes the masked entries moved up one lane (the key before a byte
// leaves out its own entry; the last lane's goes on to the next vector),
// their prefix sums mod 94, and adds the carried r = (b + V) mod 94.
template <class O, bool Encrypt>
int textBlock(std::uint8_t* p, std::size_t n, const std::uint8_t* entries, int k)
{
    using V = typename O::V;
    constexpr std::size_t W = O::kWidth;
    bool zero = k == 0;
    V r = O::set1(zero ? 93 : k - 1);
    V last = O::set1(0);  // the previous vector's masked entries
    const V one = O::set1(1);

    const auto step = [&](std::uint8_t* q, const std::uint8_t* t) {
        const V c = O::load(q);
        const auto printable = O::printable(c);
        const V a = O::maskEntries(O::load(t), printable);
        unsigned char before[W];
        std::size_t keep = 0;
        if (zero) {
            // The key stays 0 up to and including the first printable byte
            // with a non-zero entry; an all-zero vector changes nothing.
            const std::uint64_t nz = O::nonZeroLanes(a);
            if (nz == 0)
                return;
            keep = static_cast<std::size_t>(__builtin_ctzll(nz)) + 1;
            O::store(before, c);
            zero = false;
        }
        const V sums = O::prefixMod94(O::shiftInOne(a, last));
        const V key = O::add(O::addMod94(sums, r), one);
        O::store(q, Encrypt ? O::encrypt(c, key, printable) : O::decrypt(c, key, printable));
        if (keep)
            std::memcpy(q, before, keep);
        r = O::addMod94(r, O::broadcastLast(sums));
        last = a;
    };

    std::size_t j = 0;
    for (; j + W <= n; j += W)
        step(p + j, entries + j);
    if (j < n) {
        // Zero bytes are not printable, so the padding adds nothing.
        unsigned char tail[W] = {};
        std::memcpy(tail, p + j, n - j);
        step(tail, entries + j);
        std::memcpy(p + j, tail, n - j);
    }
    if (zero)
        return 0;
    // The entry of the block's last byte (0 if that byte was padding).
    r = O::addMod94(r, O::broadcastLast(last));
    unsigned char out[W];
    O::store(out, r);
    return out[0] + 1;
}

template <class O>
const Set& kernelSet()
{
    static const Set set{&fullBlock<O, true>, &fullBlock<O, false>, &textBlock<O, true>, &textBlock<O, false>};
    return set;
}

}  // namespace
}  // namespace talvorin::cipher::kernels
