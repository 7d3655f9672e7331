#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/transform.h"

using namespace talvorin::cipher;

namespace {

// A table made by hand: the seed k in entry 501 and the given entry 1.
KeyTable handTable(Mode mode, int seed, int entry1 = 0)
{
    KeyTable t;
    t.mode = mode;
    t.params = paramsFor(mode);
    t.entries[501] = static_cast<std::int16_t>(seed);
    t.entries[1] = static_cast<std::int16_t>(entry1);
    return t;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

KeyTable tableFor(std::string_view pw, Mode mode)
{
    std::vector<std::uint8_t> codes(pw.begin(), pw.end());
    return buildKeyTable(codes, mode);
}

// The per-position rule written out plainly: byte p of the content (from 1)
// sits at position i = ((p - 1) mod 32000) + 1 of its block, is shifted by k
// and wrapped once, and k then advances by T[i mod 501], taking m off when
// it exceeds m. Codes outside lo..hi pass and leave k alone.
std::vector<std::uint8_t> reference(std::vector<std::uint8_t> data, const KeyTable& t, Direction d,
                                    int* finalKey = nullptr)
{
    const int lo = t.params.lo, hi = t.params.hi, m = t.params.modulus, r = hi - lo + 1;
    int k = t.entries[501];
    for (std::size_t p = 1; p <= data.size(); ++p) {
        const std::size_t i = ((p - 1) % 32000) + 1;
        const int c = data[p - 1];
        if (c < lo || c > hi)
            continue;
        int e;
        if (d == Direction::Encrypt) {
            e = c + k;
            if (e > hi)
                e = e - r;
        } else {
            e = c - k;
            if (e < lo)
                e = e + r;
        }
        data[p - 1] = static_cast<std::uint8_t>(e);
        k = k + t.entries[i % 501];
        if (k > m)
            k = k - m;
    }
    if (finalKey)
        *finalKey = k;
    return data;
}

constexpr std::size_t kBoundarySizes[] = {0, 1, 25, 501, 31999, 32000, 32001, 64000, 64001};

}  // namespace

// Worked values of the transform, each one byte with the seed as k.
TEST(Transform, WorkedValues)
{
    struct Case {
        Mode mode;
        Direction dir;
        int code, k, expected;
    };
    const Case cases[] = {
        {Mode::Text, Direction::Encrypt, 126, 94, 125},  // worked value: 220 - 95
        {Mode::Text, Direction::Encrypt, 32, 94, 126},   // worked value: no wrap
        {Mode::Text, Direction::Encrypt, 32, 0, 32},     // worked value
        {Mode::Text, Direction::Decrypt, 32, 94, 33},    // worked value: -62 + 95
        {Mode::Text, Direction::Decrypt, 125, 94, 126},  // worked value: 31 + 95
        {Mode::Full, Direction::Encrypt, 255, 255, 254}, // worked value: 510 - 256
        {Mode::Full, Direction::Decrypt, 0, 255, 1},     // worked value: -255 + 256
        {Mode::Full, Direction::Encrypt, 7, 0, 7},       // derived by hand: k = 0 keeps it
        {Mode::Text, Direction::Encrypt, 126, 1, 32},    // derived by hand: 127 - 95
        {Mode::Text, Direction::Decrypt, 32, 1, 126},    // derived by hand: 31 + 95
    };
    for (const Case& c : cases) {
        const KeyTable t = handTable(c.mode, c.k);
        KeyStream ks(t);
        std::uint8_t b[] = {static_cast<std::uint8_t>(c.code)};
        ks.transform(b, c.dir);
        EXPECT_EQ(b[0], c.expected) << "code " << c.code << " k " << c.k;
    }
}

TEST(Transform, KeyAdvance)
{
    struct Case {
        Mode mode;
        int k, entry, expected;
    };
    const Case cases[] = {
        {Mode::Text, 94, 93, 93},    // worked value: 187 - 94
        {Mode::Text, 1, 93, 94},     // worked value: 94 is not above 94
        {Mode::Full, 255, 254, 254}, // derived by hand: 509 - 255
        {Mode::Full, 1, 254, 255},   // derived by hand: 255 is not above 255
        {Mode::Text, 40, 0, 40},     // derived by hand
    };
    for (const Case& c : cases) {
        const KeyTable t = handTable(c.mode, c.k, c.entry);
        KeyStream ks(t);
        EXPECT_EQ(ks.key(), c.k);
        std::uint8_t b[] = {'A'};
        ks.transform(b, Direction::Encrypt);
        EXPECT_EQ(ks.key(), c.expected) << "k " << c.k << " entry " << c.entry;
    }
}

TEST(Transform, MatchesThePerPositionRuleAtEveryBlockBoundary)
{
    for (Mode mode : {Mode::Text, Mode::Full}) {
        const KeyTable t = tableFor("Boundary key #1", mode);
        for (std::size_t n : kBoundarySizes) {
            const auto plain = randomBytes(n, static_cast<unsigned>(n) + 1);
            for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
                auto data = plain;
                KeyStream ks(t);
                ks.transformBlocks(data, d);
                int k = -1;
                ASSERT_EQ(data, reference(plain, t, d, &k)) << "size " << n;
                EXPECT_EQ(ks.key(), k) << "size " << n;
            }
        }
    }
}

