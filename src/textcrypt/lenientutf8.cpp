/*
 * Converts bytes to code points and back so that bytes which are not UTF-8 survive the round trip.
 * Decoding tries a whole sequence at each position and otherwise escapes a single byte; encoding
 * writes one code point at a time and undoes the escapes. Both directions rely on the same
 * kEscapeBase, and neither reports an error.
 */
#include "textcrypt/lenientutf8.h"

#include <cstdint>

namespace talvorin::textcrypt {

namespace {

// Escapes span only 0xDC80 to 0xDCFF, since decodeOne accepts every byte below 0x80: byte 0xFF
// becomes 0xDCFF.
constexpr char32_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence at s[i] and its code point, or 0
// when the byte there starts none (Unicode's table of well-formed UTF-8:
// no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    const unsigned char c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms, so they reach the final return 0, as stray
    // continuation bytes do.
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || !isContinuation(b(1)))
            return 0;
        cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !isContinuation(b(1)) || !isContinuation(b(2)))
            return 0;
        // ED B2 80 would decode to U+DC80, which append would write back as the single byte 0x80,
        // so surrogates have to fail here.
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F))
            return 0;
        cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !isContinuation(b(1)) || !isContinuation(b(2)) || !isContinuation(b(3)))
            return 0;
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))
            return 0;
        cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
             (b(3) & 0x3F);
        return 4;
    }
    return 0;
}

void append(std::string& out, char32_t cp)
{
    // Tested before the surrogate check below, which would turn these escapes into U+FFFD.
    if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
        out += static_cast<char>(cp - kEscapeBase);
        return;
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u32string decodeLenientUtf8(std::string_view bytes)
{
    std::u32string out;
    // Each code point uses up at least one byte, so this is enough for the whole result.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = decodeOne(bytes, i, cp);
        if (len == 0) {
            // Only the first byte is escaped and the next is tried afresh: E2 82 41 gives 0xDCE2,
            // 0xDC82, 'A'.
            out += kEscapeBase + static_cast<unsigned char>(bytes[i]);
            i += 1;
        } else {
            out += cp;
            i += len;
        }
    }
    return out;
}

std::string encodeLenientUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text)
        append(out, cp);
    return out;
}

}  // namespace talvorin::textcrypt
