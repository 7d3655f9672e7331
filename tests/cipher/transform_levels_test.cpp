// Every instruction-set level of the transform against the per-position rule
// written out plainly, at the lengths, alignments, keys and tables where the
// vector paths change course.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/transform.h"

using namespace talvorin::cipher;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512};

std::string levelName(SimdLevel l)
{
    constexpr const char* names[] = {"scalar", "sse2", "avx2", "avx512"};
    return names[static_cast<int>(l)];
}

// The rule for a run of buffers, each restarting its positions at 1 while k
// carries on: shift by k and wrap once, then k += T[i mod 501], less m when
// above m. Codes outside lo..hi pass and leave k alone.
Bytes reference(Bytes data, const KeyTable& t, Direction d, const std::vector<std::size_t>& cuts, int* finalKey)
{
    const int lo = t.params.lo, hi = t.params.hi, m = t.params.modulus, r = hi - lo + 1;
    int k = t.entries[501];
    std::size_t p = 0;
    for (std::size_t len : cuts) {
        for (std::size_t i = 1; i <= len; ++i, ++p) {
            const int c = data[p];
            if (c < lo || c > hi)
                continue;
            int e = d == Direction::Encrypt ? c + k : c - k;
            if (e > hi)
                e -= r;
            if (e < lo)
                e += r;
            data[p] = static_cast<std::uint8_t>(e);
            k += t.entries[i % 501];
            if (k > m)
                k -= m;
        }
    }
    *finalKey = k;
    return data;
}

KeyTable handTable(Mode mode, int seed, const std::vector<int>& entries)
{
    KeyTable t;
    t.mode = mode;
    t.params = paramsFor(mode);
    for (std::size_t n = 1; n <= 500; ++n)
        t.entries[n] = static_cast<std::int16_t>(entries[(n - 1) % entries.size()]);
    t.entries[501] = static_cast<std::int16_t>(seed);
    return t;
}

KeyTable builtTable(std::string_view pw, Mode mode)
{
    const Bytes codes(pw.begin(), pw.end());
    return buildKeyTable(codes, mode);
}

// Random bytes, printable text, or bytes crowded at the edges of the
// printable range (31, 32, 126, 127) where the in-range test can slip.
Bytes makeData(std::size_t n, int kind, std::mt19937& rng)
{
    constexpr std::uint8_t edges[] = {0, 31, 32, 33, 125, 126, 127, 128, 255, 'a'};
    Bytes v(n);
    for (auto& b : v) {
        const auto x = rng();
        b = kind == 0 ? static_cast<std::uint8_t>(x) : kind == 1 ? static_cast<std::uint8_t>(32 + x % 95) : edges[x % 10];
    }
    return v;
}

// Runs the level over `cuts` of `plain`, placed `misalign` bytes into a
// guarded allocation, and checks bytes, final key and the guard bytes.
::testing::AssertionResult matches(SimdLevel level, const KeyTable& t, const std::shared_ptr<const PreparedTable>& prep,
                                   const Bytes& plain, Direction d, const std::vector<std::size_t>& cuts,
                                   std::size_t misalign, bool blocks = false)
{
    constexpr std::size_t kGuard = 80;
    Bytes space(misalign + plain.size() + kGuard, 0xA5);
    std::copy(plain.begin(), plain.end(), space.begin() + static_cast<std::ptrdiff_t>(misalign));
    KeyStream ks(prep, level);
    std::size_t off = misalign;
    for (std::size_t len : cuts) {
        const std::span<std::uint8_t> piece(space.data() + off, len);
        if (blocks)
            ks.transformBlocks(piece, d);
        else
            ks.transform(piece, d);
        off += len;
    }
    int k = -1;
    std::vector<std::size_t> refCuts;
    for (std::size_t len : cuts) {
        if (!blocks) {
            refCuts.push_back(len);
            continue;
        }
        for (std::size_t o = 0; o < len; o += kBlockSize)
            refCuts.push_back(std::min(kBlockSize, len - o));
    }
    const Bytes want = reference(plain, t, d, refCuts, &k);
    const Bytes got(space.begin() + static_cast<std::ptrdiff_t>(misalign), space.end() - kGuard);
    for (std::size_t i = 0; i < space.size(); ++i)
        if ((i < misalign || i >= misalign + plain.size()) && space[i] != 0xA5)
            return ::testing::AssertionFailure() << "wrote outside the buffer at " << i;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "first difference at byte " << i << ": " << int(got[i])
                                                 << " instead of " << int(want[i]);
    if (ks.key() != k)
        return ::testing::AssertionFailure() << "key " << ks.key() << " instead of " << k;
    return ::testing::AssertionSuccess();
}

