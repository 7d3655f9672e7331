#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/terminal.h"

namespace talvorin::cli {

// The password of a command as 8-bit codes, wiped when it goes.
class CommandPassword {
public:
    CommandPassword() = default;
    CommandPassword(const CommandPassword&) = delete;
    CommandPassword& operator=(const CommandPassword&) = delete;
    ~CommandPassword();

    // Reads it from where `choice` says; on the terminal it is asked twice
    // when `confirm`. Prints why there is none and returns false then.
    bool obtain(const PasswordChoice& choice, bool confirm, Terminal& terminal);

    const std::vector<std::uint8_t>& codes() const { return codes_; }

private:
    std::vector<std::uint8_t> codes_;
};

}  // namespace talvorin::cli
