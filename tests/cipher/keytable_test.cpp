#include <gtest/gtest.h>

#include <stdexcept>

#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"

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

// Encryption refuses a password whose key leaves the text readable: all of
// it ("^" in text mode), or most of it after undoing one shift, when the
// codes share a factor with the modulus or add up to a multiple of it.
TEST(KeyTable, PasswordsThatLeaveTheTextReadableAreRefusedForEncryption)
{
    struct Case {
        const char* password;
        Mode mode;
        int percent;  // shown in the refusal; 0: accepted, 100: changes nothing
    } cases[] = {
        {"^", Mode::Text, 100},
        {"\xbc", Mode::Text, 100},
        {"\xff", Mode::Full, 100},
        {"U", Mode::Full, 67},
        {"UUUU", Mode::Full, 67},
        {"\xaa", Mode::Full, 67},
        {"/", Mode::Text, 50},
        {"////", Mode::Text, 50},
        {"\xeb", Mode::Text, 50},
        {" >", Mode::Text, 50},   // 32 + 62 = 94: the key alternates between two shifts
        {"15", Mode::Full, 40},
        {"U\"", Mode::Full, 27},
        {"2[", Mode::Text, 25},
        // Ordinary passwords, and the near misses of the rule.
        {"secret", Mode::Text, 0},
        {"secret", Mode::Full, 0},
        {"Tiger7", Mode::Full, 0},
        {"correct horse battery staple", Mode::Text, 0},
        {"p\xe4sswort \x80", Mode::Full, 0},
        {"a", Mode::Text, 0},
        {"U", Mode::Text, 0},
        {"/", Mode::Full, 0},
        {"^", Mode::Full, 0},
        {"\xff", Mode::Text, 0},
        {"^^^]", Mode::Text, 0},
        {" F", Mode::Full, 0},  // 32 + 70 = 102: a key on five shifts, a fifth comes back
        {"3U", Mode::Full, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + (c.mode == Mode::Text ? " text" : " full"));
        const KeyTable t = buildKeyTable(codes(c.password), c.mode);
        const std::string refusal = t.encryptionRefusal();
        if (c.percent == 0)
            EXPECT_EQ(refusal, "");
        else if (c.percent == 100)
            EXPECT_EQ(refusal, kPasswordChangesNothing);
        else
            EXPECT_EQ(refusal, passwordBarelyChanges(static_cast<std::size_t>(c.percent)));
    }
    EXPECT_EQ(passwordBarelyChanges(67),
              "THIS PASSWORD BARELY CHANGES THE TEXT IN THIS MODE: ITS KEY TAKES ONLY A FEW SHIFTS, SO ONE SHIFT "
              "BRINGS BACK 67% OF THE CHARACTERS. PLEASE USE ANOTHER PASSWORD.");
}

// What the rule measures is what the transform does to a text: "U" in full
// mode leaves two thirds of a letter's bytes within one code of the plain
// byte, an ordinary password a few in a hundred.
TEST(KeyTable, TheRefusedKeysLeaveMostOfATextWithinOneCode)
{
    std::string letter;
    while (letter.size() < 30000)
        letter += "Dear Ann, the meeting is at eight in the small hall; bring the notes. ";
    const auto withinOneCode = [&](const char* password, Mode mode) {
        std::vector<std::uint8_t> buf(letter.begin(), letter.end());
        KeyStream(buildKeyTable(codes(password), mode)).transform(buf, Direction::Encrypt);
        const int range = mode == Mode::Text ? 95 : 256;
        std::size_t near = 0;
        for (std::size_t i = 0; i < buf.size(); ++i) {
            const int d = (buf[i] - static_cast<std::uint8_t>(letter[i]) + range) % range;
            near += d <= 1 || d == range - 1;
        }
        return 100.0 * static_cast<double>(near) / static_cast<double>(buf.size());
    };
    EXPECT_GT(withinOneCode("U", Mode::Full), 60);
    EXPECT_GT(withinOneCode("/", Mode::Text), 45);
    EXPECT_LT(withinOneCode("secret", Mode::Full), 10);
    EXPECT_LT(withinOneCode("secret", Mode::Text), 10);
}
