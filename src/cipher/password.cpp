/*
 * Turns a UTF-8 password into one byte per character and stops at the first character that fails.
 * The loop hands its index to the decoder, which alone advances it, and only past a complete,
 * valid sequence.
 */
#include "cipher/password.h"

#include <optional>

#include "common/cp1252.h"

namespace talvorin::cipher {

namespace {

// Decodes one UTF-8 sequence at s[i]; nullopt on malformed input.
std::optional<char32_t> decode(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t c;
    if (b0 < 0x80) { ++i; return b0; }
    if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; }
    else return std::nullopt;
    // The last continuation byte sits at i + extra, so that index must exist before the loop reads
    // it.
    if (i + extra >= s.size())
        return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // Smallest code point per count of extra bytes, which refuses overlong forms: C0 80 gives 0,
    // below 0x80.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

}  // namespace

Result<std::vector<std::uint8_t>> passwordToCodes(std::string_view utf8)
{
    std::vector<std::uint8_t> codes;
    // A character takes at least one byte, so the vector never has to regrow.
    codes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = decode(utf8, i);
        if (!c)
            return Status::error(std::string(kPasswordEncodingError));
        const auto b = cp1252::fromUnicode(*c);
        if (!b)
            return Status::error(std::string(kPasswordCharsetError));
        codes.push_back(*b);
    }
    return codes;
}

}  // namespace talvorin::cipher
