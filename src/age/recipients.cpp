/*
 * Turns recipient text into Recipient objects. parseRecipient trims the text, turns away secret
 * keys, then chooses a parser: a line starting with ssh- goes by its key type, and the rest goes
 * to X25519Recipient. parseRecipientsFile passes it the key lines in turn and stops at the first
 * failure, so a list comes back whole or not at all.
 */
#include "age/recipients.h"

#include "age/keytext.h"
#include "age/sshed25519.h"
#include "age/sshkey.h"
#include "age/sshrsa.h"
#include "age/x25519.h"
#include "common/status.h"

namespace talvorin::age {

namespace {

// The prefix must be in upper case, since only the characters of s are folded.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (upperAscii(s[i]) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool looksLikeSecretKey(std::string_view text)
{
    text = trimKeyText(text);
    // PRIVATE KEY is looked for anywhere because PEM puts it inside a line, as in "-----BEGIN
    // OPENSSH PRIVATE KEY-----".
    return startsWithNoCase(text, "AGE-SECRET-KEY-") || text.find("PRIVATE KEY") != std::string_view::npos ||
           startsWithNoCase(text, "AGE-PLUGIN-");
}

Result<std::shared_ptr<const Recipient>> parseRecipient(std::string_view text)
{
    text = trimKeyText(text);
    // Comes before any parser sees the text, so a secret key meets a fixed message that quotes
    // none of it.
    if (looksLikeSecretKey(text))
        return failure(Error::BadKey, "this is a secret key, not a recipient; give its public key");
    if (text.starts_with("ssh-")) {
        const auto key = parseSshPublicKeyLine(text);
        if (!key)
            return failure(Error::BadKey, "not an SSH public key (ssh-ed25519 AAAA... or ssh-rsa AAAA...)");
        if (key->type == "ssh-ed25519") {
            auto r = SshEd25519Recipient::fromBlob(key->blob);
            if (!r)
                return r.status();
            return std::shared_ptr<const Recipient>(r.value());
        }
        if (key->type == "ssh-rsa") {
            auto r = SshRsaRecipient::fromBlob(key->blob);
            if (!r)
                return r.status();
            return std::shared_ptr<const Recipient>(r.value());
        }
        return failure(Error::BadKey, "an SSH key of type " + key->type +
                                          " cannot be an age recipient (only ssh-ed25519 and ssh-rsa can)");
    }
    auto r = X25519Recipient::parse(text);
    if (!r)
        return r.status();
    return std::shared_ptr<const Recipient>(std::make_shared<const X25519Recipient>(r.value()));
}

Result<RecipientList> parseRecipientsFile(std::string_view text)
{
    RecipientList out;
    if (Status s = forEachKeyLine(text, [&](std::string_view line, std::size_t number) {
            auto r = parseRecipient(line);
            if (!r)
                return r.status().withText("line " + std::to_string(number) + " of the recipients file: " +
                                           r.message());
            out.push_back(std::move(r).value());
            return Status::ok();
        });
        !s)
        return s;
    if (out.empty())
        return failure(Error::BadKey, "the recipients file holds no recipient");
    return out;
}

}  // namespace talvorin::age
