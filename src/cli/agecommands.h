#pragma once

#include <string>
#include <string_view>

#include "cli/options.h"
#include "cli/terminal.h"
#include "common/env.h"

// The commands of the age mode beside encrypt and decrypt.
namespace talvorin::cli {

// `keygen [-o FILE]`: a new identity file (mode 0600, never over an
// existing file) and its recipient; `keygen -y FILE`: the recipients of
// the identities in FILE. The identity file is made through `env`.
int runKeygen(const Options& options, Env& env);

// `convert`: legacy files to age files in one job each, the legacy file
// kept under its backup name.
int runConvert(const Options& options, Terminal& terminal, Env& env);

// `text encrypt --mode age`: standard input, of any length, to armored age
// text, as it comes.
int runAgeTextEncrypt(const Options& options, Terminal& terminal);

// Whether the start of `input` is age: armored text, or a binary age file
// (never run through the key-table transform, whose output would be noise).
bool isAgeText(std::string_view input);

// `text decrypt` of age text, whose start is already in `input`
// (`ended`: all of it).
int runAgeTextDecrypt(const Options& options, Terminal& terminal, std::string input, bool ended);

}  // namespace talvorin::cli
