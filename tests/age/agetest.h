#pragma once

// Shared by the age tests: the testkit's armored vector and small helpers.

#include <sodium.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age.h"

namespace talvorin::agetest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

inline std::string sha256Hex(std::span<const std::uint8_t> b)
{
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, b.data(), b.size());
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : h) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline Bytes randomBytes(std::size_t n)
{
    Bytes b(n);
    if (n)
        randombytes_buf(b.data(), n);
    return b;
}

// From the age testkit (c2sp.org/CCTV/age, the vector "armor"): an
// X25519 file of the file key "YELLOW SUBMARINE", armored; dearmored it is
// byte for byte the testkit's binary vector "x25519".
constexpr std::string_view kTestkitIdentity =
    "AGE-SECRET-KEY-1XMWWC06LY3EE5RYTXM9MFLAZ2U56JJJ36S0MYPDRWSVLUL66MV4QX3S7F6";
constexpr std::string_view kTestkitFileKey = "YELLOW SUBMARINE";
constexpr std::string_view kTestkitPayloadSha256 = "013f54400c82da08037759ada907a8b864e97de81c088a182062c4b5622fd2ab";
constexpr std::string_view kTestkitArmor =
    "-----BEGIN AGE ENCRYPTED FILE-----\n"
    "YWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IFgyNTUxOSBURWlGMHlwcXIrYnB2Y3FY\n"
    "TnlDVkpwTDdPdXdQZFZ3UEw3S1FFYkZET0NjCkVtRUNBRWNLTituL1ZzOVNiV2lW\n"
    "K0h1MHIrRThSNzdEZFdZeWQ4M253N1UKLS0tIFZuKzU0anFpaVVDRStXWmNFVlkz\n"
    "ZjFzcUhqbHUvejFMQ1EvVDdYbTdxSTAK7s9ix86RtDMnTmjU8vkTTLdMW/73vqpS\n"
    "yPC8DpksHoMx+2Y=\n"
    "-----END AGE ENCRYPTED FILE-----\n";

inline age::IdentityList identities(std::string_view s)
{
    return {std::make_shared<const age::X25519Identity>(age::X25519Identity::parse(s).value())};
}

// The same keys as shared objects, as commands hand them round.
inline age::IdentityList identities(const age::X25519Identity& id)
{
    return identities(id.toString().view());
}

template <class... R>
age::RecipientList recipients(const R&... r)
{
    return {std::make_shared<const R>(r)...};
}

inline age::PassphraseSource passphrase(std::string p)
{
    return [p]() { return std::optional<age::Secret>(age::Secret::copyOf(p)); };
}

}  // namespace talvorin::agetest
