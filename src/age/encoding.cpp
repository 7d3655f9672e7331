/*
 * Turns bytes into base64 or Bech32 text and back, and refuses malformed text. The base64
 * functions look characters up in one table built at compile time, and the string and vector
 * versions are thin wrappers that size the output before the shared routine fills it. Bech32 runs
 * its symbols through a running checksum that starts from the human-readable part, so encoder and
 * decoder must feed them in the same order. The functions that return a Secret write their result
 * straight into it, with no ordinary string or vector in between.
 */
#include "age/encoding.h"

#include <sodium.h>

#include <cstring>

namespace talvorin::age {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte in the alphabet, -1 outside it.
struct Base64Table {
    // Signed, so that -1 survives and several looked-up values can be ORed together: the result is
    // negative as soon as one character is outside the alphabet.
    signed char value[256];
    constexpr Base64Table() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr Base64Table kBase64Table;

int base64Value(char c)
{
    // The cast matters where char is signed: a byte above 127 would otherwise index before the
    // start of the table.
    return kBase64Table.value[static_cast<unsigned char>(c)];
}

constexpr char kBech32Chars[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Takes the state to go on from, so a checksum can be fed in pieces: feeding the prefix and then
// the symbols one at a time gives the same result as one call over all of them. The state stays
// within 30 bits; the five bits shifted out at the top choose which constants are mixed back in.
std::uint32_t bech32Polymod(std::span<const std::uint8_t> values, std::uint32_t chk = 1)
{
    constexpr std::uint32_t gen[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    for (std::uint8_t v : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1)
                chk ^= gen[i];
    }
    return chk;
}

// The checksum state after the expanded human-readable part, which is
// public: the key's own symbols go through bech32Polymod after it.
std::uint32_t hrpPolymod(std::string_view hrp)
{
    std::vector<std::uint8_t> out;
    out.reserve(hrp.size() * 2 + 1);
    for (char c : hrp)
        out.push_back(static_cast<std::uint8_t>(c) >> 5);
    // This zero separates the high bits of the characters from their low five bits. For 'a' (97),
    // the first pass gives 3 and the second gives 1.
    out.push_back(0);
    for (char c : hrp)
        out.push_back(static_cast<std::uint8_t>(c) & 31);
    return bech32Polymod(out);
}

// The 5-bit symbols of data, then the six of the checksum, as characters,
// into out (which holds hrp.size() + 1 + symbols + 6 characters).
void encodeBech32Into(std::string_view hrp, std::span<const std::uint8_t> data, char* out)
{
    std::memcpy(out, hrp.data(), hrp.size());
    out += hrp.size();
    *out++ = '1';
    std::uint32_t chk = hrpPolymod(hrp);
    std::uint32_t acc = 0;
    int bits = 0;
    // Checksum and output advance together, so the checksum covers exactly the symbols written, in
    // their order.
    const auto put = [&](std::uint8_t v) {
        const std::uint8_t one[1] = {v};
        chk = bech32Polymod(one, chk);
        *out++ = kBech32Chars[v];
    };
    for (std::uint8_t b : data) {
        acc = (acc << 8) | b;
        bits += 8;
        // At most 4 bits wait from the byte before, so there are never more than 12 to take from.
        // Older bits stay in acc above them, but the mask with 31 drops them.
        while (bits >= 5) {
            bits -= 5;
            put((acc >> bits) & 31);
        }
    }
    // The last bits are moved to the top of a symbol and filled up with zeros. 32 bytes are 256
    // bits: 51 full symbols, then one bit shifted left by 4.
    if (bits > 0)
        put((acc << (5 - bits)) & 31);
    // Six zero symbols hold the place of the checksum. The XOR with 1 makes the whole text,
    // checksum included, come out as 1, which is what decodeBech32 tests for.
    const std::uint8_t zeros[6] = {};
    const std::uint32_t mod = bech32Polymod(zeros, chk) ^ 1;
    for (int i = 0; i < 6; ++i)
        *out++ = kBech32Chars[(mod >> (5 * (5 - i))) & 31];
    acc = 0;
}

std::size_t bech32Length(std::string_view hrp, std::size_t bytes)
{
    // Must match what encodeBech32Into writes, as that function has no bounds check. The symbols
    // are rounded up: 32 bytes give (256 + 4) / 5 = 52, so a three-letter hrp makes 3 + 1 + 52 + 6
    // = 62 characters.
    return hrp.size() + 1 + (bytes * 8 + 4) / 5 + 6;
}

}  // namespace

bool isBase64Char(char c)
{
    return base64Value(c) >= 0;
}

std::size_t base64Length(std::size_t bytes, bool padded)
{
    // Both forms round up. 32 bytes take 34 / 3 * 4 = 44 characters padded and 261 / 6 = 43
    // unpadded.
    return padded ? (bytes + 2) / 3 * 4 : (bytes * 8 + 5) / 6;
}

void appendBase64(std::span<const std::uint8_t> bytes, bool padded, std::string& out)
{
    const std::size_t at = out.size();
    out.resize(at + base64Length(bytes.size(), padded));
    // Taken only after the resize, which may move the string's buffer.
    char* o = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero, which keeps the unused bits zero as the decoder
        // demands. The single byte 0xFF gives the values 63 and 48, so "/w", or "/w==" when
        // padded.
        const std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            o[2] = kAlphabet[(v >> 6) & 63];
        // Without padding the string ends after two or three characters, so these positions exist
        // only in the padded form.
        if (padded) {
            o[2] = rest == 2 ? o[2] : '=';
            o[3] = '=';
        }
    }
}

std::string encodeBase64(std::span<const std::uint8_t> bytes, bool padded)
{
    std::string out;
    appendBase64(bytes, padded, out);
    return out;
}

bool decodeBase64Into(std::string_view text, bool padded, std::vector<std::uint8_t>& out)
{
    std::size_t pad = 0;
    if (padded) {
        if (text.size() % 4 != 0)
            return false;
        // Strips two '=' at most. A third one stays in the text and fails later, since it is not
        // in the alphabet.
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
            ++pad;
        text.remove_suffix(pad);
    }
    // A single character left over carries 6 bits, too few for a byte, so no encoder produces this
    // length.
    if (text.size() % 4 == 1)
        return false;
    if (padded && pad != (4 - text.size() % 4) % 4)
        return false;
    const std::size_t at = out.size();
    out.resize(at + text.size() * 3 / 4);
    std::uint8_t* o = out.data() + at;
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 4; n -= 4, p += 4, o += 3) {
        const int a = base64Value(p[0]), b = base64Value(p[1]), c = base64Value(p[2]), d = base64Value(p[3]);
        // Tested before the values are shifted together, so a -1 never reaches the output.
        if ((a | b | c | d) < 0) {
            // Bytes of earlier groups may already be written; cutting back to the old size leaves
            // the caller's vector with the contents it had.
            out.resize(at);
            return false;
        }
        const std::uint32_t v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }
    // Two or three characters left: one or two bytes, the unused bits zero
    // (canonical).
    if (n > 0) {
        const int a = base64Value(p[0]), b = base64Value(p[1]), c = n == 3 ? base64Value(p[2]) : 0;
        // Two characters carry 12 bits for one byte, three carry 18 for two, so 4 or 2 bits are
        // unused. "/w" is accepted as 0xFF, but "/x" is refused: its second value is 49, whose
        // lowest bit is set.
        if ((a | b | c) < 0 || (n == 2 ? (b & 0x0f) : (c & 0x03)) != 0) {
            out.resize(at);
            return false;
        }
        o[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
        if (n == 3)
            o[1] = static_cast<std::uint8_t>((b & 0x0f) << 4 | c >> 2);
    }
    return true;
}

std::optional<Secret> decodeBase64Lines(std::string_view text)
{
    // The characters alone, in locked memory too: they are the key's.
    Secret chars(text.size());
    std::size_t n = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
            continue;
        if (!isBase64Char(c) && c != '=')
            return std::nullopt;
        chars.data()[n++] = static_cast<std::uint8_t>(c);
    }
    const std::string_view body(reinterpret_cast<const char*>(chars.data()), n);
    // Counted without the whitespace, so line breaks may fall anywhere, even inside a group of
    // four.
    if (n % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < n && body[n - 1 - pad] == '=')
        ++pad;
    // With at most two '=' taken off a multiple of four, the rest never leaves a lone character at
    // the end. An '=' still found in it stood in the wrong place.
    const std::string_view unpadded = body.substr(0, n - pad);
    if (unpadded.find('=') != std::string_view::npos)
        return std::nullopt;
    Secret out(unpadded.size() * 3 / 4);
    std::size_t w = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : unpadded) {
        acc = (acc << 6) | static_cast<std::uint32_t>(base64Value(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.data()[w++] = static_cast<std::uint8_t>(acc >> bits);
        }
    }
    acc = 0;
    out.shrink(w);
    return out;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, bool padded)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    if (!decodeBase64Into(text, padded, out))
        return std::nullopt;
    return out;
}

