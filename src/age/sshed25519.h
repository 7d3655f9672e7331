#pragma once

// The ssh-ed25519 stanza, as age's agessh package defines it: an Ed25519
// SSH key used as an X25519 key (the same curve in another form), the
// shared secret tweaked by the key itself.
//
//     -> ssh-ed25519 <fingerprint> <ephemeral share, base64>
//     <file key sealed under HKDF(tweaked shared secret, share || key), base64>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "age/keys.h"
#include "age/secret.h"

namespace talvorin::age {

class SshEd25519Recipient final : public Recipient {
public:
    // The key's wire form (string "ssh-ed25519", string key). Error::BadKey
    // for another form or a point that is not a usable key.
    static Result<std::shared_ptr<const SshEd25519Recipient>> fromBlob(std::span<const std::uint8_t> blob);

    Result<std::vector<Stanza>> wrap(std::span<const std::uint8_t> fileKey) const override;
    std::string describe() const override;

private:
    SshEd25519Recipient() = default;
    std::vector<std::uint8_t> blob_;
    std::array<std::uint8_t, 32> montgomery_{};
    std::string fingerprint_;
};

class SshEd25519Identity final : public Identity {
public:
    // From OpenSSH's 64-byte secret key (seed, then public key) and the
    // public key's wire form.
    static Result<std::shared_ptr<const SshEd25519Identity>> fromSecretKey(std::span<const std::uint8_t> secretKey,
                                                                          std::span<const std::uint8_t> blob);

    Result<Secret> unwrap(std::span<const Stanza> stanzas) const override;
    std::string recipientText() const override;

private:
    SshEd25519Identity() = default;
    Secret scalar_;  // the X25519 secret the Ed25519 seed gives
    std::array<std::uint8_t, 32> montgomery_{};
    std::vector<std::uint8_t> blob_;
    std::string fingerprint_;
};

}  // namespace talvorin::age
