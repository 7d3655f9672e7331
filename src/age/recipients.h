#pragma once

// Recipients as users give them: one on the command line, or a recipients
// file read as age reads it.

#include <memory>
#include <string_view>

#include "age/keys.h"

namespace talvorin::age {

// "age1...", "ssh-ed25519 AAAA..." or "ssh-rsa AAAA..." (a comment may follow
// an SSH key). Error::BadKey for anything else; a secret key given here is
// named as one, and never repeated in the message.
Result<std::shared_ptr<const Recipient>> parseRecipient(std::string_view text);

// Whether text holds a secret key (an age identity, an SSH private key), so
// that a front end never echoes it in a message.
bool looksLikeSecretKey(std::string_view text);

// A recipients file: '#' comment lines, blank lines, one recipient a line.
// Error::BadKey naming the line (and never repeating it) on anything else,
// or when it holds none.
Result<RecipientList> parseRecipientsFile(std::string_view text);

}  // namespace talvorin::age
