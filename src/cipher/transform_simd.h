#pragma once

// The block kernels written once over a vector type. Each kernel translation
// unit includes this, defines its level's operations and compiles both with
// its own instruction set. Everything here has internal linkage, so no
// function built for a wider set can stand in for another unit's copy at link
// time; for the same reason it uses no inline library templates.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cipher/transform_kernels.h"

namespace talvorin::cipher::kernels {
namespace {

// a + b mod 94 for a, b in 0..93: the sum stays below 188, and the smaller of
// x and x - 94 (which wraps above x when x < 94) is x mod 94.
template <class O>
typename O::V addMod94(typename O::V a, typename O::V b)
{
    const typename O::V x = O::add(a, b);
    return O::minU(x, O::sub(x, O::set1(94)));
}

// Running sums mod 94: within each 128-bit lane, then the level adds the
// totals of the lanes below.
template <class O>
typename O::V prefixMod94(typename O::V a)
{
    a = addMod94<O>(a, O::template laneShiftUp<1>(a));
    a = addMod94<O>(a, O::template laneShiftUp<2>(a));
    a = addMod94<O>(a, O::template laneShiftUp<4>(a));
    a = addMod94<O>(a, O::template laneShiftUp<8>(a));
    return O::acrossLanes(a);
}

// The mode operations for levels whose comparisons give a byte mask in a
// vector, built from the level's plain operations B (signed gt, andv, xorv,
// select).
template <class B>
struct ByteMaskOps : B {
    using V = typename B::V;
    using Mask = V;

    // b + offset, plus one where the byte sum wrapped (b ^ 0x80 > y ^ 0x80
    // is the unsigned y < b).
    static V carryKey(V b, V offset)
    {
        const V flip = B::set1(0x80);
        const V y = B::add(b, offset);
        return B::sub(y, B::gt(B::xorv(b, flip), B::xorv(y, flip)));
    }

    // 32..126: c + 96 lands in 128..222, below -33 as a signed byte.
    static Mask printable(V c) { return B::gt(B::set1(-33), B::add(c, B::set1(96))); }
    static V maskEntries(V t, Mask m) { return B::andv(t, m); }

    // c + key lies in 33..220; above 126 (0xFE as a flipped signed byte) wraps by 95.
    static V encrypt(V c, V key, Mask m)
    {
        const V e = B::add(c, key);
        const V over = B::gt(B::xorv(e, B::set1(0x80)), B::set1(126 ^ 0x80));
        return B::select(m, B::sub(e, B::andv(over, B::set1(95))), c);
    }
    // c - key lies in -62..125 as a signed byte.
    static V decrypt(V c, V key, Mask m)
    {
        const V d = B::sub(c, key);
        const V under = B::gt(B::set1(32), d);
        return B::select(m, B::add(d, B::andv(under, B::set1(95))), c);
    }
};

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
        const V sums = prefixMod94<O>(O::shiftInOne(a, last));
        const V key = O::add(addMod94<O>(sums, r), one);
        O::store(q, Encrypt ? O::encrypt(c, key, printable) : O::decrypt(c, key, printable));
        if (keep)
            std::memcpy(q, before, keep);
        r = addMod94<O>(r, O::broadcastLast(sums));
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
    r = addMod94<O>(r, O::broadcastLast(last));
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
