/*
 * Wraps libsodium's HMAC-SHA-256 and ChaCha20-Poly1305 for byte spans and builds HKDF from HMAC.
 * hkdf first condenses the input key through hmacSha256, then runs one more HMAC keyed with that
 * result. The functions share no state, and aeadOpen reverses aeadSeal given the same key and
 * nonce.
 */
#include "age/primitives.h"

#include <sodium.h>

namespace talvorin::age {

void hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message, std::uint8_t out[32])
{
    // libsodium wants real pointers even for empty spans.
    const std::uint8_t none = 0;
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key.empty() ? &none : key.data(), key.size());
    crypto_auth_hmacsha256_update(&st, message.empty() ? &none : message.data(), message.size());
    crypto_auth_hmacsha256_final(&st, out);
    sodium_memzero(&st, sizeof st);
}

Secret hkdf(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info)
{
    // An empty salt is the same HMAC key as RFC 5869's string of zeros.
    Secret prk(32);
    // The extract step: the salt is the HMAC key and the input key material is the message.
    hmacSha256(salt, ikm, prk.data());

    Secret okm(32);
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, prk.data(), prk.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(info.data()), info.size());
    // HKDF numbers its output blocks from 1 and puts the number after info. With a single block
    // there is no previous one to chain in.
    const unsigned char counter = 1;
    crypto_auth_hmacsha256_update(&st, &counter, 1);
    crypto_auth_hmacsha256_final(&st, okm.data());
    sodium_memzero(&st, sizeof st);
    return okm;
}

// Writes the ciphertext with the tag behind it, so one plain byte gives 17. A nonce must not be
// used twice with the same key.
void aeadSeal(const std::uint8_t key[kKeySize], const std::uint8_t nonce[kAeadNonceSize],
              std::span<const std::uint8_t> plain, std::uint8_t* out)
{
    const std::uint8_t none = 0;
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out, &len, plain.empty() ? &none : plain.data(), plain.size(),
                                              nullptr, 0, nullptr, nonce, key);
}

bool aeadOpen(const std::uint8_t key[kKeySize], const std::uint8_t nonce[kAeadNonceSize],
              std::span<const std::uint8_t> sealed, std::uint8_t* out)
{
    // Too short to hold a tag. This also keeps the subtraction below from wrapping; out is not
    // touched.
    if (sealed.size() < kTagSize)
        return false;
    std::uint8_t none = 0;
    unsigned long long len = 0;
    // A bare tag is a sealed empty message. There is nothing to write then, so out is replaced by
    // a dummy and may point to no storage.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(sealed.size() == kTagSize ? &none : out, &len, nullptr,
                                                  sealed.data(), sealed.size(), nullptr, 0, nonce, key)
        != 0) {
        if (sealed.size() > kTagSize)
            sodium_memzero(out, sealed.size() - kTagSize);
        return false;
    }
    return true;
}

}  // namespace talvorin::age
