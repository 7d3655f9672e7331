/*
 * Turns untrusted text into something a terminal can show, and builds the one-line count of files
 * left alone. shownText walks the bytes once: printable ASCII and well-formed UTF-8 pass through,
 * the rest becomes backslash escapes. report() sends its sentence through printLine, so the file's
 * text takes that same path.
 */
#include "cli/output.h"

#include <cstdint>

namespace talvorin::cli {

namespace {

// The length of the UTF-8 sequence at `s[i]`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b = byte(i);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    // Leads 0xC0 and 0xC1 could start only overlong forms, so two-byte sequences begin at 0xC2.
    // The mask keeps the lead's payload bits.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = cp << 6 | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past the last.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // The C1 controls (a terminal may take U+009B for an escape) are shown
    // escaped, byte by byte.
    if (cp >= 0x80 && cp <= 0x9F)
        return 0;
    return n;
}

// Always three digits, so a digit that follows in the text cannot be taken for part of the escape:
// 0x1B gives \033.
void octal(std::string& out, std::uint8_t b)
{
    out += '\\';
    out += static_cast<char>('0' + (b >> 6));
    out += static_cast<char>('0' + ((b >> 3) & 7));
    out += static_cast<char>('0' + (b & 7));
}

}  // namespace

std::string shownText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            if (b == '\\')
                out += '\\';
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b >= 0x80) {
            if (const std::size_t n = sequenceLength(text, i); n > 0) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            // Only this one byte is escaped and the scan resumes at the next, so a valid character
            // after a stray byte still shows: C2 9B comes out as \302\233.
            octal(out, b);
            ++i;
            continue;
        }
        // Only bytes below 0x20 and 0x7F get here; 0x7F takes the default and becomes \177.
        switch (b) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: octal(out, b); break;
        }
        ++i;
    }
    return out;
}

void SkipSummary::report() const
{
    if (count_ == 0)
        return;
    const bool one = count_ == 1;
    std::string what = what_;
    // The sentence is given for many: "ARE" becomes "IS" for one.
    if (one && what.rfind("ARE ", 0) == 0)
        what = "IS " + what.substr(4);
    printLine(std::to_string(count_) + (one ? " FILE" : " FILES") + " BELOW THE NAMED DIRECTORIES " + what +
              " AND " + (one ? "WAS" : "WERE") + " LEFT AS " + (one ? "IT IS" : "THEY ARE") + " (" + advice_ +
              (advice_.empty() ? "" : ", ") + (verbose_ ? "NAMED ABOVE" : "-v NAMES THEM") + ").");
}

}  // namespace talvorin::cli
