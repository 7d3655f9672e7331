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

// The identities of the file at `path`, read into locked memory. Fails with
// the upper-case text shown after "<path>: ": Status::system for what the
// system refused, Error::BadKey ("NOT AN AGE IDENTITY FILE (...)") for the rest.
Result<IdentityList> loadIdentityFile(const std::filesystem::path& path);

}  // namespace talvorin::age
