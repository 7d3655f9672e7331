#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cipher/keytable.h"

namespace talvorin::textcrypt {

// A text is at most this many positions: one buffer of the cipher.
inline constexpr std::size_t kTextLimit = 32000;

// Line ends count as CR LF (see textPositions), which the words say, so a
// text of 21,334 characters in 10,667 lines is not a puzzle.
inline constexpr std::string_view kTooLongRefusal =
    "SELECTED TEXT IS OVER 32,000 CHARACTERS. EACH LINE END COUNTS AS TWO CHARACTERS (CR LF).";
inline constexpr std::string_view kEmptyRefusal = "NO TEXT CURRENTLY SELECTED.";

enum class TextOutcome {
    Transformed,  // the text now holds the result
    TooLong,      // over kTextLimit positions; the text is untouched
    Empty,        // no positions; nothing to do
};

// The message the caller shows for a refusal; empty for Transformed.
std::string_view refusalMessage(TextOutcome outcome);

// Positions a text takes in the cipher. Texts travel between systems that
// end lines with LF and with CR LF, and the original platform counted CR LF,
// so every line end (LF, CR LF or a lone CR) takes two positions; every
// other code point takes one, whatever its value. Counting stops once it
// passes `stopAfter`, so a long text costs no more than the limit; the
// result is then some count above `stopAfter`.
std::size_t textPositions(std::span<const char32_t> text, std::size_t stopAfter = SIZE_MAX);

// UTF-16 as a clipboard or a text widget holds it: a surrogate pair is one
// code point, a lone surrogate is one position of its own.
std::size_t textPositions(std::span<const char16_t> text, std::size_t stopAfter = SIZE_MAX);

// How many characters of `text` text mode leaves as they are though they
// carry something to read: every code point outside 32..126 but the tab
// and the line ends (a letter with an accent, any other script). They stay
// readable in what text mode makes of the text.
std::size_t charactersLeftAsTheyAre(std::span<const char32_t> text);
std::size_t charactersLeftAsTheyAre(std::span<const char16_t> text);

// What the text commands say of such characters before encrypting; the
// window asks on from it, the CLI names its option.
std::string charactersLeftMessage(std::size_t count);

// Encrypts or decrypts a text in place, always in text mode, with a key
// table built from `password` (1..501 8-bit codes; callers stop on an empty
// one). Only the code points 32..126 change, and only into 32..126; line
// ends, tabs and every other code point stay as they are, so the text keeps
// its length and its lines. The result equals the text-mode file cipher of
// the same text written with CR LF line ends (without the trailer), so text
// goes back and forth with the original platform whatever line ends it
// gathered on the way. Refuses, leaving the text untouched, a text of no
// positions or of more than kTextLimit positions.
[[nodiscard]] TextOutcome transformText(std::span<char32_t> text, std::span<const std::uint8_t> password,
                                        cipher::Direction direction);
[[nodiscard]] TextOutcome transformText(std::span<char16_t> text, std::span<const std::uint8_t> password,
                                        cipher::Direction direction);

}  // namespace talvorin::textcrypt
