#pragma once

// What the two SSH stanza types share: the SSH wire format of keys
// (RFC 4251: length-prefixed strings), a key's short fingerprint in the
// stanza, public key lines, and OpenSSH private key files, which libssh
// reads (and decrypts, for a protected one).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/keys.h"
#include "age/secret.h"

namespace talvorin::age {

// Reads strings and integers of the SSH wire format from a buffer; every
// read fails (and the reader stays failed) past the end.
class SshReader {
public:
    explicit SshReader(std::span<const std::uint8_t> in) : in_(in) {}
    bool u32(std::uint32_t& out);
    bool string(std::span<const std::uint8_t>& out);
    bool string(std::string_view& out);
    bool done() const { return ok_ && in_.empty(); }
    bool ok() const { return ok_; }
    std::span<const std::uint8_t> rest() const { return in_; }

private:
    std::span<const std::uint8_t> in_;
    bool ok_ = true;
};

// The first four bytes of SHA-256 of the key's wire form, unpadded base64:
// the stanza's first argument, so that an identity knows its stanza.
std::string sshFingerprint(std::span<const std::uint8_t> publicBlob);

// "ssh-ed25519 AAAA... comment" or "ssh-rsa AAAA...": a line of a .pub
// file, of authorized_keys or of github.com/USER.keys. Null for anything else.
struct SshPublicKey {
    std::string type;
    std::vector<std::uint8_t> blob;
};
std::optional<SshPublicKey> parseSshPublicKeyLine(std::string_view line);

// Text that is an SSH private key file (OpenSSH's own format or PEM).
bool isSshPrivateKeyText(std::string_view text);

// The identity of an SSH private key file's text (in locked memory; `file`
// names it for the passphrase question). A protected key asks `passphrase`,
// up to three times for a wrong one. Error::BadKey for a key that is no
// ssh-ed25519 or ssh-rsa key, or cannot be read; Error::Cancelled when the
// passphrase source gives none.
Result<std::shared_ptr<const Identity>> loadSshIdentity(const Secret& text, const std::string& file,
                                                        const IdentityPassphrase& passphrase);

}  // namespace talvorin::age
