#pragma once

// The X25519 stanza: recipients "age1..." and identities
// "AGE-SECRET-KEY-1...", as age-keygen makes them.
//
//     -> X25519 <ephemeral share, base64>
//     <file key sealed under HKDF(shared secret, share || recipient), base64>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "age/keys.h"
#include "age/secret.h"

namespace talvorin::age {

class X25519Recipient final : public Recipient {
public:
    // "age1..." (lower or upper case). Error::BadKey otherwise.
    static Result<X25519Recipient> parse(std::string_view text);
    explicit X25519Recipient(const std::array<std::uint8_t, 32>& key) : key_(key) {}

    Result<std::vector<Stanza>> wrap(std::span<const std::uint8_t> fileKey) const override;
    std::string describe() const override { return toString(); }

    std::string toString() const;
    const std::array<std::uint8_t, 32>& key() const { return key_; }
    bool operator==(const X25519Recipient& o) const { return key_ == o.key_; }

private:
    template <class>
    friend class talvorin::Result;
    X25519Recipient() = default;
    std::array<std::uint8_t, 32> key_{};
};

class X25519Identity final : public Identity {
public:
    // "AGE-SECRET-KEY-1..." (either case). Error::BadKey otherwise; the text
    // and what it decodes to are wiped either way.
    static Result<X25519Identity> parse(std::string_view text);
    static X25519Identity generate();

    Result<Secret> unwrap(std::span<const Stanza> stanzas) const override;
    std::string recipientText() const override { return recipient().toString(); }

    X25519Recipient recipient() const;
    // The "AGE-SECRET-KEY-1..." form, upper case, in locked memory.
    Secret toString() const;

private:
    template <class>
    friend class talvorin::Result;
    X25519Identity() = default;
    explicit X25519Identity(Secret key);
    Secret key_;  // the 32-byte X25519 scalar
    std::array<std::uint8_t, 32> public_{};
};

// What age-keygen writes: the creation time (RFC 3339), the public key, then
// the secret key. createdUtc like "2026-12-20T12:00:00Z"; empty: now, in UTC.
Secret identityFileText(const X25519Identity& identity, std::string_view createdUtc = {});

}  // namespace talvorin::age
