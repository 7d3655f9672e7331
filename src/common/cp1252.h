#pragma once

#include <cstdint>
#include <optional>

// Windows-1252, the character set of the program's passwords, notepad files
// and clipboard text. Every byte has a character: the five codes the set
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls
// of the same value, so bytes always survive a round trip.
namespace talvorin::cp1252 {

// The Unicode code point of a byte.
char32_t toUnicode(std::uint8_t code);

// The byte of a code point; nothing for a character outside the set.
std::optional<std::uint8_t> fromUnicode(char32_t c);

}  // namespace talvorin::cp1252
