#include <gtest/gtest.h>

#include <stdexcept>

#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/trailer.h"

using namespace talvorin::cipher;

namespace {

std::vector<std::uint8_t> codes(std::string_view s) { return {s.begin(), s.end()}; }

void expectWellFormed(const KeyTable& t)
{
    EXPECT_EQ(t.entries[0], 0);
    for (std::size_t n = 1; n < kTableSize; ++n) {
        EXPECT_GE(t.entries[n], 0) << n;
        EXPECT_LT(t.entries[n], t.params.modulus) << n;
    }
}

}  // namespace

TEST(KeyTable, ModeSetsItsParameters)
{
    const KeyTable text = buildKeyTable(codes("x"), Mode::Text);
    EXPECT_EQ(text.mode, Mode::Text);
    EXPECT_EQ(text.params.lo, 32);
    EXPECT_EQ(text.params.hi, 126);
    EXPECT_EQ(text.params.modulus, 94);
    EXPECT_EQ(text.params.range(), 95);
    const KeyTable full = buildKeyTable(codes("x"), Mode::Full);
    EXPECT_EQ(full.mode, Mode::Full);
    EXPECT_EQ(full.params.lo, 0);
    EXPECT_EQ(full.params.hi, 255);
    EXPECT_EQ(full.params.modulus, 255);
    EXPECT_EQ(full.params.range(), 256);
}

// A mode without a key table is an error, never another mode's parameters.
TEST(KeyTable, AnUnknownModeHasNoTable)
{
    EXPECT_THROW(paramsFor(static_cast<Mode>(0)), std::invalid_argument);
    EXPECT_THROW(buildKeyTable(codes("x"), static_cast<Mode>(3)), std::invalid_argument);
    EXPECT_THROW(trailerFor(static_cast<Mode>(3)), std::invalid_argument);
}

// A one-character password with code c gives entry n = (n * c) mod m.
TEST(KeyTable, OneCharacterGivesMultiplesOfItsCode)
{
    for (Mode mode : {Mode::Text, Mode::Full}) {
        for (int c : {1, 32, 65, 93, 94, 127, 200, 254, 255}) {
            const std::uint8_t pw[] = {static_cast<std::uint8_t>(c)};
            const KeyTable t = buildKeyTable(pw, mode);
            const int m = t.params.modulus;
            expectWellFormed(t);
            for (int n = 1; n <= 501; ++n)
                ASSERT_EQ(t.entries[n], (n * c) % m) << "c=" << c << " n=" << n;
        }
    }
}

// Three characters a b c: passes add a b c, b c a, c a b, ... The expected
// entries are the sums of the worked example, written out by hand.
TEST(KeyTable, ThreeCharactersFollowTheWorkedExample)
{
    struct Case {
        std::uint8_t a, b, c;
    };
    for (Case pw : {Case{'a', 'b', 'c'}, Case{200, 10, 255}, Case{1, 2, 3}}) {
        for (Mode mode : {Mode::Text, Mode::Full}) {
            const int a = pw.a, b = pw.b, c = pw.c;
            const int m = paramsFor(mode).modulus;
            int e[11] = {};
            e[1] = a % m;
            e[2] = (a + b) % m;
            e[3] = (a + b + c) % m;
            e[4] = (e[3] + b) % m;
            e[5] = (e[4] + c) % m;
            e[6] = (e[5] + a) % m;
            e[7] = (e[6] + c) % m;
            e[8] = (e[7] + a) % m;
            e[9] = (e[8] + b) % m;
            e[10] = (e[9] + a) % m;
            const std::uint8_t bytes[] = {pw.a, pw.b, pw.c};
            const KeyTable t = buildKeyTable(bytes, mode);
            for (int n = 1; n <= 10; ++n)
                EXPECT_EQ(t.entries[n], e[n]) << "n=" << n << " a=" << a;
            expectWellFormed(t);
        }
    }
}

// Pass q starts at character (q mod L) + 1 and the sum runs on; after q whole
// passes the sum is (q * S) mod m.
TEST(KeyTable, RotatesOnePlacePerPassAndSumRunsOn)
{
    std::mt19937 rng(7);
    for (std::size_t len : {2u, 5u, 7u, 250u, 500u}) {
        std::vector<std::uint8_t> pw(len);
        for (auto& b : pw)
            b = static_cast<std::uint8_t>(rng());
        for (Mode mode : {Mode::Text, Mode::Full}) {
            const int m = paramsFor(mode).modulus;
            const KeyTable t = buildKeyTable(pw, mode);
            int s = 0;
            std::size_t n = 1;
            for (std::size_t q = 0; n <= 501; ++q) {
                for (std::size_t j = 0; j < len && n <= 501; ++j, ++n) {
                    s = (s + pw[(q + j) % len]) % m;
                    ASSERT_EQ(t.entries[n], s) << "len=" << len << " n=" << n;
                }
                if (n <= 501) {
                    const int total = std::accumulate(pw.begin(), pw.end(), 0);
                    ASSERT_EQ(s, static_cast<int>(((q + 1) * total) % m));
                }
            }
            expectWellFormed(t);
        }
    }
}

TEST(KeyTable, FiveHundredOneCharactersAreUsedOnceInOrder)
{
    std::vector<std::uint8_t> pw(501);
    for (std::size_t i = 0; i < pw.size(); ++i)
        pw[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
    for (Mode mode : {Mode::Text, Mode::Full}) {
        const int m = paramsFor(mode).modulus;
        const KeyTable t = buildKeyTable(pw, mode);
        int s = 0;
        for (std::size_t n = 1; n <= 501; ++n) {
            s = (s + pw[n - 1]) % m;
            ASSERT_EQ(t.entries[n], s) << n;
        }
    }
}

TEST(KeyTable, HighCodesCountAsUnsigned)
{
    const std::uint8_t pw[] = {0xE9, 0x80};
    const KeyTable t = buildKeyTable(pw, Mode::Full);
    EXPECT_EQ(t.entries[1], 0xE9 % 255);
    EXPECT_EQ(t.entries[2], (0xE9 + 0x80) % 255);
    EXPECT_EQ(t.entries[3], (0xE9 + 0x80 + 0x80) % 255);  // second pass starts at 0x80
}

TEST(KeyTable, ModesDifferOnlyThroughTheModulus)
{
    // Running sums that never reach 94 are reduced by neither modulus.
    std::vector<std::uint8_t> small(501, 0);
    small[0] = 50;
    small[10] = 43;  // total 93
    EXPECT_EQ(buildKeyTable(small, Mode::Text).entries, buildKeyTable(small, Mode::Full).entries);

    // With codes of 32 or more, entry 3 = (a + b + c) mod m, and a + b + c
    // (96..765) never has the same remainder by 94 and by 255.
    for (std::string_view pw : {"   ", "abc", "~~~", "Pass word!"}) {
        const KeyTable text = buildKeyTable(codes(pw), Mode::Text);
        const KeyTable full = buildKeyTable(codes(pw), Mode::Full);
        EXPECT_NE(text.entries[3], full.entries[3]) << pw;
    }
}

TEST(KeyTable, BuildsAreRepeatable)
{
    const KeyTable first = buildKeyTable(codes("secret"), Mode::Text);
    (void)buildKeyTable(codes("something else entirely"), Mode::Full);
    const KeyTable again = buildKeyTable(codes("secret"), Mode::Text);
    EXPECT_EQ(first.entries, again.entries);
}
