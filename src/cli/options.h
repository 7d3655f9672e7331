#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cipher/keytable.h"

namespace talvorin::cli {

enum class Command { Encrypt, Decrypt, Text, Wipe, Info, Keygen, Convert };

enum class ProgressChoice { Auto, Forced, Off };

// Where the password comes from. Standard input is for the password or for
// the data, never both; a list of files from xargs leaves it to neither.
struct PasswordChoice {
    enum class Source { Terminal, Stdin, File, Fd };
    Source source = Source::Terminal;
    std::string file;  // Source::File
    int fd = -1;       // Source::Fd
};

struct Options {
    Command command = Command::Encrypt;
    bool encrypt = true;  // encrypt and text encrypt; false for decrypt
    cipher::Mode mode = cipher::Mode::Full;
    bool backup = false;
    std::optional<std::string> backupName;
    bool force = false;
    bool yes = false;  // wipe: no question
    bool recursive = false;
    bool verbose = false;
    bool quiet = false;
    std::optional<std::string> output;  // -o FILE; "-" is standard output
    PasswordChoice password;
    unsigned jobs = 1;
    ProgressChoice progress = ProgressChoice::Auto;
    std::vector<std::string> files;  // "-" is standard input
    // The age mode: encryption to these instead of a passphrase, decryption
    // with the identities in these files, the ASCII armor.
    std::vector<std::string> recipients;
    std::vector<std::string> recipientFiles;  // -R FILE; "-" is standard input
    std::vector<std::string> identities;
    bool armor = false;
    bool showRecipient = false;  // keygen -y FILE
};

// The parsed command line, or the exit status when the run ends at parsing
// (help, version, a usage error already printed). Nothing on disk is looked
// at before this returns.
struct Parsed {
    std::optional<int> exit;
    Options options;
};

Parsed parseArguments(int argc, char** argv, unsigned defaultJobs);

// Every subcommand's --help text, for the manual's test and for completion.
const std::string& helpText(Command command);

}  // namespace talvorin::cli
