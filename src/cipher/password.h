#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace talvorin::cipher {

inline constexpr std::string_view kPasswordCharsetError =
    "THE PASSWORD HOLDS A CHARACTER THAT IS NOT IN THE WINDOWS-1252 CHARACTER SET. "
    "PLEASE USE ANOTHER PASSWORD.";
inline constexpr std::string_view kPasswordEncodingError = "THE PASSWORD IS NOT VALID UTF-8 TEXT.";

// Maps a password given as UTF-8 to the 8-bit codes the key table is built
// from, in Windows-1252, the character set the format's passwords were typed
// in. A character outside it is refused, never replaced: a silently changed
// password would encrypt files nobody could open again.
Result<std::vector<std::uint8_t>> passwordToCodes(std::string_view utf8);

}  // namespace talvorin::cipher
