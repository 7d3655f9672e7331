#pragma once

// A program that reads its passphrase only from a terminal (age, and the
// CLI when no password option is given), driven through a pseudo-terminal.

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/process.h"

namespace talvorin::testing {

struct TerminalRun {
    int exitCode = -1;
    std::string output;  // all it showed on the terminal
};

// Runs argv on a pseudo-terminal of its own; whenever the terminal shows one
// more passphrase or password prompt ("Passphrase: ", "Enter passphrase: ",
// "Password: ") than was answered, types the next answer.
inline TerminalRun onTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& answers)
{
    PseudoTerminal pty;
    if (!pty.open())
        return {};
    Process p = Process::start(Command(argv.front(), {argv.begin() + 1, argv.end()})
                                   .in(Stream::terminal())
                                   .out(Stream::terminal())
                                   .err(Stream::terminal())
                                   .terminal(pty.slave())
                                   .deadline(std::chrono::seconds(60)));
    TerminalRun run;
    if (!p)
        return run;
    std::size_t answered = 0;
    p.read(pty.master(), run.output, [&](const std::string& shown) {
        std::size_t prompts = 0;
        for (const char* prompt : {"assphrase", "Password: "})
            for (std::size_t at = shown.find(prompt); at != std::string::npos; at = shown.find(prompt, at + 1))
                ++prompts;
        while (answered < prompts && answered < answers.size()) {
            const std::string line = answers[answered++] + "\n";
            if (::write(pty.master(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                break;
        }
        return false;
    });
    p.wait();
    run.exitCode = p.exitCode();
    return run;
}

// Runs argv with no terminal; its standard output and error, in one.
inline TerminalRun withoutTerminal(const std::vector<std::string>& argv)
{
    Process p = Process::start(
        Command(argv.front(), {argv.begin() + 1, argv.end()}).out(Stream::pipe()).err(Stream::sameAs(1)));
    TerminalRun run;
    if (!p)
        return run;
    p.read(p.pipe(1), run.output);
    p.wait();
    run.exitCode = p.exitCode();
    return run;
}

}  // namespace talvorin::testing
