#pragma once

// age v1 files (age-encryption.org/v1): X25519 and SSH recipients, scrypt
// passphrases, binary or armored. No Qt; the primitives are libsodium's,
// ssh-rsa's RSA-OAEP is OpenSSL's, and libssh reads OpenSSH key files.
//
// Encrypting a file in a stream (reader and writer threads around it):
//     auto enc = Encryptor::forPassphrase(pass);      // or forRecipients(rs)
//     total = enc.value().encryptedSize(inputSize);   // known before any byte
//     write(enc.value().header());                    // header + payload nonce
//     enc.value().payload().update(block, out);       // blocks of any size
//     enc.value().payload().finish(out);              // the final chunk
// Armored: put every byte written above through an ArmorEncoder (armor.h);
// the size is then armoredSize(encryptedSize(inputSize)).
//
// Decrypting a file in a stream:
//     Decryptor dec;
//     n = dec.readHeader(startSoFar, atEof);          // 0: read more, call again
//     dec.unwrap(identities, askPassphrase);          // also checks the MAC
//     dec.payload().update(rest, out);                // verified plaintext only
//     dec.payload().finish(out);                      // final chunk, nothing after
// The header is usually far inside the first read; readHeader parses from the
// start each time, so grow the start by whole reads. Armored: decide with
// detectFormat() on the first kDetectSize bytes, then put every byte read
// through an ArmorDecoder first; its output goes where the file's bytes went.
// No plaintext comes out of the decoder before its chunk has verified, and
// the last chunk is only released by finish(); still, a caller writing in
// place keeps the output aside until finish() has succeeded, since an
// earlier chunk may verify in a file whose end was cut or extended.
//
// Text (the text commands): armor(encryptBuffer(...)) and decryptBuffer(),
// which recognises binary and armored input alike.
//
// Spreading chunks over threads: each chunk's nonce depends on its index
// alone. PayloadEncoder::take and PayloadDecoder::take hand out the chunks
// one by one, numbered by the encoder or decoder itself, to be sealed or
// opened on any thread (stream.h); the payload key never leaves them. All
// chunks are kChunkSize bytes of plaintext (kSealedChunkSize sealed) but the
// last, which is flagged last and may be shorter (and is empty only when the
// whole plaintext is). openedPayloadSize() says where the last one starts.
//
// Keys are objects behind Recipient and Identity (keys.h), one file per
// stanza type: x25519.h, scrypt.h, sshed25519.h, sshrsa.h. Users' texts of
// keys are read by recipients.h and identityfile.h.
//
// Every failure carries an Error kind (error.h): NoMatch for a wrong
// passphrase or no matching identity, Damaged for anything changed, cut or
// appended, Unsupported for what is refused (another version, a work factor
// above 2^22), NotAge for what is no age file, BadKey for malformed keys,
// Cancelled when the passphrase source gave none. The message says more,
// in lower case, for a log or a detail line; it never holds a secret.
//
// Keys, file keys and passphrases live in Secret (sodium_malloc'd, wiped).
// The objects here are not shared between threads; separate ones are
// independent.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/armor.h"
#include "age/header.h"
#include "age/error.h"
#include "age/keys.h"
#include "age/scrypt.h"
#include "age/secret.h"
#include "age/sniff.h"
#include "age/stream.h"
#include "age/x25519.h"

namespace talvorin::age {

class Encryptor {
public:
    // A fresh file key wrapped for each recipient (at least one; a
    // passphrase's only alone). Error::Unsupported when the header would be
    // larger than any reader takes (kMaxHeaderSize), before anything is written.
    static Result<Encryptor> forRecipients(std::span<const std::shared_ptr<const Recipient>> recipients);
    // A fresh file key wrapped with scrypt (any UTF-8 passphrase, not empty).
    static Result<Encryptor> forPassphrase(std::string_view passphrase, int workFactor = kDefaultWorkFactor);

    // Everything before the first chunk: the header and the payload nonce.
    std::span<const std::uint8_t> header() const { return header_; }
    // The size of the whole file for plainSize bytes of plaintext.
    std::uint64_t encryptedSize(std::uint64_t plainSize) const
    {
        return header_.size() + sealedPayloadSize(plainSize);
    }
    PayloadEncoder& payload() { return *encoder_; }

private:
    template <class>
    friend class talvorin::Result;
    Encryptor() = default;
    Encryptor(const Secret& fileKey, std::vector<Stanza> stanzas);
    std::vector<std::uint8_t> header_;
    std::unique_ptr<PayloadEncoder> encoder_;
};

// Asked only when the file is a passphrase file (and its work factor is
// acceptable). nullopt: the user gave none (Error::Cancelled).
using PassphraseSource = std::function<std::optional<Secret>()>;

class Decryptor {
public:
    // Give the file's first bytes, as many as there are so far (the same
    // start again, longer, on each call). Returns the number of bytes the
    // header and the payload nonce take, the payload's first chunk starting
    // right after; 0 when more bytes are needed. endOfInput: start is the
    // whole file.
    Result<std::size_t> readHeader(std::span<const std::uint8_t> start, bool endOfInput);

    // After readHeader: whether the file is a passphrase (scrypt) file, and
    // its work factor (log2 N).
    bool needsPassphrase() const { return workFactor_.has_value(); }
    int workFactor() const { return workFactor_.value_or(0); }

    // Finds the file key with the identities, or (for a passphrase file)
    // with the passphrase the source gives, then checks the header MAC.
    // After success, payload() decodes the chunks; before it, payload() must
    // not be called. After NoMatch or Cancelled it may be called again (to
    // ask for the passphrase once more).
    Status unwrap(std::span<const std::shared_ptr<const Identity>> identities, const PassphraseSource& passphrase);
    Status unwrapWithPassphrase(std::string_view passphrase);
    Status unwrapWithIdentities(std::span<const std::shared_ptr<const Identity>> identities);

    PayloadDecoder& payload() { return *decoder_; }

private:
    Status finishUnwrap(Result<Secret> fileKey);

    std::vector<std::uint8_t> macInput_;
    std::array<std::uint8_t, 32> mac_{};
    std::array<std::uint8_t, kPayloadNonceSize> payloadNonce_{};
    std::vector<Stanza> stanzas_;
    std::optional<int> workFactor_;  // a passphrase file's
    bool haveHeader_ = false;
    std::unique_ptr<PayloadDecoder> decoder_;
};

// Whole buffers, for text and tests.
Result<std::vector<std::uint8_t>> encryptBuffer(std::span<const std::uint8_t> plain,
                                                std::span<const std::shared_ptr<const Recipient>> recipients);
Result<std::vector<std::uint8_t>> encryptBuffer(std::span<const std::uint8_t> plain, std::string_view passphrase,
                                                int workFactor = kDefaultWorkFactor);
// Binary or armored (detected), identities or a passphrase as the file needs.
Result<std::vector<std::uint8_t>> decryptBuffer(std::span<const std::uint8_t> file,
                                                std::span<const std::shared_ptr<const Identity>> identities,
                                                const PassphraseSource& passphrase);

}  // namespace talvorin::age
