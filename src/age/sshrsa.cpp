#include "age/sshrsa.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

#include "age/encoding.h"
#include "age/primitives.h"
#include "age/sshkey.h"

namespace talvorin::age {

namespace {

constexpr std::string_view kType = "ssh-rsa";
constexpr std::string_view kLabel = "age-encryption.org/v1/ssh-rsa";
constexpr int kMinBits = 2048;

Status damaged(std::string what)
{
    return failure(Error::Damaged, std::move(what));
}

struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamsFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn number(std::span<const std::uint8_t> bigEndian)
{
    return Bn(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
}

// OAEP with SHA-256 for both the hash and MGF1, and age's label.
bool setOaep(EVP_PKEY_CTX* ctx)
{
    if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) <= 0 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) <= 0)
        return false;
    // OpenSSL takes the label over and frees it.
    void* label = OPENSSL_memdup(kLabel.data(), kLabel.size());
    if (label == nullptr || EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, label, static_cast<int>(kLabel.size())) <= 0) {
        OPENSSL_free(label);
        return false;
    }
    return true;
}

EvpKey fromParams(OSSL_PARAM_BLD* bld, int selection)
{
    std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(bld));
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
        return nullptr;
    return EvpKey(key);
}

std::string publicLine(std::span<const std::uint8_t> blob)
{
    return std::string(kType) + " " + encodeBase64(blob, true);
}

// e and n from the wire form, which must be canonical so that the
// fingerprint (over these bytes) is the one every other reader computes.
bool rsaNumbers(std::span<const std::uint8_t> blob, std::span<const std::uint8_t>& e,
                std::span<const std::uint8_t>& n)
{
    SshReader r(blob);
    std::string_view type;
    if (!r.string(type) || type != kType || !r.string(e) || !r.string(n) || !r.done())
        return false;
    const auto canonical = [](std::span<const std::uint8_t> m) {
        // Positive, and no zero byte in front that the top bit does not need.
        return !m.empty() && (m[0] & 0x80) == 0 && (m[0] != 0 || (m.size() > 1 && (m[1] & 0x80) != 0));
    };
    return canonical(e) && canonical(n);
}

}  // namespace

void EvpKeyFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

Result<std::shared_ptr<const SshRsaRecipient>> SshRsaRecipient::fromBlob(std::span<const std::uint8_t> blob)
{
    std::span<const std::uint8_t> e, n;
    if (!rsaNumbers(blob, e, n))
        return failure(Error::BadKey, "not an ssh-rsa public key");
    const Bn bn = number(n), be = number(e);
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bn || !be || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
        return failure(Error::BadKey, "not an ssh-rsa public key");
    std::shared_ptr<SshRsaRecipient> r(new SshRsaRecipient());
    r->key_ = fromParams(bld.get(), EVP_PKEY_PUBLIC_KEY);
    if (!r->key_)
        return failure(Error::BadKey, "not an ssh-rsa public key");
    if (EVP_PKEY_get_bits(r->key_.get()) < kMinBits)
        return failure(Error::BadKey, "the ssh-rsa key has fewer than 2048 bits");
    r->blob_.assign(blob.begin(), blob.end());
    r->fingerprint_ = sshFingerprint(blob);
    return std::shared_ptr<const SshRsaRecipient>(std::move(r));
}

std::string SshRsaRecipient::describe() const
{
    return publicLine(blob_);
}

Result<std::vector<Stanza>> SshRsaRecipient::wrap(std::span<const std::uint8_t> fileKey) const
{
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    std::size_t size = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !setOaep(ctx.get()) ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &size, fileKey.data(), fileKey.size()) <= 0)
        return failure(Error::BadKey, "the ssh-rsa key cannot encrypt");
    Stanza s;
    s.type = kType;
    s.args = {fingerprint_};
    s.body.resize(size);
    if (EVP_PKEY_encrypt(ctx.get(), s.body.data(), &size, fileKey.data(), fileKey.size()) <= 0)
        return failure(Error::BadKey, "the ssh-rsa key cannot encrypt");
    s.body.resize(size);
    std::vector<Stanza> out;
    out.push_back(std::move(s));
    return out;
}

