#include "age/sshed25519.h"

#include <sodium.h>

#include <cstring>

#include "age/encoding.h"
#include "age/primitives.h"
#include "age/sshkey.h"

namespace talvorin::age {

namespace {

constexpr std::string_view kType = "ssh-ed25519";
constexpr std::string_view kLabel = "age-encryption.org/v1/ssh-ed25519";
constexpr std::uint8_t kZeroNonce[kAeadNonceSize] = {};

Status damaged(std::string what)
{
    return failure(Error::Damaged, std::move(what));
}

// The 32 bytes of the key, or nothing when the blob is not an Ed25519 key.
std::optional<std::span<const std::uint8_t>> ed25519Key(std::span<const std::uint8_t> blob)
{
    SshReader r(blob);
    std::string_view type;
    std::span<const std::uint8_t> key;
    if (!r.string(type) || type != kType || !r.string(key) || !r.done() || key.size() != 32)
        return std::nullopt;
    return key;
}

// The key's own tweak of every shared secret made with it:
// HKDF(no secret, salt = the key's wire form, the label).
Secret tweak(std::span<const std::uint8_t> blob)
{
    return hkdf({}, blob, kLabel);
}

// The shared secret, tweaked; false for a low-order share.
bool tweakedShared(const std::uint8_t scalar[32], const std::uint8_t point[32], std::span<const std::uint8_t> blob,
                   Secret& out)
{
    Secret shared(32);
    if (crypto_scalarmult_curve25519(shared.data(), scalar, point) != 0)
        return false;
    const Secret t = tweak(blob);
    out = Secret(32);
    return crypto_scalarmult_curve25519(out.data(), t.data(), shared.data()) == 0;
}

Secret wrapKey(const Secret& shared, std::span<const std::uint8_t> share, std::span<const std::uint8_t> key)
{
    std::uint8_t salt[64];
    std::memcpy(salt, share.data(), 32);
    std::memcpy(salt + 32, key.data(), 32);
    return hkdf(shared.bytes(), salt, kLabel);
}

std::string publicLine(std::span<const std::uint8_t> blob)
{
    return std::string(kType) + " " + encodeBase64(blob, true);
}

}  // namespace

Result<std::shared_ptr<const SshEd25519Recipient>> SshEd25519Recipient::fromBlob(std::span<const std::uint8_t> blob)
{
    initSodium();
    const auto key = ed25519Key(blob);
    if (!key)
        return failure(Error::BadKey, "not an ssh-ed25519 public key");
    std::shared_ptr<SshEd25519Recipient> r(new SshEd25519Recipient());
    // libsodium refuses a point off the curve or of small order.
    if (crypto_sign_ed25519_pk_to_curve25519(r->montgomery_.data(), key->data()) != 0)
        return failure(Error::BadKey, "the ssh-ed25519 key is not a usable key");
    r->blob_.assign(blob.begin(), blob.end());
    r->fingerprint_ = sshFingerprint(blob);
    return std::shared_ptr<const SshEd25519Recipient>(std::move(r));
}

std::string SshEd25519Recipient::describe() const
{
    return publicLine(blob_);
}

Result<std::vector<Stanza>> SshEd25519Recipient::wrap(std::span<const std::uint8_t> fileKey) const
{
    Secret ephemeral(32);
    randombytes_buf(ephemeral.data(), ephemeral.size());
    std::uint8_t share[32];
    crypto_scalarmult_curve25519_base(share, ephemeral.data());
    Secret shared;
    if (!tweakedShared(ephemeral.data(), montgomery_.data(), blob_, shared))
        return failure(Error::BadKey, "the ssh-ed25519 key is not a usable key");
    const Secret wrap = wrapKey(shared, share, montgomery_);

    Stanza s;
    s.type = kType;
    s.args = {fingerprint_, encodeBase64(share, false)};
    s.body.resize(fileKey.size() + kTagSize);
    aeadSeal(wrap.data(), kZeroNonce, fileKey, s.body.data());
    std::vector<Stanza> out;
    out.push_back(std::move(s));
    return out;
}

Result<std::shared_ptr<const SshEd25519Identity>> SshEd25519Identity::fromSecretKey(
    std::span<const std::uint8_t> secretKey, std::span<const std::uint8_t> blob)
{
    initSodium();
    const auto key = ed25519Key(blob);
    if (!key || secretKey.size() != crypto_sign_ed25519_SECRETKEYBYTES ||
        std::memcmp(secretKey.data() + 32, key->data(), 32) != 0)
        return failure(Error::BadKey, "not an ssh-ed25519 private key");
    // The public key the file names must be the seed's own.
    std::uint8_t own[crypto_sign_ed25519_PUBLICKEYBYTES];
    Secret again(crypto_sign_ed25519_SECRETKEYBYTES);
    crypto_sign_ed25519_seed_keypair(own, again.data(), secretKey.data());
    if (std::memcmp(own, key->data(), sizeof own) != 0)
        return failure(Error::BadKey, "not an ssh-ed25519 private key");
    std::shared_ptr<SshEd25519Identity> id(new SshEd25519Identity());
    // SHA-512 of the seed, clamped: the scalar Ed25519 signs with.
    id->scalar_ = Secret(32);
    crypto_sign_ed25519_sk_to_curve25519(id->scalar_.data(), secretKey.data());
    crypto_scalarmult_curve25519_base(id->montgomery_.data(), id->scalar_.data());
    id->blob_.assign(blob.begin(), blob.end());
    id->fingerprint_ = sshFingerprint(blob);
    return std::shared_ptr<const SshEd25519Identity>(std::move(id));
}

std::string SshEd25519Identity::recipientText() const
{
    return publicLine(blob_);
}

Result<Secret> SshEd25519Identity::unwrap(std::span<const Stanza> stanzas) const
{
    for (const Stanza& s : stanzas) {
        if (s.type != kType)
            continue;
        if (s.args.size() != 2)
            return damaged("an ssh-ed25519 stanza with the wrong arguments");
        const auto share = decodeBase64(s.args[1], false);
        if (!share || share->size() != 32)
            return damaged("an ssh-ed25519 stanza with a bad share");
        if (s.args[0] != fingerprint_)
            continue;
        if (s.body.size() != kFileKeySize + kTagSize)
            return damaged("an ssh-ed25519 stanza with a body of the wrong size");
        Secret shared;
        if (!tweakedShared(scalar_.data(), share->data(), blob_, shared))
            return damaged("an ssh-ed25519 stanza with a low-order share");
        const Secret wrap = wrapKey(shared, *share, montgomery_);
        Secret fileKey(kFileKeySize);
        // The fingerprint said it is for this key: a seal that does not open
        // is a damaged stanza, not someone else's.
        if (!aeadOpen(wrap.data(), kZeroNonce, s.body, fileKey.data()))
            return damaged("an ssh-ed25519 stanza for this key that does not open");
        return fileKey;
    }
    return noMatch("no identity matches the file");
}

}  // namespace talvorin::age
