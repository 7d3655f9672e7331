#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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
};

inline constexpr const char* kPasswordChangesNothing =
    "THIS PASSWORD DOES NOT CHANGE THE TEXT IN THIS MODE. PLEASE USE ANOTHER PASSWORD.";

// Builds the table from a password of 1..501 8-bit codes (callers stop on an
// empty password; longer ones are a programming error and are cut at 501).
// std::invalid_argument for a mode that is not a key-table mode.
KeyTable buildKeyTable(std::span<const std::uint8_t> password, Mode mode);

}  // namespace talvorin::cipher
