/*
 * Seals and opens age files: a random file key is wrapped for recipients or under a passphrase,
 * and keys derived from it authenticate the header and encrypt the payload. Both Encryptor
 * factories build stanzas and pass them to one constructor, which fixes header, nonce and payload
 * key together. Decryptor works in a fixed order: readHeader() validates and stores the header, an
 * unwrap call recovers the file key, and finishUnwrap() checks the MAC before it creates the
 * payload decoder. The buffer functions at the end drive these steps over whole inputs.
 */
#include "age/age.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "age/encoding.h"
#include "age/primitives.h"

namespace talvorin::age {

namespace {

constexpr std::string_view kX25519Info = "age-encryption.org/v1/X25519";
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
// A fixed nonce serves for wrapping because each wrap key comes from a fresh ephemeral key or salt
// and seals a single file key.
constexpr std::uint8_t kZeroNonce[kAeadNonceSize] = {};

std::span<const std::uint8_t> bytesOf(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Status damaged(std::string what)
{
    return Status::error(Error::Damaged, std::move(what));
}

// Writer and reader must build the same salt: the ephemeral share, then the recipient's public
// key. The share must hold 32 bytes, which forRecipients() gives by its array and readHeader() by
// its size check.
Secret x25519WrapKey(const Secret& shared, std::span<const std::uint8_t> share, const Recipient& recipient)
{
    std::uint8_t salt[64];
    std::memcpy(salt, share.data(), 32);
    std::memcpy(salt + 32, recipient.key().data(), 32);
    return hkdf(shared.bytes(), salt, kX25519Info);
}

// Scrypt needs 128 * 8 * N bytes here, so work factor 18 takes 256 MiB and 22 takes 4 GiB. Callers
// must bound workFactor first, since both the shift and the cost depend on it.
Result<Secret> scryptWrapKey(std::string_view passphrase, std::span<const std::uint8_t> salt, int workFactor)
{
    std::vector<std::uint8_t> s(kScryptLabel.begin(), kScryptLabel.end());
    s.insert(s.end(), salt.begin(), salt.end());
    Secret key(kKeySize);
    if (crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                                              passphrase.size(), s.data(), s.size(), std::uint64_t{1} << workFactor,
                                              8, 1, key.data(), key.size())
        != 0)
        return Status::error(Error::Unsupported, "not enough memory for the passphrase's work factor");
    return key;
}

// ^[1-9][0-9]*$, and anything too long to be sensible reads as too high.
std::optional<int> parseWorkFactor(std::string_view s)
{
    if (s.empty() || s[0] < '1' || s[0] > '9')
        return std::nullopt;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // At most two digits reach stoi, so it cannot overflow. "18" gives 18, while "100" gives 99,
    // which unwrap() refuses as Unsupported instead of the header counting as damaged.
    if (s.size() > 2)
        return 99;
    return std::stoi(std::string(s));
}

}  // namespace

// The binary prefix must sit at the very first byte, while the armor line may follow whitespace. A
// start that is empty, all whitespace or cut inside the marker gives NotAge.
Format detectFormat(std::span<const std::uint8_t> start)
{
    const std::string_view s(reinterpret_cast<const char*>(start.data()), start.size());
    if (s.starts_with(kVersionPrefix))
        return Format::Binary;
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && s.substr(first).starts_with(kArmorBegin))
        return Format::Armored;
    return Format::NotAge;
}

// The MAC is computed over the header text before finishHeader() adds it, so the stanzas must be
// final when they arrive here.
Encryptor::Encryptor(Secret fileKey, std::vector<Stanza> stanzas)
{
    const std::string text = headerWithoutMac(stanzas);
    const Secret macKey = hkdf(fileKey.bytes(), {}, "header");
    std::array<std::uint8_t, 32> mac;
    hmacSha256(macKey.bytes(), bytesOf(text), mac.data());
    const std::string full = finishHeader(text, mac);

    // The nonce lies outside the header MAC but feeds the payload key, so changing it in the file
    // leads to another key and the chunks no longer open.
    std::uint8_t nonce[kPayloadNonceSize];
    randombytes_buf(nonce, sizeof nonce);
    header_.assign(full.begin(), full.end());
    header_.insert(header_.end(), nonce, nonce + sizeof nonce);
    payloadKey_ = talvorin::age::payloadKey(fileKey.bytes(), nonce);
    encoder_ = std::make_unique<PayloadEncoder>(Secret::copyOf(payloadKey_.bytes()));
}

