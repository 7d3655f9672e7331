#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cipher/keytable.h"

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

// The password dialog, then the password's Windows-1252 codes. Nothing when
// the user cancelled, or when the password holds a character outside the
// set (said in a box). The window yields `yieldsAfter` times once the
// dialog has closed, so it repaints before the work starts. With
// `toConvert` the dialog says it wants the legacy password of files to
// convert. The caller zeroes the codes.
std::optional<std::vector<std::uint8_t>> askPasswordCodes(ui::Shell& shell, int yieldsAfter, bool toConvert = false);

// True, after saying so in a box, when the format of `mode` refuses the
// password (a key table of zeros would leave the data as it is), or no
// format has that mode.
// Decryption accepts any password.
bool refusedForEncryption(ui::Shell& shell, const std::vector<std::uint8_t>& codes, cipher::Mode mode);

}  // namespace talvorin::app::commands
