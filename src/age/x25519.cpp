/*
 * Wraps a file key to an X25519 public key and opens it again with the matching secret key. wrap()
 * combines a fresh ephemeral secret with the recipient's key, while unwrap() combines the stanza's
 * share with its own secret; both reach the same shared secret and derive the same wrapping key
 * from it. Keys are read and written as Bech32 text, told apart by prefix, and an identity can
 * also be laid out as the text of a key file.
 */
#include "age/x25519.h"

#include <sodium.h>

#include <cstring>
#include <ctime>

#include "age/encoding.h"
#include "age/primitives.h"
#include "common/status.h"

namespace talvorin::age {

namespace {

constexpr std::string_view kType = "X25519";
constexpr std::string_view kInfo = "age-encryption.org/v1/X25519";
constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "age-secret-key-";
// A fixed nonce works because each wrapping key comes from a fresh ephemeral secret and seals one
// file key. Reusing an ephemeral secret for the same recipient would repeat key and nonce.
constexpr std::uint8_t kZeroNonce[kAeadNonceSize] = {};

Status damaged(std::string what)
{
    return failure(Error::Damaged, std::move(what));
}

Secret wrapKey(const Secret& shared, std::span<const std::uint8_t> share, std::span<const std::uint8_t> recipient)
{
    // The share comes first, then the recipient's key; wrap() and unwrap() must agree on this
    // order or no stanza opens. Both inputs must hold 32 bytes, as the copies do not check.
    std::uint8_t salt[64];
    std::memcpy(salt, share.data(), 32);
    std::memcpy(salt + 32, recipient.data(), 32);
    return hkdf(shared.bytes(), salt, kInfo);
}

}  // namespace

Result<X25519Recipient> X25519Recipient::parse(std::string_view text)
{
    const auto b = decodeBech32(text);
    // The size test guards the 32-byte copy below, and the prefix test keeps an identity's text
    // from passing as a recipient.
    if (!b || b->hrp != kRecipientHrp || b->data.size() != 32)
        return failure(Error::BadKey, "not an age recipient (age1...)");
    std::array<std::uint8_t, 32> key;
    std::memcpy(key.data(), b->data.data(), 32);
    return X25519Recipient(key);
}

std::string X25519Recipient::toString() const
{
    return encodeBech32(kRecipientHrp, key_);
}

Result<std::vector<Stanza>> X25519Recipient::wrap(std::span<const std::uint8_t> fileKey) const
{
    Secret ephemeral(32);
    randombytes_buf(ephemeral.data(), ephemeral.size());
    std::uint8_t share[32];
    crypto_scalarmult_curve25519_base(share, ephemeral.data());
    Secret shared(32);
    // Fails when the result is all zero, as for a low-order recipient key, where the shared secret
    // would not depend on the ephemeral one.
    if (crypto_scalarmult_curve25519(shared.data(), ephemeral.data(), key_.data()) != 0)
        return failure(Error::BadKey, "the recipient " + toString() + " is not a usable key");
    const Secret wrap = wrapKey(shared, share, key_);

    Stanza s;
    s.type = kType;
    s.args.push_back(encodeBase64(share, false));
    // unwrap() accepts only a body of kFileKeySize + kTagSize, so a file key of another length
    // would be wrapped but not opened again here.
    s.body.resize(fileKey.size() + kTagSize);
    aeadSeal(wrap.data(), kZeroNonce, fileKey, s.body.data());
    std::vector<Stanza> out;
    out.push_back(std::move(s));
    return out;
}

X25519Identity::X25519Identity(Secret key) : key_(std::move(key))
{
    // Reads 32 bytes of key_, a length that parse() checks and generate() sets. The public key is
    // kept because unwrap() needs it for the salt of every stanza it tries.
    crypto_scalarmult_curve25519_base(public_.data(), key_.data());
}

Result<X25519Identity> X25519Identity::parse(std::string_view text)
{
    auto b = decodeBech32(text);
    if (!b || b->hrp != kIdentityHrp || b->data.size() != 32)
        return failure(Error::BadKey, "not an age identity (AGE-SECRET-KEY-1...)");
    return X25519Identity(std::move(b->data));
}

X25519Identity X25519Identity::generate()
{
    Secret key(32);
    randombytes_buf(key.data(), key.size());
    return X25519Identity(std::move(key));
}

X25519Recipient X25519Identity::recipient() const
{
    return X25519Recipient(public_);
}

Secret X25519Identity::toString() const
{
    Secret s = encodeBech32Secret(kIdentityHrp, key_.bytes());
    // Bech32 allows all capitals or all small letters but no mix, so the whole text is raised,
    // prefix included. It is done in place, so the key text stays in the Secret.
    for (std::uint8_t& c : s.bytes())
        c = static_cast<std::uint8_t>(upperAscii(static_cast<char>(c)));
    return s;
}

Result<Secret> X25519Identity::unwrap(std::span<const Stanza> stanzas) const
{
    for (const Stanza& s : stanzas) {
        // Stanzas of other types are skipped, but a malformed X25519 one ends the search with an
        // error, even if a later stanza would have matched.
        if (s.type != kType)
            continue;
        if (s.args.size() != 1)
            return damaged("an X25519 stanza with the wrong arguments");
        const auto share = decodeBase64(s.args[0], false);
        if (!share || share->size() != 32)
            return damaged("an X25519 stanza with a bad share");
        if (s.body.size() != kFileKeySize + kTagSize)
            return damaged("an X25519 stanza with a body of the wrong size");
        Secret shared(32);
        // libsodium refuses the all-zero result of a low-order share.
        if (crypto_scalarmult_curve25519(shared.data(), key_.data(), share->data()) != 0)
            return damaged("an X25519 stanza with a low-order share");
        const Secret wrap = wrapKey(shared, *share, public_);
        Secret fileKey(kFileKeySize);
        // Failing to open is no error: a stanza for another recipient looks just like this, so the
        // loop goes on to the next.
        if (aeadOpen(wrap.data(), kZeroNonce, s.body, fileKey.data()))
            return fileKey;
    }
    return noMatch("no identity matches the file");
}

Secret identityFileText(const X25519Identity& identity, std::string_view createdUtc)
{
    std::string created(createdUtc);
    if (created.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        char buf[32];
        gmtime_r(&now, &utc);
        // With a four-digit year this takes 20 characters and a terminator, within the 32 of buf.
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
        created = buf;
    }
    const Secret key = identity.toString();
    const std::string head = "# created: " + created + "\n# public key: "
                             + identity.recipient().toString() + "\n";
    // Only the comment lines pass through ordinary strings; the key goes from one Secret to
    // another. The extra byte is for the closing newline.
    Secret out(head.size() + key.size() + 1);
    std::memcpy(out.data(), head.data(), head.size());
    std::memcpy(out.data() + head.size(), key.data(), key.size());
    out.data()[out.size() - 1] = '\n';
    return out;
}

}  // namespace talvorin::age
