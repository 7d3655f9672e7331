#pragma once

#include <cstdio>
#include <cstddef>
#include <string>
#include <utility>
#include <string_view>

namespace talvorin::cli {

// The exit status of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitSomeFiles = 1;  // some file (or the text) was refused or failed
constexpr int kExitUsage = 2;      // usage error, no password, or not confirmed

// Every message on standard error starts so, GNU style.
inline constexpr const char* kProgramPrefix = "talvorin-cli: ";

// `text` as the terminal may show it: control characters, a terminal's
// escape sequences among them, and bytes that are no UTF-8 as ls -b shows
// them (\n, \t, \033, \377), and a backslash doubled so that none of them is
// taken for a name's own. Every line that may hold a file name goes out
// through this: a name must never move the cursor or colour the terminal.
std::string shownText(std::string_view text);

// `message` and the sentence `then` after it, with one full stop between
// them whether or not `message` (a system's or a job's text) ends in one.
inline std::string thenSay(std::string_view message, std::string_view then)
{
    std::string s(message);
    while (!s.empty() && (s.back() == '.' || s.back() == ' '))
        s.pop_back();
    return s + ". " + std::string(then);
}

// One message line on standard error.
inline void printLine(std::string_view text)
{
    const std::string shown = shownText(text);
    std::fputs(kProgramPrefix, stderr);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fputc('\n', stderr);
}

// Files below a named directory that a command leaves alone for one
// reason (already encrypted, not encrypted): a half-done tree holds
// thousands, and a line for each would bury every other message. Each is
// named with -v; report() gives the one line that counts them.
class SkipSummary {
public:
    // `what`: the count's sentence after "N FILE(S) BELOW THE NAMED
    // DIRECTORIES", as "ARE NOT ENCRYPTED"; `advice` follows it, or nothing.
    SkipSummary(bool verbose, std::string what, std::string advice)
        : verbose_(verbose), what_(std::move(what)), advice_(std::move(advice))
    {
    }
    // One file left alone; `line` is what -v says of it.
    void add(const std::string& line)
    {
        ++count_;
        if (verbose_)
            printLine(line);
    }
    std::size_t count() const { return count_; }
    void report() const;

private:
    bool verbose_;
    std::string what_, advice_;
    std::size_t count_ = 0;
};

}  // namespace talvorin::cli
