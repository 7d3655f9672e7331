#include "age/sshkey.h"

#include <libssh/libssh.h>
#include <sodium.h>

#include <cstring>

#include "age/encoding.h"
#include "age/sshed25519.h"
#include "age/sshrsa.h"

namespace talvorin::age {

namespace {

constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr int kAttempts = 3;

Status badKey(std::string what)
{
    return failure(Error::BadKey, std::move(what));
}

std::string_view trimmed(std::string_view s)
{
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos)
        return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The decoded body of an OpenSSH private key file, in locked memory.
std::optional<Secret> openSshBody(std::string_view text)
{
    text = trimmed(text);
    if (!text.starts_with(kOpenSshBegin) || !text.ends_with(kOpenSshEnd))
        return std::nullopt;
    text = text.substr(kOpenSshBegin.size(), text.size() - kOpenSshBegin.size() - kOpenSshEnd.size());
    return decodeBase64Lines(text);
}

// The unencrypted parts of OpenSSH's own container: whether it is
// protected, the public key, and (when not protected) the private section.
struct Container {
    bool encrypted = false;
    std::span<const std::uint8_t> publicBlob;
    std::span<const std::uint8_t> privateSection;
};

std::optional<Container> parseContainer(std::span<const std::uint8_t> body)
{
    if (body.size() < kMagic.size() || std::memcmp(body.data(), kMagic.data(), kMagic.size()) != 0)
        return std::nullopt;
    SshReader r(body.subspan(kMagic.size()));
    std::string_view cipher, kdf;
    std::span<const std::uint8_t> kdfOptions;
    std::uint32_t keys = 0;
    Container c;
    if (!r.string(cipher) || !r.string(kdf) || !r.string(kdfOptions) || !r.u32(keys) || keys != 1 ||
        !r.string(c.publicBlob) || !r.string(c.privateSection) || !r.done())
        return std::nullopt;
    c.encrypted = cipher != "none";
    return c;
}

struct SshKeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
using SshKey = std::unique_ptr<ssh_key_struct, SshKeyFree>;

// What libssh hands back in its own memory: wiped before it is freed.
struct SshText {
    char* text = nullptr;
    ~SshText()
    {
        if (text != nullptr) {
            sodium_memzero(text, std::strlen(text));
            ssh_string_free_char(text);
        }
    }
};

// The key's public wire form, from libssh.
std::optional<std::vector<std::uint8_t>> publicBlobOf(ssh_key key)
{
    ssh_key pub = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &pub) != SSH_OK)
        return std::nullopt;
    const SshKey owned(pub);
    SshText b64;
    if (ssh_pki_export_pubkey_base64(pub, &b64.text) != SSH_OK)
        return std::nullopt;
    return decodeBase64(b64.text, true);
}

// An Ed25519 identity from an unprotected container's private section:
// check, check, "ssh-ed25519", public key, secret key, comment, padding.
Result<std::shared_ptr<const Identity>> ed25519From(std::span<const std::uint8_t> section,
                                                    std::span<const std::uint8_t> blob)
{
    SshReader r(section);
    std::uint32_t check1 = 0, check2 = 0;
    std::string_view type;
    std::span<const std::uint8_t> pub, secret;
    if (!r.u32(check1) || !r.u32(check2) || check1 != check2 || !r.string(type) || type != "ssh-ed25519" ||
        !r.string(pub) || !r.string(secret))
        return badKey("the ssh-ed25519 key file is damaged");
    auto id = SshEd25519Identity::fromSecretKey(secret, blob);
    if (!id)
        return id.status();
    return std::shared_ptr<const Identity>(id.value());
}

// An RSA identity from an unprotected container's private section:
// check, check, "ssh-rsa", n, e, d, iqmp, p, q, comment, padding.
Result<std::shared_ptr<const Identity>> rsaFrom(std::span<const std::uint8_t> section,
                                                std::span<const std::uint8_t> blob)
{
    SshReader r(section);
    std::uint32_t check1 = 0, check2 = 0;
    std::string_view type;
    SshRsaIdentity::Numbers k;
    if (!r.u32(check1) || !r.u32(check2) || check1 != check2 || !r.string(type) || type != "ssh-rsa" ||
        !r.string(k.n) || !r.string(k.e) || !r.string(k.d) || !r.string(k.iqmp) || !r.string(k.p) ||
        !r.string(k.q))
        return badKey("the ssh-rsa key file is damaged");
    auto id = SshRsaIdentity::fromNumbers(k, blob);
    if (!id)
        return id.status();
    return std::shared_ptr<const Identity>(id.value());
}

