#pragma once

// Recipients as a list a user keeps: each with the line it was given as,
// its kind and a short form to tell it by. The front ends show and store
// these; encrypting takes the parsed recipients.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "age/keys.h"

namespace talvorin::age {

struct NamedRecipient {
    std::string line;       // as given, trimmed: what is stored and parsed again
    std::string kind;       // "age", "ssh-ed25519" or "ssh-rsa"
    std::string shortForm;  // "age1abcd…wxyz"; an SSH key's comment, or its SHA256 fingerprint
    std::shared_ptr<const Recipient> recipient;
};

// One recipient line ("age1...", "ssh-ed25519 AAAA... comment").
// Error::BadKey as parseRecipient gives it; a secret key is never repeated.
Result<NamedRecipient> nameRecipient(std::string_view line);

// Pasted text or a file's: one recipient a line, with the recipients file's
// '#' comments and blank lines. Error::BadKey naming the line on anything
// else, or when it holds none.
Result<std::vector<NamedRecipient>> nameRecipients(std::string_view text);

// The recipients of a .pub file or a recipients file. Fails with the
// upper-case system text, or as nameRecipients.
Result<std::vector<NamedRecipient>> loadRecipientsFile(const std::filesystem::path& path);

}  // namespace talvorin::age
