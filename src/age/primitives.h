#pragma once

// Thin wrappers over libsodium for what the format uses; nothing cryptographic
// is computed here by hand.

#include <cstdint>
#include <span>
#include <string_view>

#include "age/secret.h"

namespace talvorin::age {

constexpr std::size_t kFileKeySize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kAeadNonceSize = 12;

// HKDF-SHA-256 (RFC 5869), 32 bytes of output: one HMAC block of expand.
Secret hkdf(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info);

void hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                std::uint8_t out[32]);

// ChaCha20-Poly1305 (IETF). out holds plain.size() + kTagSize bytes.
void aeadSeal(const std::uint8_t key[kKeySize], const std::uint8_t nonce[kAeadNonceSize],
              std::span<const std::uint8_t> plain, std::uint8_t* out);
// out holds sealed.size() - kTagSize bytes; false when the tag does not verify
// (out is then wiped).
bool aeadOpen(const std::uint8_t key[kKeySize], const std::uint8_t nonce[kAeadNonceSize],
              std::span<const std::uint8_t> sealed, std::uint8_t* out);

}  // namespace talvorin::age
