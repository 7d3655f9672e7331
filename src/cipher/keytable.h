#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cipher/modes.h"

namespace talvorin::cipher {

// The parameters of a key-table mode; std::invalid_argument for any other
// mode, which has no key table.
ModeParams paramsFor(Mode mode);

inline constexpr std::size_t kMaxPasswordLength = 501;
inline constexpr std::size_t kTableSize = 502;

// Key material of one file or text. Entry 0 is always 0; entry 501 seeds the
// running key. The table carries the parameters of the mode it was built for,
// so a transform can never pair a table with another mode's parameters.
struct KeyTable {
    std::array<std::int16_t, kTableSize> entries{};
    Mode mode = Mode::Full;
    ModeParams params{0, 255, 255};

    // True when every entry is 0 (the password's codes are all multiples of
    // the modulus: "^" in text mode, "\xff" in full mode, NUL): the running
    // key then stays 0 and the transform gives back its input. Encryption
    // refuses such a password with kPasswordChangesNothing; decryption with
    // it is harmless.
    bool changesNothing() const;

    // Of the kShiftSample positions a text or a file's first block is keyed
    // at, how many get a key within one code (around the range) of the
    // single most common key: the share a reader gets back, give or take
    // one code, by undoing that one shift. Ordinary passwords keep it near 3
    // in 95 (text) or 3 in 256 (full); codes that share a factor with the
    // modulus ("U" in full mode, "/" in text mode) keep the running key on
    // a few values, and it reaches a half or more.
    std::size_t mostCommonShiftPositions() const;

    // Empty when the table may encrypt; otherwise the text shown: it would
    // change nothing, or one shift would give back more than
    // kReadableSharePercent of the text. Decryption takes any table.
    std::string encryptionRefusal() const;
};

inline constexpr std::size_t kShiftSample = 32000;
// Between the passwords whose key runs on four shifts or fewer (25% and
// up) and the rest (at most about 20%, most under 5%).
inline constexpr std::size_t kReadableSharePercent = 22;

inline constexpr const char* kPasswordChangesNothing =
    "THIS PASSWORD DOES NOT CHANGE THE TEXT IN THIS MODE. PLEASE USE ANOTHER PASSWORD.";

// The refusal of a table whose one shift gives back `percent` of the text.
std::string passwordBarelyChanges(std::size_t percent);

// Builds the table from a password of 1..501 8-bit codes (callers stop on an
// empty password; longer ones are a programming error and are cut at 501).
// std::invalid_argument for a mode that is not a key-table mode.
KeyTable buildKeyTable(std::span<const std::uint8_t> password, Mode mode);

}  // namespace talvorin::cipher
