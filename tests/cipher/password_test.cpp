/*
 * Checks how passwordToCodes turns a UTF-8 password into one-byte Windows-1252 codes, and what it
 * refuses. Both tests loop over a case table: the first compares the resulting codes, the second
 * the error message, which tells a character without a code from malformed UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/password.h"

using namespace talvorin::cipher;

TEST(PasswordCodes, MapsToWindows1252)
{
    struct Case {
        const char* utf8;
        std::vector<std::uint8_t> codes;
    };
    // The literal with two accented characters is split before the b because b is a hex digit and
    // would otherwise join the \xA9 escape.
    const Case cases[] = {
        {"secret 123!~", {'s', 'e', 'c', 'r', 'e', 't', ' ', '1', '2', '3', '!', '~'}},
        {"\xC3\xA9", {0xE9}},             // é
        {"\xE2\x82\xAC", {0x80}},         // €
        {"\xC3\xB8", {0xF8}},             // ø
        {"\xC5\xBD", {0x8E}},             // Ž
        {"\xC2\xA0\xC3\xBF", {0xA0, 0xFF}},  // no-break space, ÿ
        {"\xE2\x84\xA2", {0x99}},         // ™
        {"a\xC3\xA9" "b\xE2\x82\xAC", {'a', 0xE9, 'b', 0x80}},
        {"\t", {0x09}},
    };
    for (const Case& c : cases) {
        const auto r = passwordToCodes(c.utf8);
        // Stops the test here on a refusal, since value() is read next.
        ASSERT_TRUE(r.isOk()) << c.utf8;
        EXPECT_EQ(r.value(), c.codes) << c.utf8;
    }
}

TEST(PasswordCodes, RefusesWhatItCannotMap)
{
    struct Case {
        const char* what;
        std::string utf8;
        std::string_view message;
    };
    // The first three are well-formed UTF-8 with no Windows-1252 code; the other five are
    // malformed.
    const Case cases[] = {
        {"A with macron", "ab\xC4\x80", kPasswordCharsetError},
        {"emoji", "\xF0\x9F\x98\x80", kPasswordCharsetError},
        {"CJK", "\xE4\xB8\xAD", kPasswordCharsetError},
        {"Latin-1 byte, not UTF-8", "caf\xE9", kPasswordEncodingError},
        {"lone continuation", "\x80", kPasswordEncodingError},
        {"truncated sequence", "\xE2\x82", kPasswordEncodingError},
        {"overlong slash", "\xC0\xAF", kPasswordEncodingError},
        {"surrogate", "\xED\xA0\x80", kPasswordEncodingError},
    };
    for (const Case& c : cases) {
        const auto r = passwordToCodes(c.utf8);
        EXPECT_FALSE(r.isOk()) << c.what;
        EXPECT_EQ(r.message(), c.message) << c.what;
    }
}
