/*
 * Seals and opens age files around one random file key. To encrypt, each recipient wraps the key
 * into stanzas, and the header's MAC and the payload encoder's key are both derived from it. To
 * decrypt, readHeader() must succeed first; an unwrap call then recovers the key, checks the MAC
 * over the saved header bytes and creates the payload decoder. The buffer functions run the same
 * steps in one go.
 */
#include "age/age.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "age/primitives.h"

namespace talvorin::age {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Status damaged(std::string what)
{
    return failure(Error::Damaged, std::move(what));
}

// The header's size for these stanzas: what a reader will have to hold.
std::size_t headerSize(std::span<const Stanza> stanzas)
{
    // The closing line adds 48 bytes: three dashes, a space, the 32-byte MAC as 43 unpadded base64
    // characters, and a line feed.
    std::size_t n = kVersionLine.size() + 3 + 1 + 43 + 1;
    for (const Stanza& s : stanzas)
        n += encodeStanza(s).size();
    return n;
}

}  // namespace

// The MAC covers the stanzas, so they must be final before it is computed.
Encryptor::Encryptor(const Secret& fileKey, std::vector<Stanza> stanzas)
{
    const std::string text = headerWithoutMac(stanzas);
    const Secret macKey = hkdf(fileKey.bytes(), {}, "header");
    std::array<std::uint8_t, 32> mac;
    hmacSha256(macKey.bytes(), bytesOf(text), mac.data());
    const std::string full = finishHeader(text, mac);

    // Stored in the clear behind the header, since the reader needs it to derive the same payload
    // key.
    std::uint8_t nonce[kPayloadNonceSize];
    randombytes_buf(nonce, sizeof nonce);
    header_.assign(full.begin(), full.end());
    header_.insert(header_.end(), nonce, nonce + sizeof nonce);
    encoder_.reset(new PayloadEncoder(payloadKey(fileKey.bytes(), nonce)));
}

Result<Encryptor> Encryptor::forRecipients(std::span<const std::shared_ptr<const Recipient>> recipients)
{
    initSodium();
    if (recipients.empty())
        return failure(Error::BadKey, "no recipient");
    Secret fileKey(kFileKeySize);
    randombytes_buf(fileKey.data(), fileKey.size());

    std::vector<Stanza> stanzas;
    for (const auto& r : recipients) {
        auto wrapped = r->wrap(fileKey.bytes());
        if (!wrapped)
            return wrapped.status();
        for (Stanza& s : wrapped.value())
            stanzas.push_back(std::move(s));
    }
    // Counts stanzas, not recipients, so two passphrases are refused just as a passphrase beside a
    // key is.
    if (stanzas.size() > 1 && std::any_of(stanzas.begin(), stanzas.end(), isScryptStanza))
        return failure(Error::BadKey, "a passphrase cannot be given beside recipients");
    // A reader refuses a header past this size, this one's included; a file
    // no one can open must not replace anything.
    if (const std::size_t size = headerSize(stanzas); size > kMaxHeaderSize)
        return failure(Error::Unsupported, "the header for " + std::to_string(recipients.size()) +
                                               " recipients would take " + std::to_string(size) +
                                               " bytes, over the 1 MiB that age reads");
    return Encryptor(fileKey, std::move(stanzas));
}

Result<Encryptor> Encryptor::forPassphrase(std::string_view passphrase, int workFactor)
{
    initSodium();
    if (passphrase.empty())
        return failure(Error::BadKey, "the passphrase is empty");
    // A passphrase is handled as a single recipient; the span points at r, which lives until the
    // call returns.
    const std::shared_ptr<const Recipient> r = std::make_shared<ScryptRecipient>(Secret::copyOf(passphrase), workFactor);
    return forRecipients(std::span(&r, 1));
}

