// The transform's kernels on AVX-512 (F and BW); built with those sets and
// only called after the processor reported them.

#include <immintrin.h>

#include "cipher/transform_simd.h"

namespace talvorin::cipher::kernels {
namespace {

// Comparisons give mask registers, so the mode operations are its own:
// masked adds and subtracts in place of the byte-mask arithmetic.
struct Avx512 {
    using V = __m512i;
    using Mask = __mmask64;
    static constexpr std::size_t kWidth = 64;

    static V load(const void* p) { return _mm512_loadu_si512(p); }
    static void store(void* p, V v) { _mm512_storeu_si512(p, v); }
    static V set1(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }
    static V add(V a, V b) { return _mm512_add_epi8(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi8(a, b); }
    static V minU(V a, V b) { return _mm512_min_epu8(a, b); }

    static V carryKey(V b, V offset)
    {
        const V y = add(b, offset);
        return _mm512_mask_sub_epi8(y, _mm512_cmplt_epu8_mask(y, b), y, set1(-1));
    }

    static Mask printable(V c) { return _mm512_cmplt_epu8_mask(sub(c, set1(32)), set1(95)); }
    static V maskEntries(V t, Mask m) { return _mm512_maskz_mov_epi8(m, t); }
    static std::uint64_t nonZeroLanes(V a) { return _mm512_test_epi8_mask(a, a); }

    template <int N>
    static V laneShiftUp(V a) { return _mm512_bslli_epi128(a, N); }
    // Each 128-bit lane's total, then their running sums over the lanes below
    // it, added to every byte of the lane.
    static V acrossLanes(V a)
    {
        const V zero = _mm512_setzero_si512();
        V lanes = _mm512_alignr_epi64(_mm512_shuffle_epi8(a, set1(15)), zero, 6);
        lanes = addMod94<Avx512>(lanes, _mm512_alignr_epi64(lanes, zero, 6));
        lanes = addMod94<Avx512>(lanes, _mm512_alignr_epi64(lanes, zero, 4));
        return addMod94<Avx512>(a, lanes);
    }
    // a moved up one byte, with the last byte of prev below it.
    static V shiftInOne(V a, V prev) { return _mm512_alignr_epi8(a, _mm512_alignr_epi64(a, prev, 6), 15); }
    static V broadcastLast(V a)
    {
        const V last = _mm512_shuffle_epi8(a, set1(15));
        return _mm512_shuffle_i64x2(last, last, 0xFF);
    }

    static V encrypt(V c, V key, Mask m)
    {
        const V e = _mm512_mask_add_epi8(c, m, c, key);
        return _mm512_mask_sub_epi8(e, _mm512_mask_cmpgt_epu8_mask(m, e, set1(126)), e, set1(95));
    }
    // c - key lies in -62..125 as a signed byte.
    static V decrypt(V c, V key, Mask m)
    {
        const V d = _mm512_mask_sub_epi8(c, m, c, key);
        return _mm512_mask_add_epi8(d, _mm512_mask_cmplt_epi8_mask(m, d, set1(32)), d, set1(95));
    }
};

}  // namespace

const Set& avx512()
{
    return kernelSet<Avx512>();
}

}  // namespace talvorin::cipher::kernels