// Hand-made tables at the edges of the key's range: a zero seed with zero
// entries ahead (k stays 0 until the first entry above 0), a seed of m,
// entries of m - 1 (a wrap at every step), and an all-zero table.
TEST(Transform, MatchesThePerPositionRuleForEdgeTables)
{
    std::mt19937 rng(11);
    for (Mode mode : {Mode::Text, Mode::Full}) {
        const int m = paramsFor(mode).modulus;
        std::vector<KeyTable> tables;
        auto add = [&](int seed, auto entry) {
            KeyTable t = handTable(mode, seed);
            for (std::size_t n = 1; n <= 500; ++n)
                t.entries[n] = static_cast<std::int16_t>(entry(n));
            tables.push_back(t);
        };
        add(0, [](std::size_t) { return 0; });
        add(7, [](std::size_t) { return 0; });
        add(0, [](std::size_t n) { return n < 40 ? 0 : 3; });
        add(0, [](std::size_t n) { return n == 500 ? 1 : 0; });
        add(m, [&](std::size_t) { return m - 1; });
        add(m, [](std::size_t) { return 0; });
        add(0, [&](std::size_t n) { return n % 2 ? m - 1 : 1; });
        for (int i = 0; i < 20; ++i)
            add(static_cast<int>(rng() % (m + 1)), [&](std::size_t) {
                const auto v = rng() % 4;
                return v == 0 ? 0 : v == 1 ? m - 1 : static_cast<int>(rng() % m);
            });
        for (const KeyTable& t : tables) {
            for (std::size_t n : {1001u, 1002u, 1503u, 32000u, 64001u}) {
                const auto plain = randomBytes(n, static_cast<unsigned>(n));
                for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
                    auto data = plain;
                    KeyStream ks(t);
                    ks.transformBlocks(data, d);
                    int k = -1;
                    ASSERT_EQ(data, reference(plain, t, d, &k))
                        << "seed " << t.entries[501] << " entry1 " << t.entries[1] << " size " << n;
                    ASSERT_EQ(ks.key(), k);
                }
            }
        }
    }
}

TEST(Transform, RoundTripsBothWaysAtEveryBlockBoundary)
{
    for (Mode mode : {Mode::Text, Mode::Full}) {
        const KeyTable t = tableFor("r\xE9und trip", mode);
        for (std::size_t n : kBoundarySizes) {
            const auto plain = randomBytes(n, static_cast<unsigned>(n) * 3 + 2);
            for (auto [first, second] : {std::pair{Direction::Encrypt, Direction::Decrypt},
                                         std::pair{Direction::Decrypt, Direction::Encrypt}}) {
                auto data = plain;
                KeyStream a(t);
                a.transformBlocks(data, first);
                if (mode == Mode::Full && n >= 1000) {
                    EXPECT_NE(data, plain) << "size " << n;
                }
                KeyStream b(t);
                b.transformBlocks(data, second);
                ASSERT_EQ(data, plain) << "size " << n;
            }
        }
    }
}

