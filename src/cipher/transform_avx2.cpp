// The transform's kernels on AVX2; built with -mavx2 and only called after
// the processor reported AVX2.

#include <immintrin.h>

#include "cipher/transform_kernels.h"

namespace talvorin::cipher::kernels {
namespace {

struct Avx2 {
    using V = __m256i;
    using Mask = __m256i;
    static constexpr std::size_t kWidth = 32;

    static V load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static V set1(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static V add(V a, V b) { return _mm256_add_epi8(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }

    static V carryKey(V b, V offset)
    {
        const V flip = set1(0x80);
        const V y = add(b, offset);
        return sub(y, _mm256_cmpgt_epi8(_mm256_xor_si256(b, flip), _mm256_xor_si256(y, flip)));
    }

    static Mask printable(V c) { return _mm256_cmpgt_epi8(set1(-33), add(c, set1(96))); }
    static V maskEntries(V t, Mask m) { return _mm256_and_si256(t, m); }
    static std::uint64_t nonZeroLanes(V a)
    {
        return static_cast<std::uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, _mm256_setzero_si256())));
    }

    static V addMod94(V a, V b)
    {
        const V x = add(a, b);
        return _mm256_min_epu8(x, sub(x, set1(94)));
    }
    // a moved up one byte, with the last byte of prev below it.
    static V shiftInOne(V a, V prev) { return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(prev, a, 0x21), 15); }
    static V prefixMod94(V a)
    {
        a = addMod94(a, _mm256_slli_si256(a, 1));
        a = addMod94(a, _mm256_slli_si256(a, 2));
        a = addMod94(a, _mm256_slli_si256(a, 4));
        a = addMod94(a, _mm256_slli_si256(a, 8));
        // The low lane's total into every byte of the high lane.
        const V last = _mm256_shuffle_epi8(a, set1(15));
        return addMod94(a, _mm256_permute2x128_si256(last, last, 0x08));
    }
    static V broadcastLast(V a) { return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(a, set1(15)), 0xFF); }

    static V encrypt(V c, V key, Mask m)
    {
        const V e = add(c, key);
        const V over = _mm256_cmpgt_epi8(_mm256_xor_si256(e, set1(0x80)), set1(126 ^ 0x80));
        return _mm256_blendv_epi8(c, sub(e, _mm256_and_si256(over, set1(95))), m);
    }
    static V decrypt(V c, V key, Mask m)
    {
        const V d = sub(c, key);
        const V under = _mm256_cmpgt_epi8(set1(32), d);
        return _mm256_blendv_epi8(c, add(d, _mm256_and_si256(under, set1(95))), m);
    }
};

}  // namespace
}  // namespace talvorin::cipher::kernels

#include "cipher/transform_simd.h"

namespace talvorin::cipher::kernels {

const Set& avx2()
{
    return kernelSet<Avx2>();
}

}  // namespace talvorin::cipher::kernels
