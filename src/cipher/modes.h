#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvorin::cipher {

// The file formats a user chooses between. Values are those of the
// program-wide state; a value no format table knows is refused, never
// taken for another mode.
// Age is the age v1 format, which has no key table.
enum class Mode : std::int16_t { Text = 1, Full = 2, Age = 3 };
enum class Direction : std::int16_t { Encrypt = 1, Decrypt = 2 };

// The codes a mode shifts (lo..hi), and the bound of table entries and running key.
struct ModeParams {
    int lo;
    int hi;
    int modulus;
    int range() const { return hi - lo + 1; }
};

inline constexpr std::size_t kTrailerSize = 24;
inline constexpr std::string_view kTextTrailer = "-TEXT METHOD/QZ-TALVORIN";
inline constexpr std::string_view kFullTrailer = "-FULL METHOD/QZ-TALVORIN";

// A mode of the key-table cipher: its transform parameters and the trailer
// that names it at the end of a file.
struct LegacyMode {
    Mode mode;
    ModeParams params;
    std::string_view trailer;
    std::string_view name;  // as a user is told it, e.g. by `info`
};

// Every mode of the key-table cipher, the one place that lists them.
inline constexpr std::array<LegacyMode, 2> kLegacyModes{{
    {Mode::Text, {32, 126, 94}, kTextTrailer, "text mode"},
    {Mode::Full, {0, 255, 255}, kFullTrailer, "full mode"},
}};

// The entry for `mode`, or null when `mode` is not a key-table mode.
constexpr const LegacyMode* legacyMode(Mode mode)
{
    for (const LegacyMode& m : kLegacyModes)
        if (m.mode == mode)
            return &m;
    return nullptr;
}

}  // namespace talvorin::cipher
