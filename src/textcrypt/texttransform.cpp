#include "textcrypt/texttransform.h"

#include <array>

#include "cipher/transform.h"
#include "common/securezero.h"

namespace talvorin::textcrypt {

namespace {

constexpr char32_t kCr = U'\r';
constexpr char32_t kLf = U'\n';
constexpr int kLo = 32;
constexpr int kHi = 126;

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks the text's code points with their positions (from 0). `visit` gets
// the code unit at the start of each code point, its position and whether it
// is a line end (two positions). Stops once the count passes `stopAfter`;
// returns the count.
template <class Unit, class Visit>
std::size_t walk(std::span<Unit> text, std::size_t stopAfter, Visit&& visit)
{
    std::size_t pos = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n && pos <= stopAfter;) {
        const char32_t u = text[i];
        if (u == kCr || u == kLf) {
            visit(text[i], pos, true);
            i += (u == kCr && i + 1 < n && text[i + 1] == kLf) ? 2 : 1;
            pos += 2;
            continue;
        }
        visit(text[i], pos, false);
        if constexpr (sizeof(Unit) == 2)
            i += (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(text[i + 1])) ? 2 : 1;
        else
            i += 1;
        pos += 1;
    }
    return pos;
}

template <class Unit>
std::size_t countPositions(std::span<const Unit> text, std::size_t stopAfter)
{
    return walk(text, stopAfter, [](const Unit&, std::size_t, bool) {});
}

// The text is laid out as the buffer the file cipher would see for it with
// CR LF line ends (codes the cipher skips stand in for everything outside
// 32..126), run through the cipher as one buffer, and the changed codes are
// copied back. Equality with the file cipher then holds by construction.
template <class Unit>
TextOutcome transform(std::span<Unit> text, std::span<const std::uint8_t> password, cipher::Direction direction)
{
    const std::size_t n = countPositions(std::span<const Unit>(text), kTextLimit);
    if (n == 0)
        return TextOutcome::Empty;
    if (n > kTextLimit)
        return TextOutcome::TooLong;

    std::array<std::uint8_t, kTextLimit> buffer;
    walk(text, kTextLimit, [&](const Unit& u, std::size_t pos, bool lineEnd) {
        if (lineEnd) {
            buffer[pos] = '\r';
            buffer[pos + 1] = '\n';
        } else {
            buffer[pos] = (u >= kLo && u <= kHi) ? static_cast<std::uint8_t>(u) : 0;
        }
    });

    cipher::KeyTable table = cipher::buildKeyTable(password, cipher::Mode::Text);
    cipher::KeyStream(table).transform(std::span(buffer.data(), n), direction);
    secureZero(&table, sizeof table);

    walk(text, kTextLimit, [&](Unit& u, std::size_t pos, bool lineEnd) {
        if (!lineEnd && u >= kLo && u <= kHi)
            u = static_cast<Unit>(buffer[pos]);
    });
    secureZero(buffer.data(), n);
    return TextOutcome::Transformed;
}

}  // namespace

std::string_view refusalMessage(TextOutcome outcome)
{
    switch (outcome) {
    case TextOutcome::TooLong:
        return kTooLongRefusal;
    case TextOutcome::Empty:
        return kEmptyRefusal;
    case TextOutcome::Transformed:
        break;
    }
    return {};
}

namespace {

template <class Unit>
std::size_t countLeftAsTheyAre(std::span<const Unit> text)
{
    std::size_t n = 0;
    walk(text, SIZE_MAX, [&n](const Unit& u, std::size_t, bool lineEnd) {
        if (!lineEnd && u != U'\t' && (u < kLo || u > kHi))
            ++n;
    });
    return n;
}

}  // namespace

std::size_t charactersLeftAsTheyAre(std::span<const char32_t> text)
{
    return countLeftAsTheyAre(text);
}

std::size_t charactersLeftAsTheyAre(std::span<const char16_t> text)
{
    return countLeftAsTheyAre(text);
}

std::string charactersLeftMessage(std::size_t count)
{
    return "THIS TEXT HOLDS " + std::to_string(count) + (count == 1 ? " CHARACTER" : " CHARACTERS") +
           " THAT TEXT MODE LEAVES AS " + (count == 1 ? "IT IS" : "THEY ARE") +
           " (ANY OUTSIDE THE PRINTABLE CODES 32..126: LETTERS WITH ACCENTS, OTHER SCRIPTS), SO " +
           (count == 1 ? "IT WOULD" : "THEY WOULD") + " STAY READABLE.";
}

std::size_t textPositions(std::span<const char32_t> text, std::size_t stopAfter)
{
    return countPositions(text, stopAfter);
}

std::size_t textPositions(std::span<const char16_t> text, std::size_t stopAfter)
{
    return countPositions(text, stopAfter);
}

TextOutcome transformText(std::span<char32_t> text, std::span<const std::uint8_t> password,
                          cipher::Direction direction)
{
    return transform(text, password, direction);
}

TextOutcome transformText(std::span<char16_t> text, std::span<const std::uint8_t> password,
                          cipher::Direction direction)
{
    return transform(text, password, direction);
}

}  // namespace talvorin::textcrypt