// Wraps one file key in a separate stanza per recipient, in the order given; a duplicate gets a
// second stanza. One unusable key fails the whole call, so no recipient is silently left out.
Result<Encryptor> Encryptor::forRecipients(std::span<const Recipient> recipients)
{
    initSodium();
    if (recipients.empty())
        return Status::error(Error::BadKey, "no recipient");
    Secret fileKey(kFileKeySize);
    randombytes_buf(fileKey.data(), fileKey.size());

    std::vector<Stanza> stanzas;
    for (const Recipient& r : recipients) {
        // A new ephemeral key per stanza keeps the wrap keys apart. Only its public share goes
        // into the file.
        Secret ephemeral(32);
        randombytes_buf(ephemeral.data(), ephemeral.size());
        std::uint8_t share[32];
        crypto_scalarmult_curve25519_base(share, ephemeral.data());
        Secret shared(32);
        if (crypto_scalarmult_curve25519(shared.data(), ephemeral.data(), r.key().data()) != 0)
            return Status::error(Error::BadKey, "the recipient " + r.toString() + " is not a usable key");
        const Secret wrap = x25519WrapKey(shared, share, r);

        Stanza s;
        s.type = "X25519";
        s.args.push_back(encodeBase64(share, false));
        s.body.resize(kFileKeySize + kTagSize);
        aeadSeal(wrap.data(), kZeroNonce, fileKey.bytes(), s.body.data());
        stanzas.push_back(std::move(s));
    }
    return Encryptor(std::move(fileKey), std::move(stanzas));
}

// Writes a lone scrypt stanza, since readHeader() refuses one beside others. The upper limit is
// the one unwrap() applies, so a file made here is not refused for its work factor.
Result<Encryptor> Encryptor::forPassphrase(std::string_view passphrase, int workFactor)
{
    initSodium();
    if (passphrase.empty())
        return Status::error(Error::BadKey, "the passphrase is empty");
    if (workFactor < 1 || workFactor > kMaxWorkFactor)
        return Status::error(Error::Unsupported, "work factor out of range");
    Secret fileKey(kFileKeySize);
    randombytes_buf(fileKey.data(), fileKey.size());

    std::uint8_t salt[16];
    randombytes_buf(salt, sizeof salt);
    auto wrap = scryptWrapKey(passphrase, salt, workFactor);
    if (!wrap)
        return wrap.status();

    Stanza s;
    s.type = "scrypt";
    s.args = {encodeBase64(salt, false), std::to_string(workFactor)};
    s.body.resize(kFileKeySize + kTagSize);
    aeadSeal(wrap.value().data(), kZeroNonce, fileKey.bytes(), s.body.data());
    std::vector<Stanza> stanzas;
    stanzas.push_back(std::move(s));
    return Encryptor(std::move(fileKey), std::move(stanzas));
}

