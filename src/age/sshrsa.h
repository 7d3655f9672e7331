#pragma once

// The ssh-rsa stanza, as age's agessh package defines it: the file key
// encrypted to an RSA SSH key with RSA-OAEP (SHA-256, the label below).
// OpenSSL's libcrypto does the RSA, here and nowhere else.
//
//     -> ssh-rsa <fingerprint>
//     <RSA-OAEP-SHA-256 of the file key, label "age-encryption.org/v1/ssh-rsa">

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "age/keys.h"
#include "age/secret.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace talvorin::age {

struct EvpKeyFree {
    void operator()(EVP_PKEY* key) const;
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

class SshRsaRecipient final : public Recipient {
public:
    // The key's wire form (string "ssh-rsa", mpint e, mpint n). Error::BadKey
    // for another form, or a key under 2048 bits.
    static Result<std::shared_ptr<const SshRsaRecipient>> fromBlob(std::span<const std::uint8_t> blob);

    Result<std::vector<Stanza>> wrap(std::span<const std::uint8_t> fileKey) const override;
    std::string describe() const override;

private:
    SshRsaRecipient() = default;
    EvpKey key_;
    std::vector<std::uint8_t> blob_;
    std::string fingerprint_;
};

class SshRsaIdentity final : public Identity {
public:
    // A private key as PEM text (PKCS#8 or PKCS#1, unencrypted, in locked
    // memory) and its public key's wire form.
    static Result<std::shared_ptr<const SshRsaIdentity>> fromPem(const Secret& pem, std::span<const std::uint8_t> blob);
    // The numbers of an OpenSSH private key file: n, e, d, iqmp, p, q
    // (big-endian, as the file holds them).
    struct Numbers {
        std::span<const std::uint8_t> n, e, d, iqmp, p, q;
    };
    static Result<std::shared_ptr<const SshRsaIdentity>> fromNumbers(const Numbers& numbers,
                                                                    std::span<const std::uint8_t> blob);

    Result<Secret> unwrap(std::span<const Stanza> stanzas) const override;
    std::string recipientText() const override;

private:
    SshRsaIdentity() = default;
    EvpKey key_;
    std::vector<std::uint8_t> blob_;
    std::string fingerprint_;
};

}  // namespace talvorin::age