class Levels : public ::testing::TestWithParam<SimdLevel> {
protected:
    void SetUp() override
    {
        if (!simdLevelSupported(GetParam()))
            GTEST_SKIP() << levelName(GetParam()) << " is not supported on this processor";
    }
};

const Direction kDirections[] = {Direction::Encrypt, Direction::Decrypt};
const Mode kModes[] = {Mode::Text, Mode::Full};

}  // namespace

TEST(SimdLevels, DetectedLevelIsSupportedAndUsedByDefault)
{
    EXPECT_TRUE(simdLevelSupported(detectedSimdLevel()));
    EXPECT_TRUE(simdLevelSupported(SimdLevel::Sse2));
    KeyStream ks(builtTable("x", Mode::Full));
    EXPECT_EQ(ks.level(), detectedSimdLevel());
}

// Every length up to a few vectors, then the lengths around the 501-byte
// period and the block, at every misalignment of a 64-byte vector.
TEST_P(Levels, EveryLengthAndAlignment)
{
    std::mt19937 rng(3);
    for (Mode mode : kModes) {
        const KeyTable t = builtTable("lengths & alignments", mode);
        const auto prep = prepareTable(t);
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n <= 200; ++n)
            lengths.push_back(n);
        for (std::size_t n : {255u, 256u, 257u, 500u, 501u, 502u, 1002u, 1003u, 31999u, 32000u})
            lengths.push_back(n);
        for (std::size_t n : lengths) {
            const Bytes plain = makeData(n, static_cast<int>(n % 3), rng);
            for (Direction d : kDirections)
                for (std::size_t mis : {0u, 1u, 7u, 31u, 63u})
                    ASSERT_TRUE(matches(GetParam(), t, prep, plain, d, {n}, mis))
                        << "mode " << int(mode) << " size " << n << " misalign " << mis;
        }
    }
}

// A file's blocks (positions restart every 32000 bytes) and one buffer
// longer than a block (positions run on), each from every kind of data.
TEST_P(Levels, BlocksAndLongBuffers)
{
    std::mt19937 rng(5);
    for (Mode mode : kModes) {
        const KeyTable t = builtTable("r\xE9und the blocks", mode);
        const auto prep = prepareTable(t);
        for (std::size_t n : {32001u, 64000u, 64001u, 100003u}) {
            for (int kind = 0; kind < 3; ++kind) {
                const Bytes plain = makeData(n, kind, rng);
                for (Direction d : kDirections) {
                    ASSERT_TRUE(matches(GetParam(), t, prep, plain, d, {n}, 3, true)) << "blocks of " << n;
                    ASSERT_TRUE(matches(GetParam(), t, prep, plain, d, {n}, 0)) << "one buffer of " << n;
                }
            }
        }
    }
}

// Every start key and every entry value: for each seed 0..m a table whose
// entries walk all of 0..m-1, in order and in a shuffled order; buffers
// handed over in uneven pieces so the key carries across calls.
TEST_P(Levels, EverySeedAndEntryValue)
{
    std::mt19937 rng(7);
    for (Mode mode : kModes) {
        const int m = paramsFor(mode).modulus;
        std::vector<int> ascending(static_cast<std::size_t>(m));
        for (int v = 0; v < m; ++v)
            ascending[static_cast<std::size_t>(v)] = v;
        std::vector<int> shuffled = ascending;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        for (int seed = 0; seed <= m; ++seed) {
            for (const auto* entries : {&ascending, &shuffled}) {
                const KeyTable t = handTable(mode, seed, *entries);
                const auto prep = prepareTable(t);
                const Bytes plain = makeData(2100, seed % 3, rng);
                for (Direction d : kDirections)
                    ASSERT_TRUE(matches(GetParam(), t, prep, plain, d, {1, 64, 1003, 33, 999}, 1))
                        << "mode " << int(mode) << " seed " << seed;
            }
        }
    }
}

