/*
 * Wraps a file key with a passphrase and opens it again. Wrapping draws a random salt, derives a
 * key through wrapKey and seals the file key into a single stanza that carries the salt and work
 * factor. Opening finds that stanza, has parse check its shape, holds the work factor to the
 * limit, then derives the key again and tries the seal. scryptWorkFactor shares the finding and
 * parsing but derives nothing, so it needs no passphrase.
 */
#include "age/scrypt.h"

#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "age/encoding.h"
#include "age/primitives.h"

namespace talvorin::age {

namespace {

constexpr std::string_view kType = "scrypt";
constexpr std::string_view kLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;
// A fixed nonce is sound only because wrap draws a new salt, and so gets a new key, for every
// sealing.
constexpr std::uint8_t kZeroNonce[kAeadNonceSize] = {};

Status damaged(std::string what)
{
    return failure(Error::Damaged, std::move(what));
}

// Memory grows with the work factor: scrypt needs about 128 * r * N bytes, so 18 with r = 8 takes
// 256 MiB. Callers check workFactor first, as it is used as a shift count.
Result<Secret> wrapKey(std::string_view passphrase, std::span<const std::uint8_t> salt, int workFactor)
{
    std::vector<std::uint8_t> s(kLabel.begin(), kLabel.end());
    s.insert(s.end(), salt.begin(), salt.end());
    Secret key(kKeySize);
    if (crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                                              passphrase.size(), s.data(), s.size(), std::uint64_t{1} << workFactor,
                                              8, 1, key.data(), key.size())
        != 0)
        return failure(Error::Unsupported, "not enough memory for the passphrase's work factor");
    return key;
}

// ^[1-9][0-9]*$, and anything too long to be sensible reads as too high.
std::optional<int> parseWorkFactor(std::string_view s)
{
    if (s.empty() || s[0] < '1' || s[0] > '9')
        return std::nullopt;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // At most two digits reach stoi, so it cannot overflow; "100" becomes 99, which is above
    // kMaxWorkFactor.
    if (s.size() > 2)
        return 99;
    return std::stoi(std::string(s));
}

struct Parsed {
    std::vector<std::uint8_t> salt;
    int workFactor = 0;
};

Result<Parsed> parse(const Stanza& s, std::size_t stanzaCount)
{
    if (stanzaCount != 1)
        return damaged("a passphrase stanza beside other stanzas");
    if (s.args.size() != 2)
        return damaged("a passphrase stanza with the wrong arguments");
    auto salt = decodeBase64(s.args[0], false);
    if (!salt || salt->size() != kSaltSize)
        return damaged("a passphrase stanza with a bad salt");
    const auto wf = parseWorkFactor(s.args[1]);
    if (!wf)
        return damaged("a passphrase stanza with a bad work factor");
    // Exactly 16 + 16 = 32 bytes: unwrap opens the body into a buffer of kFileKeySize, and a
    // longer one would write past it.
    if (s.body.size() != kFileKeySize + kTagSize)
        return damaged("a passphrase stanza with a body of the wrong size");
    return Parsed{std::move(*salt), *wf};
}

}  // namespace

bool isScryptStanza(const Stanza& s)
{
    return s.type == kType;
}

Result<std::vector<Stanza>> ScryptRecipient::wrap(std::span<const std::uint8_t> fileKey) const
{
    if (passphrase_.empty())
        return failure(Error::BadKey, "the passphrase is empty");
    if (workFactor_ < 1 || workFactor_ > kMaxWorkFactor)
        return failure(Error::Unsupported, "work factor out of range");
    std::uint8_t salt[kSaltSize];
    randombytes_buf(salt, sizeof salt);
    auto wrap = wrapKey(passphrase_.view(), salt, workFactor_);
    if (!wrap)
        return wrap.status();

    Stanza s;
    s.type = kType;
    s.args = {encodeBase64(salt, false), std::to_string(workFactor_)};
    s.body.resize(fileKey.size() + kTagSize);
    aeadSeal(wrap.value().data(), kZeroNonce, fileKey, s.body.data());
    std::vector<Stanza> out;
    out.push_back(std::move(s));
    return out;
}

namespace {

// The first passphrase stanza, or nullptr; parse() refuses it beside others.
const Stanza* scryptStanza(std::span<const Stanza> stanzas)
{
    const auto it = std::find_if(stanzas.begin(), stanzas.end(), isScryptStanza);
    return it == stanzas.end() ? nullptr : &*it;
}

}  // namespace

Result<Secret> ScryptIdentity::unwrap(std::span<const Stanza> stanzas) const
{
    const Stanza* s = scryptStanza(stanzas);
    if (s == nullptr)
        return noMatch("the file is not encrypted with a passphrase");
    auto p = parse(*s, stanzas.size());
    if (!p)
        return p.status();
    // Must stay ahead of wrapKey: the cost doubles with each step, and parse lets through values
    // up to 99, too large to shift a 64-bit number by.
    if (p.value().workFactor > maxWorkFactor_)
        return failure(Error::Unsupported, "the passphrase's work factor 2^" + std::to_string(p.value().workFactor) +
                                               " is above the limit of 2^" + std::to_string(maxWorkFactor_));
    auto wrap = wrapKey(passphrase_.view(), p.value().salt, p.value().workFactor);
    if (!wrap)
        return wrap.status();
    Secret fileKey(kFileKeySize);
    // A failed tag cannot tell a wrong passphrase from an altered body; NoMatch lets unwrapFileKey
    // go on to the next identity.
    if (!aeadOpen(wrap.value().data(), kZeroNonce, s->body, fileKey.data()))
        return noMatch("wrong passphrase");
    return fileKey;
}

Result<std::optional<int>> scryptWorkFactor(std::span<const Stanza> stanzas)
{
    const Stanza* s = scryptStanza(stanzas);
    // Having no such stanza is a success holding an empty optional, distinct from the failure a
    // malformed one gives.
    if (s == nullptr)
        return std::optional<int>();
    auto p = parse(*s, stanzas.size());
    if (!p)
        return p.status();
    return std::optional<int>(p.value().workFactor);
}

}  // namespace talvorin::age