// A damaged key file can hold numbers that do not belong together; such a
// key would seal files it cannot open. OpenSSL checks them against each
// other, and the public key against the one the file names.
bool consistent(EVP_PKEY* key, std::span<const std::uint8_t> blob)
{
    std::span<const std::uint8_t> e, n;
    if (!rsaNumbers(blob, e, n))
        return false;
    BIGNUM* kn = nullptr;
    BIGNUM* ke = nullptr;
    const bool got = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &kn) == 1 &&
                     EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &ke) == 1;
    const Bn ownN(kn), ownE(ke);
    const Bn bn = number(n), be = number(e);
    if (!got || !bn || !be || BN_cmp(ownN.get(), bn.get()) != 0 || BN_cmp(ownE.get(), be.get()) != 0)
        return false;
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return ctx && EVP_PKEY_pairwise_check(ctx.get()) == 1;
}

Result<std::shared_ptr<const SshRsaIdentity>> SshRsaIdentity::fromPem(const Secret& pem,
                                                                      std::span<const std::uint8_t> blob)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || !consistent(key, blob)) {
        EVP_PKEY_free(key);
        return failure(Error::BadKey, "not an ssh-rsa private key");
    }
    std::shared_ptr<SshRsaIdentity> id(new SshRsaIdentity());
    id->key_.reset(key);
    id->blob_.assign(blob.begin(), blob.end());
    id->fingerprint_ = sshFingerprint(blob);
    return std::shared_ptr<const SshRsaIdentity>(std::move(id));
}

Result<std::shared_ptr<const SshRsaIdentity>> SshRsaIdentity::fromNumbers(const Numbers& k,
                                                                          std::span<const std::uint8_t> blob)
{
    const Bn n = number(k.n), e = number(k.e), d = number(k.d), p = number(k.p), q = number(k.q),
             iqmp = number(k.iqmp);
    Bn dp(BN_secure_new()), dq(BN_secure_new()), p1(BN_secure_new()), q1(BN_secure_new());
    std::unique_ptr<BN_CTX, BnCtxFree> bctx(BN_CTX_secure_new());
    // The file leaves out d mod (p - 1) and d mod (q - 1); OpenSSL's
    // arithmetic gives them, as every reader of these files computes them.
    if (!n || !e || !d || !p || !q || !iqmp || !dp || !dq || !p1 || !q1 || !bctx || !BN_sub(p1.get(), p.get(), BN_value_one()) ||
        !BN_sub(q1.get(), q.get(), BN_value_one()) || !BN_mod(dp.get(), d.get(), p1.get(), bctx.get()) ||
        !BN_mod(dq.get(), d.get(), q1.get(), bctx.get()))
        return failure(Error::BadKey, "not an ssh-rsa private key");
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()))
        return failure(Error::BadKey, "not an ssh-rsa private key");
    std::shared_ptr<SshRsaIdentity> id(new SshRsaIdentity());
    id->key_ = fromParams(bld.get(), EVP_PKEY_KEYPAIR);
    if (!id->key_ || !consistent(id->key_.get(), blob))
        return failure(Error::BadKey, "not an ssh-rsa private key");
    id->blob_.assign(blob.begin(), blob.end());
    id->fingerprint_ = sshFingerprint(blob);
    return std::shared_ptr<const SshRsaIdentity>(std::move(id));
}

std::string SshRsaIdentity::recipientText() const
{
    return publicLine(blob_);
}

Result<Secret> SshRsaIdentity::unwrap(std::span<const Stanza> stanzas) const
{
    for (const Stanza& s : stanzas) {
        if (s.type != kType)
            continue;
        if (s.args.size() != 1)
            return damaged("an ssh-rsa stanza with the wrong arguments");
        if (s.args[0] != fingerprint_)
            continue;
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
        std::size_t size = 0;
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 || !setOaep(ctx.get()) ||
            EVP_PKEY_decrypt(ctx.get(), nullptr, &size, s.body.data(), s.body.size()) <= 0)
            return damaged("an ssh-rsa stanza for this key that does not open");
        Secret fileKey(size);
        if (EVP_PKEY_decrypt(ctx.get(), fileKey.data(), &size, s.body.data(), s.body.size()) <= 0)
            return damaged("an ssh-rsa stanza for this key that does not open");
        if (size != kFileKeySize)
            return damaged("an ssh-rsa stanza with a file key of the wrong size");
        fileKey.shrink(size);
        return fileKey;
    }
    return noMatch("no identity matches the file");
}

}  // namespace talvorin::age