std::string encodeBech32(std::string_view hrp, std::span<const std::uint8_t> data)
{
    std::string out(bech32Length(hrp, data.size()), '\0');
    encodeBech32Into(hrp, data, out.data());
    return out;
}

Secret encodeBech32Secret(std::string_view hrp, std::span<const std::uint8_t> data)
{
    Secret out(bech32Length(hrp, data.size()));
    encodeBech32Into(hrp, data, reinterpret_cast<char*>(out.data()));
    return out;
}

std::optional<Bech32> decodeBech32(std::string_view text)
{
    bool lower = false, upper = false;
    for (char c : text) {
        // Only printable ASCII without the space passes. Where char is signed, bytes above 127 are
        // negative and fail the first test.
        if (c < 33 || c > 126)
            return std::nullopt;
        lower |= c >= 'a' && c <= 'z';
        upper |= c >= 'A' && c <= 'Z';
    }
    if (lower && upper)
        return std::nullopt;
    // The last '1' is the separator, because the symbol alphabet has no '1' while the prefix may
    // contain one. At least six symbols must follow it, or the subtraction of the checksum's
    // length below would wrap around.
    const std::size_t sep = text.rfind('1');
    if (sep == std::string_view::npos || sep == 0 || sep + 7 > text.size())
        return std::nullopt;

    Bech32 result;
    // The checksum is computed over the lower-case prefix, so an all upper-case text verifies like
    // its lower-case twin.
    for (char c : text.substr(0, sep))
        result.hrp += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);

    // The symbols are the key itself: they only ever live in locked memory.
    const std::size_t symbols = text.size() - sep - 1;
    Secret values(symbols);
    for (std::size_t i = 0; i < symbols; ++i) {
        char c = text[sep + 1 + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        const char* p = nullptr;
        for (const char* q = kBech32Chars; *q; ++q)
            if (*q == c)
                p = q;
        if (p == nullptr)
            return std::nullopt;
        values.data()[i] = static_cast<std::uint8_t>(p - kBech32Chars);
    }
    if (bech32Polymod(values.bytes(), hrpPolymod(result.hrp)) != 1)
        return std::nullopt;

    // 52 data symbols are 260 bits: 32 bytes and 4 bits of padding. A symbol count that leaves 5
    // or more bits over has a symbol too many and is refused at the end.
    const std::size_t dataSymbols = symbols - 6;
    result.data = Secret(dataSymbols * 5 / 8);
    std::size_t n = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataSymbols; ++i) {
        // Up to 7 bits can wait from before and 5 are added, so 12 bits are all that is needed.
        acc = ((acc << 5) | values.data()[i]) & 0xfff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            result.data.data()[n++] = static_cast<std::uint8_t>(acc >> bits);
        }
    }
    // Only padding may be left over, fewer than 5 bits and all zero.
    const bool padded = bits < 5 && (acc & ((1u << bits) - 1)) == 0;
    acc = 0;
    if (!padded)
        return std::nullopt;
    return result;
}

}  // namespace talvorin::age
