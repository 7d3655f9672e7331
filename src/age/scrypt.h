#pragma once

// The scrypt stanza: a file key wrapped with a passphrase.
//
//     -> scrypt <salt, 16 bytes, base64> <work factor, log2 N, decimal>
//     <file key sealed under scrypt(label || salt, N, r = 8, p = 1), base64>
//
// It must be the header's only stanza, so that a file meant for a
// passphrase cannot also be opened by a key, or the other way round.

#include <optional>
#include <string_view>

#include "age/keys.h"
#include "age/secret.h"

namespace talvorin::age {

// New passphrase files: scrypt N = 2^18. Reading refuses more than 2^22
// before any work, so that a hostile header cannot make it compute for hours.
constexpr int kDefaultWorkFactor = 18;
constexpr int kMaxWorkFactor = 22;

class ScryptRecipient final : public Recipient {
public:
    // passphrase: any UTF-8, not empty (Error::BadKey on wrap otherwise).
    ScryptRecipient(Secret passphrase, int workFactor = kDefaultWorkFactor)
        : passphrase_(std::move(passphrase)), workFactor_(workFactor)
    {
    }
    Result<std::vector<Stanza>> wrap(std::span<const std::uint8_t> fileKey) const override;
    std::string describe() const override { return "a passphrase"; }

private:
    Secret passphrase_;
    int workFactor_;
};

class ScryptIdentity final : public Identity {
public:
    explicit ScryptIdentity(Secret passphrase, int maxWorkFactor = kMaxWorkFactor)
        : passphrase_(std::move(passphrase)), maxWorkFactor_(maxWorkFactor)
    {
    }
    // noMatch() for a wrong passphrase and for a header without the stanza;
    // Error::Unsupported above maxWorkFactor, before any work.
    Result<Secret> unwrap(std::span<const Stanza> stanzas) const override;
    std::string recipientText() const override { return {}; }

private:
    Secret passphrase_;
    int maxWorkFactor_;
};

bool isScryptStanza(const Stanza& s);

// The header's scrypt rules, checked as soon as it is read and before any
// passphrase is asked: nullopt when it has no scrypt stanza, else the work
// factor of its one well-formed stanza (any value; unwrap judges it).
// Error::Damaged when the stanza stands beside others or is malformed.
Result<std::optional<int>> scryptWorkFactor(std::span<const Stanza> stanzas);

}  // namespace talvorin::age
