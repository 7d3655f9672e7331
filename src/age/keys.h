#pragma once

// What a file key is wrapped for and unwrapped with. A recipient turns the
// file key into its stanzas of the header; an identity finds the file key in
// the stanzas meant for it. Each stanza type (x25519.h, scrypt.h and the SSH
// types) is one pair of these in a file of its own, and only that file reads
// or writes its stanzas, checking their sizes as it uses them.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "age/error.h"
#include "age/header.h"
#include "age/secret.h"

namespace talvorin::age {

class Recipient {
public:
    virtual ~Recipient() = default;
    // The stanzas that carry fileKey to this recipient.
    virtual Result<std::vector<Stanza>> wrap(std::span<const std::uint8_t> fileKey) const = 0;
    // How a user would name it, for messages ("age1...", "ssh-ed25519 AAAA...").
    virtual std::string describe() const = 0;
};

class Identity {
public:
    virtual ~Identity() = default;
    // The file key from the first of the stanzas that this identity opens.
    // noMatch() (kindOf: Error::NoMatch) when none of them is for it, so the
    // caller tries the next identity; any other failure means a stanza for
    // it is malformed, and ends the search.
    virtual Result<Secret> unwrap(std::span<const Stanza> stanzas) const = 0;
    // The recipient whose files it opens, as a user writes it ("age1...",
    // "ssh-ed25519 AAAA..."); empty for a passphrase.
    virtual std::string recipientText() const = 0;
};

// Keys travel as shared objects: one command hands the same ones to every
// file and worker, and none of them changes once made.
using RecipientList = std::vector<std::shared_ptr<const Recipient>>;
using IdentityList = std::vector<std::shared_ptr<const Identity>>;

// Asked for the passphrase of a protected identity file (an SSH key with a
// passphrase, or an identity file that is itself an age file, as `age -p`
// makes). The front end asks the user, naming `file` and saying
// "passphrase"; `attempt` counts from 1 and is above 1 after a wrong one.
// nullopt: the user gave none.
struct PassphraseRequest {
    std::string file;
    int attempt = 1;
};
using IdentityPassphrase = std::function<std::optional<Secret>(const PassphraseRequest&)>;

// The file key of the first identity that opens one of the stanzas.
// noMatch() when none does; the first other failure as it is.
Result<Secret> unwrapFileKey(std::span<const std::shared_ptr<const Identity>> identities,
                             std::span<const Stanza> stanzas);

}  // namespace talvorin::age
