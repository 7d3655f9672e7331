/*
 * Converts X25519 keys between raw 32-byte form and Bech32 text, and reads and writes identity
 * files. Both parse methods go through decodeBech32 and then demand the right prefix and length,
 * so a recipient cannot be taken for an identity or the reverse. An Identity keeps its scalar in a
 * Secret and derives the public key from it on request. identityFileText produces text that
 * parseIdentityFile reads back.
 */
#include "age/keys.h"

#include <sodium.h>

#include <cstring>
#include <ctime>

#include "age/encoding.h"

namespace talvorin::age {

namespace {

constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "age-secret-key-";

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is dropped only at the end, which lets files with CRLF line ends
    // through.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

Result<Recipient> Recipient::parse(std::string_view text)
{
    const auto b = decodeBech32(text);
    // decodeBech32 returns the prefix in lower case, so this comparison also accepts upper-case
    // text.
    if (!b || b->hrp != kRecipientHrp || b->data.size() != 32)
        return Status::error(Error::BadKey, "not an age recipient (age1...)");
    std::array<std::uint8_t, 32> key;
    std::memcpy(key.data(), b->data.data(), 32);
    return Recipient(key);
}

std::string Recipient::toString() const
{
    return encodeBech32(kRecipientHrp, key_);
}

Result<Identity> Identity::parse(std::string_view text)
{
    // Not const, so that the decoded secret can be wiped below, both when it is refused and once
    // it has been copied into the Secret.
    auto b = decodeBech32(text);
    if (!b || b->hrp != kIdentityHrp || b->data.size() != 32) {
        if (b)
            sodium_memzero(b->data.data(), b->data.size());
        return Status::error(Error::BadKey, "not an age identity (AGE-SECRET-KEY-1...)");
    }
    Identity id(Secret::copyOf(std::span<const std::uint8_t>(b->data)));
    sodium_memzero(b->data.data(), b->data.size());
    return id;
}

Identity Identity::generate()
{
    Secret key(32);
    // Any 32 random bytes will do as a scalar: X25519 fixes the required bits itself when it
    // multiplies.
    randombytes_buf(key.data(), key.size());
    return Identity(std::move(key));
}

Recipient Identity::recipient() const
{
    std::array<std::uint8_t, 32> pub;
    crypto_scalarmult_curve25519_base(pub.data(), key_.data());
    return Recipient(pub);
}

Secret Identity::toString() const
{
    std::string s = encodeBech32(kIdentityHrp, key_.bytes());
    // Upper-casing after encoding leaves the checksum valid, because it is computed over the
    // lower-case form. Digits and dashes are unchanged.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    Secret out = Secret::copyOf(s);
    sodium_memzero(s.data(), s.size());
    return out;
}

Result<std::vector<Identity>> parseIdentityFile(std::string_view text)
{
    std::vector<Identity> ids;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        // Counts blank and comment lines too, so the number in the error is the one an editor
        // shows.
        ++lineNo;
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        // Moves past the line before it is examined, so the continue below cannot loop forever. A
        // last line without a line feed uses up the rest.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#')
            continue;
        auto id = Identity::parse(line);
        // One bad line fails the whole file. The message gives its number and not its text, which
        // might be a mistyped secret key.
        if (!id)
            return Status::error(Error::BadKey,
                                 "line " + std::to_string(lineNo) + " of the identity file is not an age identity");
        ids.push_back(std::move(id).value());
    }
    if (ids.empty())
        return Status::error(Error::BadKey, "the identity file holds no identity");
    return ids;
}

Secret identityFileText(const Identity& identity, std::string_view createdUtc)
{
    std::string created(createdUtc);
    if (created.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        // The formatted time takes 20 characters and a NUL.
        char buf[32];
        gmtime_r(&now, &utc);
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
        created = buf;
    }
    const Secret key = identity.toString();
    // Only public text goes into this ordinary string; the secret key is copied straight from one
    // Secret to another.
    const std::string head = "# created: " + created + "\n# public key: "
                             + identity.recipient().toString() + "\n";
    // The extra byte is for the line feed that ends the key's line.
    Secret out(head.size() + key.size() + 1);
    std::memcpy(out.data(), head.data(), head.size());
    std::memcpy(out.data() + head.size(), key.data(), key.size());
    out.data()[out.size() - 1] = '\n';
    return out;
}

}  // namespace talvorin::age
