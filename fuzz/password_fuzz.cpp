// The password codec: UTF-8 as typed or piped in, to the Windows-1252 codes
// the key table is built from.
//
// Input, read two ways. As UTF-8: the decoding must agree with a table-driven
// reading of well-formed UTF-8 (first fault decides the message), and an
// accepted password must encode back to the very same bytes, one code per
// character. As codes: every string of Windows-1252 codes, written as UTF-8,
// must decode back to itself, so no password is ever changed in transit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "cipher/password.h"

using namespace talvorin::cipher;

namespace {

// Windows-1252 code -> Unicode. The five unassigned codes 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D stand for the C1 controls of the same value.
char32_t unicodeOf(std::uint8_t code)
{
    switch (code) {
    case 0x80: return 0x20AC; case 0x82: return 0x201A; case 0x83: return 0x0192;
    case 0x84: return 0x201E; case 0x85: return 0x2026; case 0x86: return 0x2020;
    case 0x87: return 0x2021; case 0x88: return 0x02C6; case 0x89: return 0x2030;
    case 0x8A: return 0x0160; case 0x8B: return 0x2039; case 0x8C: return 0x0152;
    case 0x8E: return 0x017D; case 0x91: return 0x2018; case 0x92: return 0x2019;
    case 0x93: return 0x201C; case 0x94: return 0x201D; case 0x95: return 0x2022;
    case 0x96: return 0x2013; case 0x97: return 0x2014; case 0x98: return 0x02DC;
    case 0x99: return 0x2122; case 0x9A: return 0x0161; case 0x9B: return 0x203A;
    case 0x9C: return 0x0153; case 0x9E: return 0x017E; case 0x9F: return 0x0178;
    default: return code;
    }
}

std::optional<std::uint8_t> codeOf(char32_t c)
{
    for (int b = 0; b < 256; ++b)
        if (unicodeOf(static_cast<std::uint8_t>(b)) == c)
            return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8Of(const std::vector<std::uint8_t>& codes)
{
    std::string s;
    for (std::uint8_t b : codes)
        appendUtf8(s, unicodeOf(b));
    return s;
}

// One well-formed UTF-8 sequence at s[i], by the table of lead bytes and the
// ranges of their second byte; nullopt when ill-formed.
std::optional<char32_t> wellFormedAt(std::string_view s, std::size_t& i)
{
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = at(i);
    int len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 <= 0x7F) { ++i; return b0; }
    else if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 == 0xE0) { len = 3; lo = 0xA0; }
    else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
    else if (b0 == 0xED) { len = 3; hi = 0x9F; }
    else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
    else if (b0 == 0xF0) { len = 4; lo = 0x90; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
    else if (b0 == 0xF4) { len = 4; hi = 0x8F; }
    else return std::nullopt;
    if (s.size() - i < static_cast<std::size_t>(len))
        return std::nullopt;
    if (at(i + 1) < lo || at(i + 1) > hi)
        return std::nullopt;
    char32_t c = b0 & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (at(i + k) & 0x3F);
    }
    i += static_cast<std::size_t>(len);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As UTF-8.
    std::vector<std::uint8_t> want;
    std::optional<std::string_view> fault;
    for (std::size_t i = 0; i < size && !fault;) {
        const auto c = wellFormedAt(text, i);
        if (!c) {
            fault = kPasswordEncodingError;
        } else if (const auto b = codeOf(*c)) {
            want.push_back(*b);
        } else {
            fault = kPasswordCharsetError;
        }
    }
    const auto got = passwordToCodes(text);
    if (fault) {
        FUZZ_CHECK(!got.isOk());
        FUZZ_CHECK(got.message() == *fault);
    } else {
        FUZZ_CHECK(got.isOk());
        FUZZ_CHECK(got.value() == want);
        FUZZ_CHECK(got.value().size() <= size);
        FUZZ_CHECK(utf8Of(got.value()) == text);
    }

    // As Windows-1252 codes.
    const std::vector<std::uint8_t> codes(data, data + size);
    const auto back = passwordToCodes(utf8Of(codes));
    FUZZ_CHECK(back.isOk());
    FUZZ_CHECK(back.value() == codes);
    return 0;
}