// The identity of a key libssh has read (and decrypted).
Result<std::shared_ptr<const Identity>> identityOf(ssh_key key, const std::optional<Container>& container)
{
    const auto blob = publicBlobOf(key);
    if (!blob)
        return badKey("the SSH key file cannot be read");
    const enum ssh_keytypes_e type = ssh_key_type(key);
    if (type != SSH_KEYTYPE_ED25519 && type != SSH_KEYTYPE_RSA)
        return badKey(std::string("an SSH key of type ") + ssh_key_type_to_char(type) +
                      " cannot be an age identity (only ssh-ed25519 and ssh-rsa can)");
    if (container && !container->encrypted) {
        if (type == SSH_KEYTYPE_ED25519)
            return ed25519From(container->privateSection, *blob);
        return rsaFrom(container->privateSection, *blob);
    }
    // Protected, or PEM: the key as libssh exports it unprotected, which for
    // Ed25519 is OpenSSH's container and for RSA PEM.
    SshText exported;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &exported.text) != SSH_OK) {
        if (type == SSH_KEYTYPE_RSA && container)
            return badKey("this system's libssh cannot give out an RSA key that is protected in the OpenSSH "
                          "format; \"ssh-keygen -p -m PEM -f FILE\" keeps its passphrase in the PEM format, "
                          "which it reads");
        return badKey("the SSH key file cannot be read");
    }
    const Secret text = Secret::copyOf(std::string_view(exported.text));
    if (type == SSH_KEYTYPE_RSA) {
        auto id = SshRsaIdentity::fromPem(text, *blob);
        if (!id)
            return id.status();
        return std::shared_ptr<const Identity>(id.value());
    }
    const auto body = openSshBody(text.view());
    const auto plain = body ? parseContainer(body->bytes()) : std::nullopt;
    if (!plain || plain->encrypted)
        return badKey("the SSH key file cannot be read");
    return ed25519From(plain->privateSection, *blob);
}

bool pemIsProtected(std::string_view text)
{
    return text.find("ENCRYPTED") != std::string_view::npos;
}

}  // namespace

bool SshReader::u32(std::uint32_t& out)
{
    if (!ok_ || in_.size() < 4) {
        ok_ = false;
        return false;
    }
    out = std::uint32_t{in_[0]} << 24 | std::uint32_t{in_[1]} << 16 | std::uint32_t{in_[2]} << 8 | in_[3];
    in_ = in_.subspan(4);
    return true;
}

bool SshReader::string(std::span<const std::uint8_t>& out)
{
    std::uint32_t n = 0;
    if (!u32(n))
        return false;
    if (in_.size() < n) {
        ok_ = false;
        return false;
    }
    out = in_.first(n);
    in_ = in_.subspan(n);
    return true;
}

bool SshReader::string(std::string_view& out)
{
    std::span<const std::uint8_t> b;
    if (!string(b))
        return false;
    out = {reinterpret_cast<const char*>(b.data()), b.size()};
    return true;
}

std::string sshFingerprint(std::span<const std::uint8_t> publicBlob)
{
    std::uint8_t h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, publicBlob.data(), publicBlob.size());
    return encodeBase64(std::span(h, 4), false);
}

std::optional<SshPublicKey> parseSshPublicKeyLine(std::string_view line)
{
    line = trimmed(line);
    const std::size_t sp = line.find_first_of(" \t");
    if (sp == std::string_view::npos)
        return std::nullopt;
    SshPublicKey k;
    k.type = line.substr(0, sp);
    std::string_view rest = trimmed(line.substr(sp));
    const std::string_view b64 = rest.substr(0, rest.find_first_of(" \t"));
    auto blob = decodeBase64(b64, true);
    if (!blob)
        return std::nullopt;
    // The type before the key must be the one inside it.
    SshReader r(*blob);
    std::string_view inner;
    if (!r.string(inner) || inner != k.type)
        return std::nullopt;
    k.blob = std::move(*blob);
    return k;
}

bool isSshPrivateKeyText(std::string_view text)
{
    text = trimmed(text);
    return text.starts_with("-----BEGIN ") && text.find("PRIVATE KEY-----") != std::string_view::npos &&
           !text.starts_with("-----BEGIN AGE");
}

Result<std::shared_ptr<const Identity>> loadSshIdentity(const Secret& text, const std::string& file,
                                                        const IdentityPassphrase& passphrase)
{
    initSodium();
    // libssh reads a C string: a copy with its terminator, locked as well.
    Secret cText(text.size() + 1);
    std::memcpy(cText.data(), text.data(), text.size());
    const char* const c = reinterpret_cast<const char*>(cText.data());

    const auto body = openSshBody(text.view());
    std::optional<Container> container;
    if (body) {
        container = parseContainer(body->bytes());
        if (!container)
            return badKey("the OpenSSH key file is damaged");
    }
    const bool protectedKey = container ? container->encrypted : pemIsProtected(text.view());

    ssh_key key = nullptr;
    if (!protectedKey) {
        if (ssh_pki_import_privkey_base64(c, nullptr, nullptr, nullptr, &key) != SSH_OK) {
            ssh_key_free(key);
            return badKey("not an SSH private key that can be read");
        }
    } else {
        for (int attempt = 1; key == nullptr; ++attempt) {
            if (attempt > kAttempts)
                return badKey("wrong passphrase for the SSH key");
            if (!passphrase)
                return failure(Error::Cancelled, "the SSH key needs a passphrase");
            std::optional<Secret> p = passphrase({file, attempt});
            if (!p)
                return failure(Error::Cancelled, "no passphrase was given");
            Secret cPass(p->size() + 1);
            std::memcpy(cPass.data(), p->data(), p->size());
            if (ssh_pki_import_privkey_base64(c, reinterpret_cast<const char*>(cPass.data()), nullptr, nullptr,
                                              &key) != SSH_OK) {
                ssh_key_free(key);
                key = nullptr;
            }
        }
    }
    const SshKey owned(key);
    return identityOf(key, container);
}

}  // namespace talvorin::age
