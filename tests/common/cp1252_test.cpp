/*
 * Checks the Windows-1252 conversion both ways, by round trip, by known pairs and by characters
 * that have no byte, and then that secureZero clears contents in place.
 */
#include "common/cp1252.h"

#include <gtest/gtest.h>

#include "common/securezero.h"

#include <array>
#include <string>

using namespace talvorin;

TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        const char32_t c = cp1252::toUnicode(static_cast<std::uint8_t>(b));
        const auto back = cp1252::fromUnicode(c);
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
}

// Windows-1252 as published by the Unicode consortium (MAPPINGS/VENDORS/MICSFT/WINDOWS/CP1252.TXT),
// the five unassigned codes standing for the C1 controls of the same value.
TEST(Cp1252, KnownCodes)
{
    struct Case { std::uint8_t code; char32_t c; } cases[] = {
        {0x41, U'A'}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x9D, 0x009D}, {0x8E, 0x017D}, {0x99, 0x2122}, {0x9F, 0x0178},
        {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xF8, 0x00F8}, {0xFF, 0x00FF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp1252::toUnicode(c.code), c.c) << int(c.code);
}

TEST(Cp1252, CharactersOutsideTheSetHaveNoByte)
{
    // 0x0080 has no byte although 0x0081 has one: code 0x80 is taken by 0x20AC.
    for (char32_t c : {char32_t{0x0080}, char32_t{0x0100}, char32_t{0x20AD}, char32_t{0x1F600}})
        EXPECT_FALSE(cp1252::fromUnicode(c).has_value()) << std::hex << unsigned(c);
}

TEST(SecureZero, ClearsEveryByteOfAContainer)
{
    // Elements of two bytes: clearing four bytes instead of eight would leave 3 and 4 standing.
    std::array<std::int16_t, 4> table{1, -2, 3, 4};
    std::string s = "secret";
    secureZero(table);
    secureZero(s);
    EXPECT_EQ(table, (std::array<std::int16_t, 4>{}));
    EXPECT_EQ(s, std::string(6, '\0'));
}