// A key of 0 stays 0 until a byte adds a non-zero entry: zero seeds with
// leading zero entries, entries of m - 1 that wrap at every step, an all-zero
// table, and text whose first printable bytes fall on zero entries.
TEST_P(Levels, KeysAtTheEdgesOfTheirRange)
{
    std::mt19937 rng(9);
    for (Mode mode : kModes) {
        const int m = paramsFor(mode).modulus;
        std::vector<KeyTable> tables;
        tables.push_back(handTable(mode, 0, {0}));
        tables.push_back(handTable(mode, m, {0}));
        tables.push_back(handTable(mode, m, {m - 1}));
        tables.push_back(handTable(mode, 0, {m - 1}));
        tables.push_back(handTable(mode, 1, {m - 1, 1}));
        for (std::size_t lead : {1u, 2u, 15u, 16u, 40u, 63u, 64u, 65u, 130u, 499u}) {
            std::vector<int> e(500, 0);
            for (std::size_t n = lead; n < 500; ++n)
                e[n] = static_cast<int>(1 + rng() % static_cast<unsigned>(m - 1));
            tables.push_back(handTable(mode, 0, e));
            e[lead] = 0;
            tables.push_back(handTable(mode, 0, e));
        }
        for (const KeyTable& t : tables) {
            const auto prep = prepareTable(t);
            for (int kind = 0; kind < 3; ++kind) {
                Bytes plain = makeData(33000, kind, rng);
                // Long runs of codes that pass, then printable ones.
                for (std::size_t i = 0; i < 300; ++i)
                    plain[i] = i < 150 ? '\n' : plain[i];
                for (Direction d : kDirections) {
                    ASSERT_TRUE(matches(GetParam(), t, prep, plain, d, {33000}, 0, true))
                        << "mode " << int(mode) << " seed " << t.entries[501] << " entry1 " << t.entries[1];
                    ASSERT_TRUE(matches(GetParam(), t, prep, plain, d, {17, 150, 5000}, 5))
                        << "mode " << int(mode) << " seed " << t.entries[501];
                }
            }
        }
    }
}

// Tables from real passwords of many lengths and characters, round-tripped
// through two different levels: what one level writes, every other reads.
TEST_P(Levels, RoundTripsWithEveryOtherLevel)
{
    std::mt19937 rng(13);
    for (Mode mode : kModes) {
        for (int i = 0; i < 12; ++i) {
            std::string pw(1 + rng() % 501, ' ');
            for (auto& c : pw)
                c = static_cast<char>(1 + rng() % 255);
            const auto prep = prepareTable(builtTable(pw, mode));
            const Bytes plain = makeData(70001, i % 3, rng);
            for (SimdLevel other : kLevels) {
                if (!simdLevelSupported(other))
                    continue;
                Bytes data = plain;
                KeyStream(prep, GetParam()).transformBlocks(data, Direction::Encrypt);
                Bytes again = data;
                KeyStream(prep, other).transformBlocks(again, Direction::Decrypt);
                ASSERT_EQ(again, plain) << levelName(GetParam()) << " then " << levelName(other);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transform, Levels, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return levelName(info.param); });

// A key stream keeps what it needs: built from a table that is gone, or
// copied, it goes on as the original would.
TEST(KeyStreamOwnership, OutlivesItsTableAndCopiesCarryTheKey)
{
    std::mt19937 rng(17);
    const Bytes plain = makeData(40000, 0, rng);
    const KeyTable t = builtTable("own it", Mode::Text);
    Bytes want = plain;
    KeyStream(t).transformBlocks(want, Direction::Encrypt);

    KeyStream ks(builtTable("own it", Mode::Text));  // the table is a temporary
    Bytes got = plain;
    ks.transformBlocks(std::span(got).first(32000), Direction::Encrypt);
    KeyStream copy = ks;
    copy.transformBlocks(std::span(got).subspan(32000), Direction::Encrypt);
    EXPECT_EQ(got, want);
    EXPECT_EQ(copy.table().entries, t.entries);
}
