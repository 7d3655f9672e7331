#pragma once

// The ASCII armor: strict PEM with the label "AGE ENCRYPTED FILE", padded
// canonical base64 in 64-column lines. Reading accepts whitespace before the
// begin line and after the end line, and LF or CRLF line ends; nothing else.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/error.h"

namespace talvorin::age {

constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";

// Size of the armor for binarySize bytes (LF line ends).
std::uint64_t armoredSize(std::uint64_t binarySize);

std::string armor(std::span<const std::uint8_t> binary);
// Error::Damaged for anything but the strict form (Error::NotAge when there is
// no begin line at all).
Result<std::vector<std::uint8_t>> dearmor(std::string_view text);

class ArmorEncoder {
public:
    // The first call emits the begin line.
    void update(std::span<const std::uint8_t> binary, std::string& out);
    void finish(std::string& out);

private:
    void begin(std::string& out);
    std::vector<std::uint8_t> pending_;  // under one line's 48 bytes
    bool begun_ = false;
};

class ArmorDecoder {
public:
    // Appends the decoded bytes of every complete line. Error::Damaged (or
    // NotAge before the begin line) on the first fault; the decoder is then dead.
    Status update(std::string_view text, std::vector<std::uint8_t>& out);
    // Checks the end line was seen and only whitespace followed.
    Status finish(std::vector<std::uint8_t>& out);

private:
    enum class State { Leading, Begin, Body, Trailing, Failed };
    Status line(std::string_view l, std::vector<std::uint8_t>& out);
    Status fail(Error kind, std::string what);

    State state_ = State::Leading;
    std::string line_;
    bool sawShort_ = false;  // a line under 64 columns: only the end line may follow
    bool sawAny_ = false;
};

}  // namespace talvorin::age
