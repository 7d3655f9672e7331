// The transform's kernels on SSE2, which every x86-64 processor has.

#include <emmintrin.h>

#include "cipher/transform_kernels.h"

namespace talvorin::cipher::kernels {
namespace {

struct Sse2 {
    using V = __m128i;
    using Mask = __m128i;
    static constexpr std::size_t kWidth = 16;

    static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static V set1(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static V add(V a, V b) { return _mm_add_epi8(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi8(a, b); }

    // b + offset, plus one where the byte sum wrapped (b ^ 0x80 > y ^ 0x80
    // is the unsigned y < b).
    static V carryKey(V b, V offset)
    {
        const V flip = set1(0x80);
        const V y = add(b, offset);
        return sub(y, _mm_cmpgt_epi8(_mm_xor_si128(b, flip), _mm_xor_si128(y, flip)));
    }

    // 32..126: c + 96 lands in 128..222, below -33 as a signed byte.
    static Mask printable(V c) { return _mm_cmpgt_epi8(set1(-33), add(c, set1(96))); }
    static V maskEntries(V t, Mask m) { return _mm_and_si128(t, m); }
    static std::uint64_t nonZeroLanes(V a)
    {
        return static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) & 0xFFFF);
    }

    // a + b for a, b in 0..93: the sum stays below 188, and the smaller of x
    // and x - 94 (which wraps above x when x < 94) is x mod 94.
    static V addMod94(V a, V b)
    {
        const V x = add(a, b);
        return _mm_min_epu8(x, sub(x, set1(94)));
    }
    // a moved up one byte, with the last byte of prev below it.
    static V shiftInOne(V a, V prev) { return _mm_or_si128(_mm_slli_si128(a, 1), _mm_srli_si128(prev, 15)); }
    static V prefixMod94(V a)
    {
        a = addMod94(a, _mm_slli_si128(a, 1));
        a = addMod94(a, _mm_slli_si128(a, 2));
        a = addMod94(a, _mm_slli_si128(a, 4));
        return addMod94(a, _mm_slli_si128(a, 8));
    }
    static V broadcastLast(V a)
    {
        V x = _mm_srli_si128(a, 15);
        x = _mm_unpacklo_epi8(x, x);
        x = _mm_shufflelo_epi16(x, 0);
        return _mm_shuffle_epi32(x, 0);
    }

    static V select(Mask m, V yes, V no) { return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no)); }
    // c + key lies in 33..220; above 126 (0xFE as a flipped signed byte) wraps by 95.
    static V encrypt(V c, V key, Mask m)
    {
        const V e = add(c, key);
        const V over = _mm_cmpgt_epi8(_mm_xor_si128(e, set1(0x80)), set1(126 ^ 0x80));
        return select(m, sub(e, _mm_and_si128(over, set1(95))), c);
    }
    // c - key lies in -62..125 as a signed byte.
    static V decrypt(V c, V key, Mask m)
    {
        const V d = sub(c, key);
        const V under = _mm_cmpgt_epi8(set1(32), d);
        return select(m, add(d, _mm_and_si128(under, set1(95))), c);
    }
};

}  // namespace
}  // namespace talvorin::cipher::kernels

#include "cipher/transform_simd.h"

namespace talvorin::cipher::kernels {

const Set& sse2()
{
    return kernelSet<Sse2>();
}

}  // namespace talvorin::cipher::kernels
