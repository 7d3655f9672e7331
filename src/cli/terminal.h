#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/posixfile.h"
#include "common/status.h"

namespace talvorin::cli {

// Room for an age passphrase of any sensible length; the legacy password's
// 501 characters are counted once the line is read.
inline constexpr std::size_t kLineBufferSize = 64 * 1024;

// A line read into a fixed buffer, wiped when it goes.
struct SecretLine {
    char data[kLineBufferSize];
    std::size_t size = 0;
    bool tooLong = false;
    SecretLine() = default;
    SecretLine(const SecretLine&) = delete;
    SecretLine& operator=(const SecretLine&) = delete;
    ~SecretLine();
    std::string_view view() const { return {data, size}; }
};

// Reads one line and drops its "\n" or "\r\n"; nothing after it is
// consumed where that can be helped (see the definition). A line longer than
// the buffer is marked tooLong, and the read stops there. Fails with
// Code::System when reading failed.
Status readLine(int fd, SecretLine& line);

// Whether an answer to a yes/no question is yes: "y" or "yes" in any case.
bool isYes(std::string_view answer);

// The controlling terminal, opened once on first use, for every question
// the command asks.
class Terminal {
public:
    enum class Answer { Yes, No, NoTerminal };

    // Whether there is one; `error` says why not.
    bool available(std::string& error);

    // Asks a yes/no question; anything but yes is no. The names in it are
    // the caller's to escape (shownText), its own lines kept.
    Answer ask(std::string_view question);

    // Asks with echo off, as a password is asked. Ctrl-C, a kill or a
    // closed terminal window end the program at once, with the keys typed so
    // far dropped and echo restored; after Ctrl-Z and fg, echo is off again.
    bool readSecret(std::string_view prompt, SecretLine& line, std::string& error);

    // Writes `text` as it is (a question's lines).
    bool show(std::string_view text);

private:
    int fd();
    posix::UniqueFd fd_;
    bool tried_ = false;
    int openError_ = 0;
};

}  // namespace talvorin::cli
