#pragma once

// Identity files as age reads them.

#include <filesystem>
#include <string_view>

#include "age/keys.h"

namespace talvorin::age {

// An identity file's text: '#' comment lines, blank lines, one identity a
// line. Error::BadKey (naming the line) on anything else, or when it holds
// none. The text is the caller's, in locked memory; nothing of it is copied
// outside locked memory here.
Result<IdentityList> parseIdentityFile(std::string_view text);

// The identities of the file at `path`, read into locked memory: an identity
// file as above; an OpenSSH private key (ssh-ed25519 or ssh-rsa, in
// OpenSSH's format or PEM, protected by a passphrase or not); or an
// identity file that is itself an age file protected by a passphrase, as
// `age -p` makes it. The passphrase of a protected one is asked through
// `passphrase` (up to three times), naming the file as `path`. Fails with the
// upper-case text shown after "<path>: ": Status::system for what the system
// refused; Error::Cancelled when no passphrase was given; Error::BadKey
// ("NOT AN AGE IDENTITY FILE (...)") for the rest.
Result<IdentityList> loadIdentityFile(const std::filesystem::path& path, const IdentityPassphrase& passphrase = {});

// The same from a file's text, already in locked memory; `name` stands for
// the file in the passphrase question.
Result<IdentityList> identitiesFromText(const Secret& text, const std::string& name,
                                        const IdentityPassphrase& passphrase = {});

}  // namespace talvorin::age
