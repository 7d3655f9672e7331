#include "cli/agekeys.h"

#include "age/age.h"
#include "age/identityfile.h"
#include "cli/output.h"
#include "cli/passwordsource.h"
#include "common/status.h"

namespace talvorin::cli {

bool parseRecipients(const Options& o, jobs::KeyOptions& options)
{
    for (const std::string& r : o.recipients) {
        auto parsed = age::X25519Recipient::parse(r);
        if (!parsed) {
            printLine(r + ": NOT AN AGE RECIPIENT (" + toUpperAscii(parsed.message()) + "). NOTHING WAS CHANGED.");
            return false;
        }
        options.recipients.push_back(std::make_shared<const age::X25519Recipient>(parsed.value()));
    }
    return true;
}

bool readIdentities(const Options& o, jobs::KeyOptions& options)
{
    auto all = std::make_shared<age::IdentityList>();
    for (const std::string& path : o.identities) {
        auto ids = age::loadIdentityFile(path);
        if (!ids) {
            printLine(path + ": " + ids.message() + ". NOTHING WAS CHANGED.");
            return false;
        }
        all->insert(all->end(), ids.value().begin(), ids.value().end());
    }
    if (!all->empty())
        options.identities = std::move(all);
    return true;
}

bool readSecretText(const PasswordChoice& choice, std::size_t index, std::string_view prompt,
                    std::string_view againPrompt, Terminal& terminal, std::shared_ptr<age::Secret>& out)
{
    SecretLine line;
    std::string error;
    if (!readSecretLine(choice, {index, prompt, againPrompt, "PASSPHRASE"}, terminal, line, error)) {
        printLine(error);
        return false;
    }
    if (line.tooLong) {
        printLine("THE PASSPHRASE IS LONGER THAN " + std::to_string(kLineBufferSize) + " BYTES.");
        return false;
    }
    out = std::make_shared<age::Secret>(age::Secret::copyOf(line.view()));
    return true;
}

bool obtainNewPassphrase(const PasswordChoice& choice, std::size_t index, Terminal& terminal,
                         jobs::KeyOptions& options)
{
    std::shared_ptr<age::Secret> passphrase;
    if (!readSecretText(choice, index, "Passphrase: ", "Passphrase again: ", terminal, passphrase))
        return false;
    if (passphrase->empty()) {
        printLine("NO PASSPHRASE GIVEN. NOTHING WAS CHANGED.");
        return false;
    }
    options.passphrase = std::move(passphrase);
    return true;
}

DecryptionNeeds decryptionNeeds(const FileList& list)
{
    DecryptionNeeds needs;
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        const jobs::FileFormat* format = list.looks[i].format();
        if (!format)
            continue;
        if (format != &jobs::ageFormat()) {
            needs.legacyPassword = true;
            continue;
        }
        needs.ageFiles = true;
        if (!needs.agePassphrase && age::keyKindOf(list.files[i]) == age::KeyKind::Passphrase)
            needs.agePassphrase = true;
    }
    return needs;
}

bool ageEncryptionKeys(const Options& o, Terminal& terminal, jobs::KeyOptions& options)
{
    options.armor = o.armor;
    if (!parseRecipients(o, options))
        return false;
    return !options.recipients.empty() || obtainNewPassphrase(o.password, 0, terminal, options);
}

bool ageDecryptionKeys(const Options& o, const DecryptionNeeds& needs, Terminal& terminal, jobs::KeyOptions& options,
                       std::vector<std::uint8_t>& codes)
{
    if (!readIdentities(o, options))
        return false;
    if (!needs.legacyPassword && !needs.agePassphrase)
        return true;
    std::shared_ptr<age::Secret> text;
    if (!readSecretText(o.password, 0, needs.legacyPassword ? "Password: " : "Passphrase: ", {}, terminal, text))
        return false;
    if (needs.legacyPassword && !passwordCodes(text->view(), codes))
        return false;
    if (text->empty()) {
        printLine("NO PASSPHRASE GIVEN. NOTHING WAS CHANGED.");
        return false;
    }
    options.passphrase = std::move(text);
    return true;
}

}  // namespace talvorin::cli
