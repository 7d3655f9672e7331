#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cipher/keytable.h"

namespace talvorin::cipher {

inline constexpr std::size_t kTrailerSize = 24;
inline constexpr std::string_view kTextTrailer = "-TEXT METHOD/QZ-TALVORIN";
inline constexpr std::string_view kFullTrailer = "-FULL METHOD/QZ-TALVORIN";

inline constexpr std::string_view kTooShortRefusal =
    "THIS FILE IS NOT AUTHORIZED TO BE DECRYPTED BY TALVORIN. PROCEDURE DENIED.";
inline constexpr std::string_view kNoTrailerRefusal =
    "THIS FILE WAS NOT ENCRYPTED BY TALVORIN. PROCEDURE DENIED.";

std::string_view trailerFor(Mode mode);

struct TrailerCheck {
    enum class Kind { Accepted, Refused, Failed };
    Kind kind = Kind::Refused;
    Mode mode = Mode::Full;  // meaningful when accepted
    std::string message;     // the refusal text, or the upper-case system error

    bool accepted() const { return kind == Kind::Accepted; }
};

// Judges a file from its length and its last bytes (at most 24 of them).
TrailerCheck classifyTrailer(std::uint64_t length, std::span<const std::uint8_t> tail);

// Reads the file's last 24 bytes and judges them. A file that cannot be
// opened or read gives Kind::Failed with the system's description.
TrailerCheck checkTrailer(const std::filesystem::path& path);

}  // namespace talvorin::cipher