// Members are set only from a header that has passed its checks, so a call that returns 0 leaves
// nothing behind and can be repeated with a longer start.
Result<std::size_t> Decryptor::readHeader(std::span<const std::uint8_t> start, bool endOfInput)
{
    initSodium();
    auto parsed = parseHeader(start, endOfInput);
    if (!parsed)
        return parsed.status();
    Header& h = parsed.value();
    if (h.size == 0)
        return std::size_t{0};
    // The returned count covers the nonce too, so a complete header with only part of its nonce
    // asks for more bytes, unless the input has ended.
    if (start.size() < h.size + kPayloadNonceSize) {
        if (endOfInput)
            return damaged("the file ends before the payload");
        return std::size_t{0};
    }

    // The rules of the stanza types we know; others are left for no one.
    for (std::size_t i = 0; i < h.stanzas.size(); ++i) {
        const Stanza& s = h.stanzas[i];
        if (s.type == "scrypt") {
            // Stanzas of unknown types count here as well. It follows that scrypt_ can only hold
            // index 0.
            if (h.stanzas.size() != 1)
                return damaged("a passphrase stanza beside other stanzas");
            if (s.args.size() != 2)
                return damaged("a passphrase stanza with the wrong arguments");
            const auto salt = decodeBase64(s.args[0], false);
            if (!salt || salt->size() != 16)
                return damaged("a passphrase stanza with a bad salt");
            const auto wf = parseWorkFactor(s.args[1]);
            if (!wf)
                return damaged("a passphrase stanza with a bad work factor");
            if (s.body.size() != kFileKeySize + kTagSize)
                return damaged("a passphrase stanza with a body of the wrong size");
            scrypt_ = i;
            workFactor_ = *wf;
        } else if (s.type == "X25519") {
            if (s.args.size() != 1)
                return damaged("an X25519 stanza with the wrong arguments");
            const auto share = decodeBase64(s.args[0], false);
            if (!share || share->size() != 32)
                return damaged("an X25519 stanza with a bad share");
            if (s.body.size() != kFileKeySize + kTagSize)
                return damaged("an X25519 stanza with a body of the wrong size");
        }
    }

    // The MAC is checked later over the bytes as read, not over a header written out anew. They
    // are copied because start belongs to the caller.
    macInput_.assign(start.begin(), start.begin() + h.macCovered);
    mac_ = h.mac;
    std::copy_n(start.begin() + h.size, kPayloadNonceSize, payloadNonce_.begin());
    stanzas_ = std::move(h.stanzas);
    haveHeader_ = true;
    return h.size + kPayloadNonceSize;
}

// Picks the passphrase or the identities by what readHeader() found. The work factor is checked
// before the source is called, so nobody is asked for a passphrase that would then be refused.
Status Decryptor::unwrap(std::span<const Identity> identities, const PassphraseSource& passphrase)
{
    if (!haveHeader_)
        return damaged("no header was read");
    if (!scrypt_)
        return unwrapWithIdentities(identities);
    if (workFactor_ > kMaxWorkFactor)
        return Status::error(Error::Unsupported, "the passphrase's work factor 2^" + std::to_string(workFactor_)
                                                     + " is above the limit of 2^"
                                                     + std::to_string(kMaxWorkFactor));
    if (!passphrase)
        return Status::error(Error::NoMatch, "the file needs a passphrase");
    const std::optional<Secret> p = passphrase();
    if (!p)
        return Status::error(Error::Cancelled, "no passphrase was given");
    return tryPassphrase(p->view());
}

// Goes through unwrap() so that its header and work factor checks apply. Without a scrypt stanza
// the passphrase is not used, and the empty identity list ends in NoMatch.
Status Decryptor::unwrapWithPassphrase(std::string_view passphrase)
{
    return unwrap({}, [&] { return std::optional<Secret>(Secret::copyOf(passphrase)); });
}

// Expects scrypt_ to be set and the limit checked, as unwrap() does. The salt is used without a
// test because readHeader() has already decoded it once. An altered stanza body gives the same
// answer as a wrong passphrase, since both fail on the tag.
Status Decryptor::tryPassphrase(std::string_view passphrase)
{
    const Stanza& s = stanzas_[*scrypt_];
    const auto salt = decodeBase64(s.args[0], false);
    auto wrap = scryptWrapKey(passphrase, *salt, workFactor_);
    if (!wrap)
        return wrap.status();
    Secret fileKey(kFileKeySize);
    if (!aeadOpen(wrap.value().data(), kZeroNonce, s.body, fileKey.data()))
        return Status::error(Error::NoMatch, "wrong passphrase");
    return finishUnwrap(std::move(fileKey));
}

// Tries the identities on each X25519 stanza in file order, so 3 stanzas and 2 identities cost at
// most 6 attempts. The first pair that opens decides: if the MAC then fails, the result is Damaged
// and no other pair is tried.
Status Decryptor::unwrapWithIdentities(std::span<const Identity> identities)
{
    if (!haveHeader_)
        return damaged("no header was read");
    if (scrypt_)
        return Status::error(Error::NoMatch, "the file needs a passphrase");
    for (const Stanza& s : stanzas_) {
        if (s.type != "X25519")
            continue;
        const auto share = decodeBase64(s.args[0], false);
        for (const Identity& id : identities) {
            Secret shared(32);
            // libsodium refuses the all-zero result of a low-order share.
            if (crypto_scalarmult_curve25519(shared.data(), id.key().data(), share->data()) != 0)
                return damaged("an X25519 stanza with a low-order share");
            // The salt takes the public key of the identity being tried, so it matches only for
            // the recipient the stanza was made for.
            const Secret wrap = x25519WrapKey(shared, *share, id.recipient());
            Secret fileKey(kFileKeySize);
            if (aeadOpen(wrap.data(), kZeroNonce, s.body, fileKey.data()))
                return finishUnwrap(std::move(fileKey));
        }
    }
    return Status::error(Error::NoMatch, "no identity matches the file");
}

