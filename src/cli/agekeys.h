#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/filelist.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "jobs/fileformat.h"

// The age mode's keys on the command line: recipients and identity files
// named by the options, and the passphrase, which unlike the legacy
// password is any UTF-8 text of any length.
namespace talvorin::cli {

// The recipients of --recipient into `options`; prints why one is unusable.
bool parseRecipients(const Options& o, jobs::KeyOptions& options);

// The identities of every --identity FILE into `options`; prints why a file
// cannot be used.
bool readIdentities(const Options& o, jobs::KeyOptions& options);

// The `index`th line (from 0) of where `choice` says, or on the terminal
// after `prompt` (asked again after `againPrompt` when that is not empty).
// Prints why there is none and returns false then.
bool readSecretText(const PasswordChoice& choice, std::size_t index, std::string_view prompt,
                    std::string_view againPrompt, Terminal& terminal, std::shared_ptr<age::Secret>& out);

// The new passphrase of an age encryption, asked twice on the terminal;
// one that is a public key is refused.
bool obtainNewPassphrase(const PasswordChoice& choice, std::size_t index, Terminal& terminal,
                         jobs::KeyOptions& options);

// What the files of a decryption need, from the formats the list's looks
// found (see collectFiles).
jobs::SecretNeeds decryptionNeeds(const FileList& list);

// An age encryption's keys: the recipients, or else the new passphrase.
bool ageEncryptionKeys(const Options& o, Terminal& terminal, jobs::KeyOptions& options);

// A decryption's secrets, each asked in its own words and only when a file
// needs it: the identities of every --identity, the legacy password
// ("Password: ", the first line of a password source) into `codes`, then
// the passphrase ("Passphrase: ", the next line when a legacy password came
// first). No secret is ever taken for another.
bool decryptionSecrets(const Options& o, jobs::SecretNeeds needs, Terminal& terminal, jobs::KeyOptions& options,
                       std::vector<std::uint8_t>& codes);

}  // namespace talvorin::cli
