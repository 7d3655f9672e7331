#include "cipher/transform.h"

#include <cstring>

#include "cipher/transform_kernels.h"
#include "common/securezero.h"

namespace talvorin::cipher {

namespace {

constexpr std::size_t kPeriod = 501;
// Buffers longer than a block are cut at a multiple of the table's period,
// where every precomputed stream starts over.
constexpr std::size_t kLongCut = (kBlockSize / kPeriod) * kPeriod;

// The per-position rule, for levels without vectors and for tables of a
// shape the fast paths do not handle. The table index runs 1..500, 0, 1..:
// walking a cursor keeps the loop free of divisions.
template <bool Full, bool Encrypt>
int run(std::uint8_t* p, std::size_t n, const std::int16_t* t, int k, int lo, int hi, int m)
{
    const int r = hi - lo + 1;
    std::size_t idx = 1;
    for (std::size_t i = 0; i < n; ++i) {
        int c = p[i];
        if constexpr (!Full) {
            if (c < lo || c > hi) {
                if (++idx == kPeriod) idx = 0;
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
        if (++idx == kPeriod) idx = 0;
    }
    return k;
}

// Offsets one period on: the same sums plus `step`, mod 255 (kept apart so
// the loop vectorises).
void nextPeriod(const std::uint8_t* __restrict from, std::uint8_t* __restrict to, std::size_t n, int step)
{
    // In bytes: a sum above 255 wraps to 256 less, one short of 255 less.
    const auto st = static_cast<std::uint8_t>(step);
    for (std::size_t j = 0; j < n; ++j) {
        const auto v = static_cast<std::uint8_t>(from[j] + st);
        to[j] = static_cast<std::uint8_t>(v + (v < from[j] ? 1 : 0));
    }
}

bool isFull(const ModeParams& p)
{
    return p.lo == 0 && p.hi == 255;
}

const kernels::Set* kernelsFor(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Sse2: return &kernels::sse2();
    case SimdLevel::Avx2: return &kernels::avx2();
    case SimdLevel::Avx512: return &kernels::avx512();
    case SimdLevel::Scalar: break;
    }
    return nullptr;
}

}  // namespace

bool simdLevelSupported(SimdLevel level)
{
    // Harmless after start-up, and needed if a static initialiser asks first.
    __builtin_cpu_init();
    switch (level) {
    case SimdLevel::Scalar:
    case SimdLevel::Sse2: return true;
    case SimdLevel::Avx2: return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
    return false;
}

SimdLevel detectedSimdLevel()
{
    static const SimdLevel level = simdLevelSupported(SimdLevel::Avx512) ? SimdLevel::Avx512
                                   : simdLevelSupported(SimdLevel::Avx2) ? SimdLevel::Avx2
                                                                         : SimdLevel::Sse2;
    return level;
}

PreparedTable::PreparedTable(const KeyTable& table) : table_(table)
{
    const ModeParams& pr = table_.params;
    const auto& t = table_.entries;
    const bool full = isFull(pr);
    fast_ = full ? pr.modulus == 255 : (pr.lo == 32 && pr.hi == 126 && pr.modulus == 94);
    for (std::size_t i = 1; i < kPeriod && fast_; ++i)
        fast_ = t[i] >= 0 && t[i] < pr.modulus;
    fast_ = fast_ && t[0] == 0 && t[kPeriod] >= 0 && t[kPeriod] <= pr.modulus;
    if (!fast_)
        return;

    const std::size_t len = kBlockSize + 1 + kernels::kStreamPad;
    stream_.reset(new std::uint8_t[len]);  // every byte is written below
    std::uint8_t* s = stream_.get();
    if (full) {
        // One period by the rule, then each next one is the same sums plus
        // the period's total.
        int u = 0;
        for (std::size_t j = 0; j < kPeriod; ++j) {
            s[j] = static_cast<std::uint8_t>(u + 1);
            u += t[j + 1 == kPeriod ? 0 : j + 1];
            if (u >= 255) u -= 255;
        }
        int periodSum = 0;
        for (std::size_t j = 0; j < kPeriod; ++j)
            periodSum += t[j];
        const int step = periodSum % 255;
        for (std::size_t j = kPeriod; j < len; j += kPeriod)
            nextPeriod(s + j - kPeriod, s + j, len - j < kPeriod ? len - j : kPeriod, step);
        // Leading offsets with nothing added yet.
        int exact = 0;
        std::size_t j = 0;
        for (; j <= kBlockSize && exact == 0; ++j)
            exact += t[(j + 1) % kPeriod];  // runs past one period only for an all-zero table
        zeroRun_ = exact == 0 ? kBlockSize + 1 : j;
    } else {
        for (std::size_t j = 0; j < kPeriod; ++j)
            s[j] = static_cast<std::uint8_t>(t[j + 1 == kPeriod ? 0 : j + 1]);
        for (std::size_t j = kPeriod; j < len; j += kPeriod)
            std::memcpy(s + j, s, len - j < kPeriod ? len - j : kPeriod);
    }
}

PreparedTable::~PreparedTable()
{
    secureZero(table_.entries);
    if (stream_)
        secureZero(stream_.get(), kBlockSize + 1 + kernels::kStreamPad);
}

std::shared_ptr<const PreparedTable> prepareTable(const KeyTable& table)
{
    return std::make_shared<const PreparedTable>(table);
}

KeyStream::KeyStream(const KeyTable& table, SimdLevel level) : KeyStream(prepareTable(table), level) {}

KeyStream::KeyStream(std::shared_ptr<const PreparedTable> table, SimdLevel level)
    : prepared_(std::move(table)),
      level_(simdLevelSupported(level) ? level : detectedSimdLevel()),
      k_(prepared_->table().entries[kPeriod])
{
}

void KeyStream::transform(std::span<std::uint8_t> buffer, Direction direction)
{
    const PreparedTable& prep = *prepared_;
    const KeyTable& table = prep.table();
    const ModeParams& pr = table.params;
    const bool full = isFull(pr);
    const bool enc = direction == Direction::Encrypt;
    auto* p = buffer.data();
    std::size_t n = buffer.size();
    const kernels::Set* ks = prep.fast() ? kernelsFor(level_) : nullptr;
    if (!ks) {
        const std::int16_t* t = table.entries.data();
        if (full)
            k_ = enc ? run<true, true>(p, n, t, k_, 0, 255, pr.modulus) : run<true, false>(p, n, t, k_, 0, 255, pr.modulus);
        else
            k_ = enc ? run<false, true>(p, n, t, k_, pr.lo, pr.hi, pr.modulus)
                     : run<false, false>(p, n, t, k_, pr.lo, pr.hi, pr.modulus);
        return;
    }
    while (n > 0) {
        const std::size_t len = n <= kBlockSize ? n : kLongCut;
        if (full)
            k_ = (enc ? ks->fullEncrypt : ks->fullDecrypt)(p, len, prep.keyOffsets(), prep.zeroRun(), k_);
        else
            k_ = (enc ? ks->textEncrypt : ks->textDecrypt)(p, len, prep.entriesByOffset(), k_);
        p += len;
        n -= len;
    }
}

void KeyStream::transformBlocks(std::span<std::uint8_t> data, Direction direction)
{
    for (std::size_t off = 0; off < data.size(); off += kBlockSize) {
        const std::size_t len = data.size() - off < kBlockSize ? data.size() - off : kBlockSize;
        transform(data.subspan(off, len), direction);
    }
}

}  // namespace talvorin::cipher
