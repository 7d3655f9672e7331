/*
 * Loads the identities a user names by path, from a regular file or a pipe. The whole text is read
 * first, up to a limit, and then its form decides the way on: an age file is opened with a
 * passphrase and its plaintext parsed, an SSH private key goes to its own loader, and the rest is
 * parsed as lines of age keys. Decrypted text goes straight to the line parser, so an identity
 * file inside an age file must hold age key lines. Failures in understanding the text come back
 * with wording for the user.
 */
#include "age/identityfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "age/age.h"
#include "age/keytext.h"
#include "age/primitives.h"
#include "age/sshkey.h"
#include "age/x25519.h"
#include "common/posixfile.h"

namespace talvorin::age {

namespace {

// Applies to the text as read and again to the plaintext of a protected file.
constexpr std::size_t kMaxIdentityFile = 1 << 20;

constexpr int kAttempts = 3;

// The plaintext of an age file protected by a passphrase, straight into
// locked memory: it is an identity file.
Result<Secret> openProtected(std::span<const std::uint8_t> file, const std::string& name,
                             const IdentityPassphrase& passphrase)
{
    // Declared outside the branch because file points into it for the rest of the function once
    // the armor is removed.
    std::vector<std::uint8_t> dearmored;
    if (detectFormat(file.first(std::min(file.size(), kDetectSize))) == Format::Armored) {
        auto d = dearmor(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        if (!d)
            return d.status();
        dearmored = std::move(d).value();
        file = dearmored;
    }
    Decryptor dec;
    auto n = dec.readHeader(file, true);
    if (!n)
        return n.status();
    if (!dec.needsPassphrase())
        return failure(Error::BadKey, "an identity file encrypted to a recipient cannot be opened; only one "
                                      "protected by a passphrase can");
    // The attempt number starts at 1 and is handed to the callback. Only a passphrase that does
    // not match is asked for again; a damaged file, a cancelled prompt or the third miss returns
    // at once.
    for (int attempt = 1;; ++attempt) {
        if (!passphrase)
            return failure(Error::Cancelled, "the identity file needs a passphrase");
        Status s = dec.unwrap({}, [&] { return passphrase({name, attempt}); });
        if (s)
            break;
        if (kindOf(s) != Error::NoMatch || attempt == kAttempts)
            return s;
    }
    // The value of readHeader is the offset at which the payload begins.
    const std::span<const std::uint8_t> sealed = file.subspan(n.value());
    // Checked before anything is allocated, so the limit bounds the locked memory requested and
    // the buffer has the exact size of the plaintext.
    const auto size = openedPayloadSize(sealed.size());
    if (!size || *size > kMaxIdentityFile)
        return failure(Error::Damaged, "the payload has the size of no age file");
    Secret plain(static_cast<std::size_t>(*size));
    std::size_t at = 0;
    for (std::size_t from = 0; from < sealed.size(); from += kSealedChunkSize) {
        const std::size_t len = std::min(kSealedChunkSize, sealed.size() - from);
        // The final chunk is marked as such when it is opened, so it has to be recognised from the
        // length of the payload, even when it is a full chunk.
        const bool last = from + len == sealed.size();
        ChunkTask task = dec.payload().take(sealed.subspan(from, len), last);
        if (!dec.payload().open(task, plain.data() + at))
            return failure(Error::Damaged, "chunk " + std::to_string(task.index()) + " of the payload was changed or damaged");
        // Each sealed chunk carries a tag that is not part of the plaintext, so the output
        // advances by less than the input.
        at += len - kTagSize;
    }
    return plain;
}

}  // namespace

Result<IdentityList> parseIdentityFile(std::string_view text)
{
    IdentityList ids;
    // One bad line fails the whole file with its line number; the identities parsed before it are
    // dropped.
    if (Status s = forEachKeyLine(text, [&](std::string_view line, std::size_t number) {
            auto id = X25519Identity::parse(line);
            if (!id)
                return failure(Error::BadKey,
                               "line " + std::to_string(number) + " of the identity file is not an age identity");
            ids.push_back(std::make_shared<const X25519Identity>(std::move(id).value()));
            return Status::ok();
        });
        !s)
        return s;
    if (ids.empty())
        return failure(Error::BadKey, "the identity file holds no identity");
    return ids;
}

Result<IdentityList> identitiesFromText(const Secret& text, const std::string& name,
                                        const IdentityPassphrase& passphrase)
{
    Result<IdentityList> ids = IdentityList();
    // Asked first, so an encrypted file is never handed to the line parser, whose error would say
    // nothing of a passphrase.
    if (sniffFormat(text.bytes(), true) != Format::NotAge) {
        auto plain = openProtected(text.bytes(), name, passphrase);
        ids = plain ? parseIdentityFile(plain.value().view()) : Result<IdentityList>(plain.status());
    } else if (isSshPrivateKeyText(text.view())) {
        auto id = loadSshIdentity(text, name, passphrase);
        ids = id ? Result<IdentityList>(IdentityList{id.value()}) : Result<IdentityList>(id.status());
    } else {
        ids = parseIdentityFile(text.view());
    }
    // Handled before the general case, so that a user who gave no passphrase is not told that the
    // file is of the wrong kind.
    if (!ids && kindOf(ids) == Error::Cancelled)
        return ids.status().withText("NO PASSPHRASE WAS GIVEN FOR IT");
    if (!ids)
        return ids.status().withText("NOT AN AGE IDENTITY FILE (" + toUpperAscii(ids.message()) + ")");
    return ids;
}

namespace {

// A pipe (--identity <(...), /dev/stdin) read to its end, as age reads one.
Result<Secret> readPipe(const std::filesystem::path& path)
{
    // O_NOCTTY keeps a terminal opened by this path from becoming the controlling terminal.
    const posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return Status::system(errno);
    // One byte above the limit: a pipe has no size to ask for, so only reading that extra byte
    // tells a text of exactly 1 MiB from a longer one.
    Secret text(kMaxIdentityFile + 1);
    const ssize_t n = posix::readFull(fd.get(), text.data(), text.size());
    if (n < 0)
        return Status::system(errno);
    if (static_cast<std::size_t>(n) > kMaxIdentityFile)
        return failure(Error::BadKey, "NOT AN AGE IDENTITY FILE (OVER 1 MiB)");
    text.shrink(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

Result<IdentityList> loadIdentityFile(const std::filesystem::path& path, const IdentityPassphrase& passphrase)
{
    // stat follows symbolic links, so a link to a pipe counts as one. When stat fails, the path
    // goes on to readKeyFile, whose status is then returned.
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        auto piped = readPipe(path);
        if (!piped)
            return piped.status();
        return identitiesFromText(piped.value(), path.string(), passphrase);
    }
    // It holds secrets: read into locked memory, wiped after.
    auto text = readKeyFile(path, kMaxIdentityFile, "NOT AN AGE IDENTITY FILE (OVER 1 MiB)");
    if (!text)
        return text.status();
    return identitiesFromText(text.value(), path.string(), passphrase);
}

}  // namespace talvorin::age
