// The transform's kernels on SSE2, which every x86-64 processor has.

#include <emmintrin.h>

#include "cipher/transform_simd.h"

namespace talvorin::cipher::kernels {
namespace {

// The 16-byte vector operations that ByteMaskOps builds on. Loads and stores take unaligned
// addresses, and arithmetic is per byte, wrapping modulo 256.
struct Sse2Base {
    using V = __m128i;
    static constexpr std::size_t kWidth = 16;

    static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static V set1(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static V add(V a, V b) { return _mm_add_epi8(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
    static V minU(V a, V b) { return _mm_min_epu8(a, b); }
    static V andv(V a, V b) { return _mm_and_si128(a, b); }
    static V xorv(V a, V b) { return _mm_xor_si128(a, b); }
    // Compares bytes as signed, unlike minU: 0x80 counts as -128 and so is below 0x7F.
    static V gt(V a, V b) { return _mm_cmpgt_epi8(a, b); }
    static V select(V m, V yes, V no) { return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no)); }

    // One bit per byte, bit 0 for byte 0. If only byte 3 is non-zero, the comparison with zero
    // gives 0xFFF7 and the inverse 0x0008; the mask drops the upper bits that the inversion sets.
    static std::uint64_t nonZeroLanes(V a)
    {
        return static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) & 0xFFFF);
    }
    template <int N>
    static V laneShiftUp(V a) { return _mm_slli_si128(a, N); }
    // One lane: nothing to carry across.
    static V acrossLanes(V a) { return a; }
    // a moved up one byte, with the last byte of prev below it.
    static V shiftInOne(V a, V prev) { return _mm_or_si128(_mm_slli_si128(a, 1), _mm_srli_si128(prev, 15)); }
    // SSE2 has no general byte shuffle, so byte 15 is moved to byte 0, doubled to a word, spread
    // over the low four words, then over all four doublewords.
    static V broadcastLast(V a)
    {
        V x = _mm_srli_si128(a, 15);
        x = _mm_unpacklo_epi8(x, x);
        x = _mm_shufflelo_epi16(x, 0);
        return _mm_shuffle_epi32(x, 0);
    }
};

using Sse2 = ByteMaskOps<Sse2Base>;

}  // namespace

const Set& sse2()
{
    return kernelSet<Sse2>();
}

}  // namespace talvorin::cipher::kernels
