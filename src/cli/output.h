#pragma once

#include <cstdio>
#include <string_view>

namespace talvorin::cli {

// The exit status of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitSomeFiles = 1;  // some file (or the text) was refused or failed
constexpr int kExitUsage = 2;      // usage error, no password, or not confirmed

// Every message on standard error starts so, GNU style.
inline constexpr const char* kProgramPrefix = "talvorin-cli: ";

// One message line on standard error.
inline void printLine(std::string_view text)
{
    std::fputs(kProgramPrefix, stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace talvorin::cli
