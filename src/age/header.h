#pragma once

// The textual header: version line, stanzas, MAC line. Parsing is strict to
// the letter of the format; encoding writes the canonical form.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/error.h"

namespace talvorin::age {

constexpr std::string_view kVersionPrefix = "age-encryption.org/";
constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
// A header that has not ended by this size is refused rather than buffered.
constexpr std::size_t kMaxHeaderSize = 1 << 20;

struct Stanza {
    std::string type;               // the first argument
    std::vector<std::string> args;  // the arguments after it
    std::vector<std::uint8_t> body;
};

struct Header {
    std::vector<Stanza> stanzas;
    std::array<std::uint8_t, 32> mac{};
    // Bytes the MAC covers: from the start through the "---" of the MAC line.
    std::size_t macCovered = 0;
    // Bytes of the whole header, through the MAC line's line feed.
    std::size_t size = 0;
};

// Parses the header at the start of bytes. Header::size == 0 means bytes end
// before the header does and more are needed (with endOfInput, that is an
// error). Error::NotAge when it does not start with the version prefix,
// Error::Unsupported for another version or an oversized header,
// Error::Damaged for anything malformed. Stanzas are checked only for the
// line structure and canonical base64 here, not for their types' rules.
Result<Header> parseHeader(std::span<const std::uint8_t> bytes, bool endOfInput);

// The canonical text of stanzas, one after the other.
std::string encodeStanza(const Stanza& s);
// The version line and the stanzas, then "---": what the MAC covers.
std::string headerWithoutMac(std::span<const Stanza> stanzas);
// headerWithoutMac + " " + base64(mac) + "\n".
std::string finishHeader(std::string withoutMac, const std::array<std::uint8_t, 32>& mac);

}  // namespace talvorin::age
