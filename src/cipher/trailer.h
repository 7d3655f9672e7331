#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cipher/modes.h"

namespace talvorin::cipher {

inline constexpr std::string_view kTooShortRefusal =
    "THIS FILE IS NOT AUTHORIZED TO BE DECRYPTED BY TALVORIN. PROCEDURE DENIED.";
inline constexpr std::string_view kNoTrailerRefusal =
    "THIS FILE WAS NOT ENCRYPTED BY TALVORIN. PROCEDURE DENIED.";

// The trailer of a key-table mode; std::invalid_argument for any other mode.
std::string_view trailerFor(Mode mode);

// Whether a file of `length` bytes, of which `tailSize` last ones are
// known, is too short to hold a trailer (the trailer alone is the
// encryption of an empty file, and is taken).
bool tooShortForTrailer(std::uint64_t length, std::size_t tailSize);

struct TrailerCheck {
    enum class Kind { Accepted, Refused };
    Kind kind = Kind::Refused;
    Mode mode = Mode::Full;  // meaningful when accepted
    std::string message;     // the refusal text

    bool accepted() const { return kind == Kind::Accepted; }
};

// Judges a file from its length and its last bytes (the last 24 count).
// Decryption asks jobs::recogniseFile, which reads a file's ends and asks
// every format; this is the key-table formats' rule on its own.
TrailerCheck classifyTrailer(std::uint64_t length, std::span<const std::uint8_t> tail);

}  // namespace talvorin::cipher