// Opening a stanza yields the file key but says nothing about the rest of the header; the MAC
// covers that. The decoder is created only after the match, so payload() has nothing to return
// before then.
Status Decryptor::finishUnwrap(Secret fileKey)
{
    const Secret macKey = hkdf(fileKey.bytes(), {}, "header");
    std::uint8_t mac[32];
    hmacSha256(macKey.bytes(), macInput_, mac);
    // The comparison takes the same time wherever the bytes differ.
    if (sodium_memcmp(mac, mac_.data(), sizeof mac) != 0)
        return damaged("the header was changed: its MAC does not match");
    payloadKey_ = talvorin::age::payloadKey(fileKey.bytes(), payloadNonce_);
    decoder_ = std::make_unique<PayloadDecoder>(Secret::copyOf(payloadKey_.bytes()));
    return Status::ok();
}

namespace {

// Finishes the encoder, so an Encryptor serves one plaintext. The header must go in first, because
// the chunks are appended behind it.
Result<std::vector<std::uint8_t>> sealAll(Encryptor& e, std::span<const std::uint8_t> plain)
{
    std::vector<std::uint8_t> out(e.header().begin(), e.header().end());
    out.reserve(e.encryptedSize(plain.size()));
    e.payload().update(plain, out);
    e.payload().finish(out);
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encryptBuffer(std::span<const std::uint8_t> plain,
                                                std::span<const Recipient> recipients)
{
    auto e = Encryptor::forRecipients(recipients);
    if (!e)
        return e.status();
    return sealAll(e.value(), plain);
}

Result<std::vector<std::uint8_t>> encryptBuffer(std::span<const std::uint8_t> plain, std::string_view passphrase,
                                                int workFactor)
{
    auto e = Encryptor::forPassphrase(passphrase, workFactor);
    if (!e)
        return e.status();
    return sealAll(e.value(), plain);
}

// A failure at any step returns the status alone, so plaintext from chunks that had already
// verified is dropped with out.
Result<std::vector<std::uint8_t>> decryptBuffer(std::span<const std::uint8_t> file,
                                                std::span<const Identity> identities,
                                                const PassphraseSource& passphrase)
{
    // Declared outside the switch because file is pointed at it and read until the end.
    std::vector<std::uint8_t> dearmored;
    // Only the first 4096 bytes decide, so armor behind that much whitespace is NotAge here,
    // although dearmor() would skip it.
    switch (detectFormat(file.first(std::min(file.size(), kDetectSize)))) {
    case Format::NotAge:
        return Status::error(Error::NotAge, "not an age file");
    case Format::Armored: {
        auto d = dearmor(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        if (!d)
            return d.status();
        dearmored = std::move(d).value();
        file = dearmored;
        break;
    }
    case Format::Binary:
        break;
    }
    Decryptor dec;
    auto n = dec.readHeader(file, true);
    if (!n)
        return n.status();
    if (Status s = dec.unwrap(identities, passphrase); !s)
        return s;
    std::vector<std::uint8_t> out;
    out.reserve(file.size());
    if (Status s = dec.payload().update(file.subspan(n.value()), out); !s)
        return s;
    // The last chunk comes out only here, so out is not the whole plaintext until this succeeds.
    if (Status s = dec.payload().finish(out); !s)
        return s;
    return out;
}

// Without a default case a compiler can warn when Error gains a value; the last return covers
// values outside the list.
const char* errorName(Error e)
{
    switch (e) {
    case Error::None: return "none";
    case Error::NotAge: return "not age";
    case Error::NoMatch: return "no match";
    case Error::Damaged: return "damaged";
    case Error::Unsupported: return "unsupported";
    case Error::BadKey: return "bad key";
    case Error::Cancelled: return "cancelled";
    }
    return "?";
}

}  // namespace talvorin::age
