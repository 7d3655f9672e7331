/*
 * Matches a file's last 24 bytes against the trailer of each key-table mode, and looks a trailer
 * up by mode. Both go through kLegacyModes, so they agree on every mode.
 */
#include "cipher/trailer.h"

#include <algorithm>
#include <stdexcept>
#include <string>


namespace talvorin::cipher {

std::string_view trailerFor(Mode mode)
{
    if (const LegacyMode* m = legacyMode(mode))
        return m->trailer;
    throw std::invalid_argument("no trailer for mode " + std::to_string(static_cast<int>(mode)));
}

// The tail can be shorter than the file, so both sizes count; the second test also keeps the
// subtraction in classifyTrailer from wrapping.
bool tooShortForTrailer(std::uint64_t length, std::size_t tailSize)
{
    // 25, not 24: the trailer alone (an encrypted empty file) is refused too.
    return length < kTrailerSize + 1 || tailSize < kTrailerSize;
}

TrailerCheck classifyTrailer(std::uint64_t length, std::span<const std::uint8_t> tail)
{
    // Starts out Refused, so the refusing paths set only the message.
    TrailerCheck r;
    if (tooShortForTrailer(length, tail.size())) {
        r.message = kTooShortRefusal;
        return r;
    }
    auto last = tail.subspan(tail.size() - kTrailerSize);
    for (const LegacyMode& m : kLegacyModes) {
        // Given both ends, std::equal also compares lengths.
        if (std::equal(last.begin(), last.end(), m.trailer.begin(), m.trailer.end(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
            r.kind = TrailerCheck::Kind::Accepted;
            r.mode = m.mode;
            return r;
        }
    }
    r.message = kNoTrailerRefusal;
    return r;
}

}  // namespace talvorin::cipher
