#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/terminal.h"

namespace talvorin::cli {

// One secret a command asks for. From a file it is the line `index` (the
// lines before it answer earlier questions); from standard input or a
// descriptor the next line; on the terminal the answer to `prompt`, asked
// again with `againPrompt` when that is not empty. `noun` ("PASSWORD",
// "PASSPHRASE") names it in the messages.
struct SecretQuestion {
    std::size_t index = 0;
    std::string_view prompt;
    std::string_view againPrompt;
    std::string_view noun;
    // What is wrong with a first typing on the terminal (empty: nothing),
    // told before it would be typed again.
    std::string (*firstCheck)(std::string_view text) = nullptr;
};

// Reads that line into `line`; false with `error` set to what the user is
// told (nothing is printed). A line too long for `line` is read, marked
// tooLong, for the caller to refuse.
bool readSecretLine(const PasswordChoice& choice, const SecretQuestion& question, Terminal& terminal,
                    SecretLine& line, std::string& error);

// `text` as the key table's 8-bit codes. Prints why and returns false for
// text that has no such form, is longer than the longest password, or is
// empty.
bool passwordCodes(std::string_view text, std::vector<std::uint8_t>& codes);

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
