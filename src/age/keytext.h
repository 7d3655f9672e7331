#pragma once

// Key files as age reads them: one key a line, blank lines and '#' comments
// between, each line trimmed of blanks (and a CR, for files from Windows).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "age/error.h"
#include "age/secret.h"

namespace talvorin::age {

// `s` without the blanks and tabs at either end, or the CR at its end.
std::string_view trimKeyText(std::string_view s);

// Calls each(line, number) for every line of `text` that holds a key, in
// order, numbering from 1 as an editor does. The first failure `each`
// returns ends the walk and is returned.
Status forEachKeyLine(std::string_view text,
                      const std::function<Status(std::string_view line, std::size_t number)>& each);

// A regular key file read whole into locked memory. A system error as
// Status::system; Error::BadKey with `tooLarge` for one over `most` bytes.
Result<Secret> readKeyFile(const std::filesystem::path& path, std::size_t most, const std::string& tooLarge);

}  // namespace talvorin::age
