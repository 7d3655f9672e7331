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

bool tooShortForTrailer(std::uint64_t length, std::size_t tailSize)
{
    // The trailer alone is an encrypted empty file and decrypts to one:
    // refusing it left every encrypted empty file unreadable for good.
    return length < kTrailerSize || tailSize < kTrailerSize;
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
