#pragma once

// X25519 keys as the format writes them: recipients "age1..." and identities
// "AGE-SECRET-KEY-1...", and identity files as age-keygen writes them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "age/secret.h"
#include "age/status.h"

namespace talvorin::age {

class Recipient {
public:
    // "age1..." (lower or upper case). Error::BadKey otherwise.
    static Result<Recipient> parse(std::string_view text);
    explicit Recipient(const std::array<std::uint8_t, 32>& key) : key_(key) {}

    std::string toString() const;
    const std::array<std::uint8_t, 32>& key() const { return key_; }
    bool operator==(const Recipient&) const = default;

private:
    std::array<std::uint8_t, 32> key_{};
};

class Identity {
public:
    // "AGE-SECRET-KEY-1..." (either case). Error::BadKey otherwise.
    static Result<Identity> parse(std::string_view text);
    static Identity generate();

    Recipient recipient() const;
    // The "AGE-SECRET-KEY-1..." form, upper case, in locked memory.
    Secret toString() const;
    // The 32-byte X25519 secret scalar.
    const Secret& key() const { return key_; }

private:
    explicit Identity(Secret key) : key_(std::move(key)) {}
    Secret key_;
};

// An identity file: '#' comment lines, blank lines, one identity a line.
// Error::BadKey (naming the line) on anything else, or when it holds none.
Result<std::vector<Identity>> parseIdentityFile(std::string_view text);

// What age-keygen writes: the creation time (RFC 3339), the public key, then
// the secret key. createdUtc like "2026-12-20T12:00:00Z"; empty: now, in UTC.
Secret identityFileText(const Identity& identity, std::string_view createdUtc = {});

}  // namespace talvorin::age
