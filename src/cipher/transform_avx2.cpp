// The transform's kernels on AVX2; built with -mavx2 and only called after
// the processor reported AVX2.

#include <immintrin.h>

#include "cipher/transform_simd.h"

namespace talvorin::cipher::kernels {
namespace {

struct Avx2Base {
    using V = __m256i;
    static constexpr std::size_t kWidth = 32;

    static V load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static V set1(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static V add(V a, V b) { return _mm256_add_epi8(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V minU(V a, V b) { return _mm256_min_epu8(a, b); }
    static V andv(V a, V b) { return _mm256_and_si256(a, b); }
    static V xorv(V a, V b) { return _mm256_xor_si256(a, b); }
    static V gt(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
    static V select(V m, V yes, V no) { return _mm256_blendv_epi8(no, yes, m); }

    static std::uint64_t nonZeroLanes(V a)
    {
        return static_cast<std::uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, _mm256_setzero_si256())));
    }
    template <int N>
    static V laneShiftUp(V a) { return _mm256_slli_si256(a, N); }
    // The low lane's total into every byte of the high lane.
    static V acrossLanes(V a)
    {
        const V last = _mm256_shuffle_epi8(a, set1(15));
        return addMod94<Avx2Base>(a, _mm256_permute2x128_si256(last, last, 0x08));
    }
    // a moved up one byte, with the last byte of prev below it.
    static V shiftInOne(V a, V prev) { return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(prev, a, 0x21), 15); }
    static V broadcastLast(V a) { return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(a, set1(15)), 0xFF); }
};

using Avx2 = ByteMaskOps<Avx2Base>;

}  // namespace

const Set& avx2()
{
    return kernelSet<Avx2>();
}

}  // namespace talvorin::cipher::kernels
