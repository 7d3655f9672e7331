#include "age/recipientnames.h"

#include <sodium.h>

#include <cerrno>

#include "age/encoding.h"
#include "age/keytext.h"
#include "age/recipients.h"
#include "age/secret.h"
#include "common/posixfile.h"

namespace talvorin::age {

namespace {

constexpr std::size_t kMaxRecipientsFile = 1 << 20;
// "…", which the short forms share with what a user sees elsewhere.
constexpr std::string_view kEllipsis = "\xe2\x80\xa6";

// The fields of an SSH public key line: type, key, and the comment as written.
struct SshFields {
    std::string_view type, key, comment;
};

SshFields sshFields(std::string_view line)
{
    SshFields f;
    auto next = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        const std::size_t end = line.find_first_of(" \t");
        const std::string_view field = line.substr(0, end);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        return field;
    };
    f.type = next();
    f.key = next();
    f.comment = trimKeyText(line);
    return f;
}

// As ssh-keygen -l shows a key: SHA256: and the unpadded base64 of its hash.
std::string sha256Fingerprint(std::string_view base64Key)
{
    auto blob = decodeBase64(base64Key, true);
    if (!blob)
        blob = decodeBase64(base64Key, false);
    if (!blob)
        return std::string(base64Key.substr(0, 12)) + std::string(kEllipsis);
    std::uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, blob->data(), blob->size());
    return "SHA256:" + encodeBase64(std::span<const std::uint8_t>(hash, sizeof hash), false);
}

}  // namespace

Result<NamedRecipient> nameRecipient(std::string_view text)
{
    const std::string_view line = trimKeyText(text);
    auto parsed = parseRecipient(line);
    if (!parsed)
        return parsed.status();
    NamedRecipient n;
    n.recipient = std::move(parsed).value();
    if (line.starts_with("ssh-")) {
        const SshFields f = sshFields(line);
        n.kind = std::string(f.type);
        n.shortForm = f.comment.empty() ? sha256Fingerprint(f.key) : std::string(f.comment);
        n.line = std::string(f.type) + " " + std::string(f.key);
        if (!f.comment.empty())
            n.line += " " + std::string(f.comment);
    } else {
        n.kind = "age";
        n.line = n.recipient->describe();
        n.shortForm = n.line.size() > 12 ? n.line.substr(0, 8) + std::string(kEllipsis) + n.line.substr(n.line.size() - 4)
                                         : n.line;
    }
    return n;
}

Result<std::vector<NamedRecipient>> nameRecipients(std::string_view text)
{
    std::vector<NamedRecipient> out;
    if (Status s = forEachKeyLine(text, [&](std::string_view line, std::size_t number) {
            auto r = nameRecipient(line);
            if (!r)
                return r.status().withText("line " + std::to_string(number) + ": " + r.message());
            out.push_back(std::move(r).value());
            return Status::ok();
        });
        !s)
        return s;
    if (out.empty())
        return failure(Error::BadKey, "no recipient given");
    return out;
}

Result<std::vector<NamedRecipient>> loadRecipientsFile(const std::filesystem::path& path)
{
    // A secret key file chosen by mistake is read into locked memory like
    // any key text, and refused without a word of it repeated.
    auto text = readKeyFile(path, kMaxRecipientsFile, "over 1 MiB, too large for a recipients file");
    if (!text)
        return text.status();
    return nameRecipients(text.value().view());
}

}  // namespace talvorin::age
