#pragma once

// The text encodings of the format: base64 (unpadded in the header, padded in
// the armor, canonical in both) and Bech32 for keys.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/secret.h"

namespace talvorin::age {

std::string encodeBase64(std::span<const std::uint8_t> bytes, bool padded);
void appendBase64(std::span<const std::uint8_t> bytes, bool padded, std::string& out);
// Length of encodeBase64's result.
std::size_t base64Length(std::size_t bytes, bool padded);
bool isBase64Char(char c);

// Canonical encodings only: the alphabet of RFC 4648 section 4, unused bits
// zero, and '=' exactly where padding belongs (padded) or nowhere (unpadded).
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, bool padded);
// The same, into out (appended); false on anything non-canonical.
bool decodeBase64Into(std::string_view text, bool padded, std::vector<std::uint8_t>& out);

// Padded base64 split over lines (PEM's body), line ends and spaces skipped,
// straight into locked memory: for key files. Null when it is not base64.
std::optional<Secret> decodeBase64Lines(std::string_view text);

struct Bech32 {
    std::string hrp;  // lower case
    Secret data;      // a secret key's bytes, as often as not
};
// Lower-case Bech32 of data under hrp (no length limit).
std::string encodeBech32(std::string_view hrp, std::span<const std::uint8_t> data);
// The same into locked memory, for a secret key's text.
Secret encodeBech32Secret(std::string_view hrp, std::span<const std::uint8_t> data);
// All lower or all upper case, valid checksum, padding bits zero. Every
// copy it makes on the way is in locked memory, wiped when released.
std::optional<Bech32> decodeBech32(std::string_view text);

}  // namespace talvorin::age
