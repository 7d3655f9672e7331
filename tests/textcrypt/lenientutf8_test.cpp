/*
 * Checks that decoding bytes to code points and encoding them again loses nothing, even when the
 * bytes are not valid UTF-8. A table fixes the exact mapping, random strings test the round trip,
 * and a last test covers code points that stand for no byte.
 */
#include "textcrypt/lenientutf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace talvorin::textcrypt;

// Well-formed sequences are one code point each; every byte of anything else
// is one escaped code point of its own.
TEST(LenientUtf8, DecodesWellFormedAndEscapesTheRest)
{
    // A stray byte b becomes U+DC00 + b, so E9 becomes U+DCE9. The first row passes its length
    // because a zero byte would otherwise end the string.
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string decoded;
    } cases[] = {
        {"ascii and controls", std::string("a\0\n\x7F", 4), std::u32string(U"a\0\n\x7F", 4)},
        {"two, three, four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"\u00E9\u4E2D\U0001F600"},
        {"edges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\x80\u07FF\u0800\uFFFF\U0010FFFF"},
        {"lone continuation", "\x80" "a", U"\xDC80" U"a"},
        {"Windows-1252 byte", "caf\xE9", U"caf\xDCE9"},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", U"\xDCC0\xDCAF\xDCE0\xDC80\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", U"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\xDCF4\xDC90\xDC80\xDC80"},
        {"cut short", "\xE4\xB8", U"\xDCE4\xDCB8"},
        {"cut by ascii", "\xF0\x9F" "x", U"\xDCF0\xDC9F" U"x"},
        {"bytes F5..FF", "\xF5\xFF", U"\xDCF5\xDCFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeLenientUtf8(c.bytes), c.decoded);
        // Encodes the expected text, not the decoder's result, so each direction is judged alone.
        EXPECT_EQ(encodeLenientUtf8(c.decoded), c.bytes);
    }
}

TEST(LenientUtf8, EveryByteStringComesBackExactly)
{
    // The fixed seed repeats the same strings on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string s(rng() % 64, '\0');
        for (auto& c : s) {
            // Lean towards the bytes that start and continue sequences.
            const auto r = rng() % 4;
            // Gives 80..BF, C0..FF, or the low eight bits of a random number.
            c = static_cast<char>(r == 0 ? 0x80 + rng() % 64 : r == 1 ? 0xC0 + rng() % 64 : rng());
        }
        ASSERT_EQ(encodeLenientUtf8(decodeLenientUtf8(s)), s);
    }
}

TEST(LenientUtf8, CodePointsNoUtf8HoldsBecomeReplacement)
{
    EXPECT_EQ(encodeLenientUtf8(U"\xD800"), "\xEF\xBF\xBD");
    // One below U+DC80, the lowest escape.
    EXPECT_EQ(encodeLenientUtf8(U"\xDC7F"), "\xEF\xBF\xBD");
    EXPECT_EQ(encodeLenientUtf8(std::u32string(1, char32_t(0x110000))), "\xEF\xBF\xBD");
}