// Every return before the assignments below leaves the members as they were, so a 0 or an error
// never leaves a half-read header behind.
Result<std::size_t> Decryptor::readHeader(std::span<const std::uint8_t> start, bool endOfInput)
{
    initSodium();
    auto parsed = parseHeader(start, endOfInput);
    if (!parsed)
        return parsed.status();
    Header& h = parsed.value();
    if (h.size == 0)
        return std::size_t{0};
    // With a 200-byte header, a start of exactly 200 bytes gives 0, or Damaged at the end of
    // input.
    if (start.size() < h.size + kPayloadNonceSize) {
        if (endOfInput)
            return damaged("the file ends before the payload");
        return std::size_t{0};
    }
    // Whether a passphrase is wanted is known before one is asked.
    auto wf = scryptWorkFactor(h.stanzas);
    if (!wf)
        return wf.status();

    // Kept as read, so that the MAC is checked over the file's own bytes and not over stanzas
    // encoded again.
    macInput_.assign(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(h.macCovered));
    mac_ = h.mac;
    std::copy_n(start.begin() + static_cast<std::ptrdiff_t>(h.size), kPayloadNonceSize, payloadNonce_.begin());
    stanzas_ = std::move(h.stanzas);
    workFactor_ = wf.value();
    haveHeader_ = true;
    return h.size + kPayloadNonceSize;
}

// The header picks the path: without a work factor the passphrase source is never called, with one
// the identities are ignored.
Status Decryptor::unwrap(std::span<const std::shared_ptr<const Identity>> identities,
                         const PassphraseSource& passphrase)
{
    if (!haveHeader_)
        return damaged("no header was read");
    if (!workFactor_)
        return unwrapWithIdentities(identities);
    // The file chooses this cost, and each step doubles it, so it is bounded before scrypt runs.
    if (*workFactor_ > kMaxWorkFactor)
        return failure(Error::Unsupported, "the passphrase's work factor 2^" + std::to_string(*workFactor_) +
                                               " is above the limit of 2^" + std::to_string(kMaxWorkFactor));
    if (!passphrase)
        return noMatch("the file needs a passphrase");
    std::optional<Secret> p = passphrase();
    if (!p)
        return failure(Error::Cancelled, "no passphrase was given");
    const ScryptIdentity id(std::move(*p));
    return finishUnwrap(id.unwrap(stanzas_));
}

// For a file without a passphrase stanza this ends in unwrapWithIdentities() with an empty list,
// and the passphrase is not copied.
Status Decryptor::unwrapWithPassphrase(std::string_view passphrase)
{
    return unwrap({}, [&] { return std::optional<Secret>(Secret::copyOf(passphrase)); });
}

Status Decryptor::unwrapWithIdentities(std::span<const std::shared_ptr<const Identity>> identities)
{
    if (!haveHeader_)
        return damaged("no header was read");
    if (workFactor_)
        return noMatch("the file needs a passphrase");
    return finishUnwrap(unwrapFileKey(identities, stanzas_));
}

// Both paths end here. A failed unwrap passes through unchanged, and stanzas_ and macInput_ stay
// in place for another try.
Status Decryptor::finishUnwrap(Result<Secret> fileKey)
{
    if (!fileKey)
        return fileKey.status();
    const Secret macKey = hkdf(fileKey.value().bytes(), {}, "header");
    std::uint8_t mac[32];
    hmacSha256(macKey.bytes(), macInput_, mac);
    // Compared in constant time; the decoder is created only after a match.
    if (sodium_memcmp(mac, mac_.data(), sizeof mac) != 0)
        return damaged("the header was changed: its MAC does not match");
    decoder_ = std::make_unique<PayloadDecoder>(payloadKey(fileKey.value().bytes(), payloadNonce_));
    return Status::ok();
}

namespace {

// Reserving the final size up front spares reallocations while the chunks are appended behind the
// header.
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
                                                std::span<const std::shared_ptr<const Recipient>> recipients)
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

Result<std::vector<std::uint8_t>> decryptBuffer(std::span<const std::uint8_t> file,
                                                std::span<const std::shared_ptr<const Identity>> identities,
                                                const PassphraseSource& passphrase)
{
    // Declared out here because file may point into it until the last chunk is read.
    std::vector<std::uint8_t> dearmored;
    const auto binary = binaryForm(file, dearmored);
    if (!binary)
        return binary.status();
    file = binary.value();
    Decryptor dec;
    auto n = dec.readHeader(file, true);
    if (!n)
        return n.status();
    if (Status s = dec.unwrap(identities, passphrase); !s)
        return s;
    std::vector<std::uint8_t> out;
    out.reserve(file.size());
    // Chunks verified before a later failure are dropped with out, so the caller gets the whole
    // plaintext or none.
    if (Status s = dec.payload().update(file.subspan(n.value()), out); !s)
        return s;
    if (Status s = dec.payload().finish(out); !s)
        return s;
    return out;
}

}  // namespace talvorin::age