// Byte 32001 starts a new block: table index 1 with the key left by block 1,
// not index 32001 mod 501 = 438.
TEST(Transform, SecondBlockRestartsTheTableIndex)
{
    KeyTable t = tableFor("index", Mode::Full);
    std::vector<std::uint8_t> data(32001, 0);
    KeyStream blocks(t);
    blocks.transformBlocks(data, Direction::Encrypt);

    KeyStream first(t);
    std::vector<std::uint8_t> block1(32000, 0);
    first.transform(block1, Direction::Encrypt);
    const int k = first.key();
    EXPECT_EQ(data[32000], k);  // 0 + k, since k <= 255
    // The key after byte 32001 advanced by T[1], not T[438].
    int expected = k + t.entries[1];
    if (expected > 255)
        expected -= 255;
    EXPECT_EQ(blocks.key(), expected);
    ASSERT_NE(t.entries[1], t.entries[438]);
}

TEST(Transform, TextModeLeavesOtherCodesAndTheKeyAlone)
{
    const KeyTable t = tableFor("text only", Mode::Text);
    std::vector<std::uint8_t> others;
    for (int c = 0; c < 32; ++c)
        others.push_back(static_cast<std::uint8_t>(c));
    for (int c = 127; c < 256; ++c)
        others.push_back(static_cast<std::uint8_t>(c));
    for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
        auto data = others;
        KeyStream ks(t);
        ks.transform(data, d);
        EXPECT_EQ(data, others);
        EXPECT_EQ(ks.key(), t.entries[501]);
    }

    // Every printable code stays printable.
    std::vector<std::uint8_t> printable;
    for (int rep = 0; rep < 20; ++rep)
        for (int c = 32; c <= 126; ++c)
            printable.push_back(static_cast<std::uint8_t>(c));
    for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
        auto data = printable;
        KeyStream ks(t);
        ks.transform(data, d);
        for (auto c : data)
            ASSERT_TRUE(c >= 32 && c <= 126) << int(c);
    }
}

// Skipped codes still use up their position: "A\nB" encrypts B with the key
// advanced by T[1] only, and the next printable one by T[1] + T[3].
TEST(Transform, SkippedCodesKeepTheirPosition)
{
    const KeyTable t = tableFor("pos", Mode::Text);
    std::vector<std::uint8_t> mixed = {'A', '\n', 'B', 0xE9, 'C'};
    std::vector<std::uint8_t> data = mixed;
    KeyStream ks(t);
    ks.transform(data, Direction::Encrypt);
    EXPECT_EQ(data, reference(mixed, t, Direction::Encrypt));
    EXPECT_EQ(data[1], '\n');
    EXPECT_EQ(data[3], 0xE9);
}

TEST(Transform, PositionFiveHundredOneAddsEntryZero)
{
    const KeyTable t = tableFor("five-oh-one", Mode::Text);
    std::vector<std::uint8_t> a(500, 'x'), b(501, 'x');
    KeyStream ka(t), kb(t);
    ka.transform(a, Direction::Encrypt);
    kb.transform(b, Direction::Encrypt);
    EXPECT_EQ(ka.key(), kb.key());
}

TEST(Transform, EmptyBufferKeepsTheKey)
{
    const KeyTable t = tableFor("empty", Mode::Full);
    KeyStream ks(t);
    std::vector<std::uint8_t> none;
    ks.transform(none, Direction::Encrypt);
    ks.transformBlocks(none, Direction::Decrypt);
    EXPECT_EQ(ks.key(), t.entries[501]);
}
