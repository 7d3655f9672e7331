// The command line, through getopt_long: GNU behaviour (bundled short
// options, --opt=value and --opt value, options after the files, -- ends
// them) without a parser of our own.

#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/output.h"

namespace talvorin::cli {

namespace {

// The file commands' help, in pieces: the overview shows every option, each
// command's own --help those it takes.
const std::string kEncryptOptions =
    "  -m, --mode=MODE        text (only the printable codes 32..126 change),\n"
    "                           full (every byte; the default) or age (an age v1\n"
    "                           file: real, authenticated encryption); decryption\n"
    "                           takes the mode from the file\n"
    "      --recipient=R      age: encrypt to the public key R (age1...) instead\n"
    "                           of a passphrase; may be given more than once\n"
    "  -R, --recipients-file=FILE  age: encrypt to every recipient in FILE, one a\n"
    "                           line ('#' comments and blank lines skipped; - is\n"
    "                           standard input); may be given more than once\n";

// Shown by the main help and by decrypt's own help, but left out of encrypt's, since
// parseArguments refuses --identity when the direction is encryption.
const std::string kDecryptOptions =
    "  -i, --identity=FILE    age: decrypt files encrypted to a recipient with the\n"
    "                           identities (AGE-SECRET-KEY-1...) in FILE (a pipe\n"
    "                           too); may be given more than once\n";

// A piece of its own because the main and the encrypt help include it while the decrypt help does
// not; convert's help words its own -a line.
const std::string kArmorOption = "  -a, --armor            age: write the file as ASCII armor\n";

// Shared by the main, encrypt and decrypt help, so an edit here shows in three texts. The words
// are not tied to the parser: a new option also needs an entry in optionTableFor and a case in
// parseArguments. The default for -j is not computed here either; it reaches the parser as
// defaultJobs.
const std::string kFileOptions =
    "  -b, --backup           keep each input under its default backup name (its\n"
    "                           last three characters replaced by \"tlv\")\n"
    "      --backup=NAME      keep the one input under NAME\n"
    "  -f, --force            replace an existing non-empty backup without asking,\n"
    "                           encrypt a file that is already encrypted, replace\n"
    "                           an existing -o FILE or a taken NAME.age (or NAME),\n"
    "                           write ciphertext to a terminal\n"
    "  -o, --output=FILE      write the result to FILE (- for standard output) and\n"
    "                           leave the one input as it is; a FIFO or a device\n"
    "                           is written into, never replaced\n"
    "  -r, --recursive        take the regular files below each directory (not a\n"
    "                           recipient, as in the age client)\n"
    "  -j, --jobs=N           process up to N files at once (default: the cores,\n"
    "                           at most 8)\n"
    "      --password-stdin   read the password from the first line of standard\n"
    "                           input\n"
    "      --password-file=FILE  read the password from the first line of FILE\n"
    "      --password-fd=N    read the password from the first line of descriptor N\n"
    "                           (otherwise it is asked on the terminal; give one\n"
    "                           of these three at most)\n"
    "      --progress         show the progress line even when standard error is\n"
    "                           not a terminal (then as plain lines, one a second)\n"
    "  -q, --quiet            print nothing but errors, and no progress line\n"
    "  -v, --verbose          name each file once it is done, and each file below\n"
    "                           a directory that was skipped as not encrypted or\n"
    "                           already encrypted\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n";

const std::string kFileNotes =
    "\n"
    "A directory needs -r; below it symbolic links are skipped. A named symbolic\n"
    "link is followed. A file with several hard links is not encrypted. The\n"
    "output gets the file's permissions and a new modification time.\n"
    "In the age mode FILE becomes FILE.age and FILE.age becomes FILE again; an\n"
    "age file without the suffix keeps its name, as does a file named through a\n"
    "symbolic link. A name already taken is not replaced without --force.\n"
    "Files under 1 MiB reach the disk together, in batches (one sync for many);\n"
    "on a disk without anonymous temporary files (exFAT, FUSE) or with --backup\n"
    "each file is synced on its own.\n"
    "An age passphrase is any UTF-8 text; an age file that was changed or\n"
    "damaged, or a wrong passphrase, fails the file and leaves it as it was.\n"
    "File names are shown with control characters escaped, as ls -b shows them.\n"
    "Exit status: 0 every file was processed, 1 some file was refused or failed,\n"
    "2 usage error, no password or not confirmed.\n";

// Built at run time from the pieces above, which must stay defined before it: objects in one
// source file are initialised in the order of their definitions, and a piece moved below would
// still be unconstructed when it is joined on here.
const std::string kMainHelp =
    "Usage: talvorin-cli encrypt [OPTION]... FILE...\n"
    "  or:  talvorin-cli decrypt [OPTION]... FILE...\n"
    "  or:  talvorin-cli info [-r] FILE...\n"
    "  or:  talvorin-cli text encrypt|decrypt [OPTION]... < IN > OUT\n"
    "  or:  talvorin-cli wipe [--yes] [-q | --progress] FILE...\n"
    "  or:  talvorin-cli encrypt --mode age [--recipient R]... [-R FILE]... FILE...\n"
    "  or:  talvorin-cli decrypt [-i FILE]... FILE...\n"
    "  or:  talvorin-cli convert [--recipient R]... FILE...\n"
    "  or:  talvorin-cli keygen [-o FILE] | keygen -y FILE\n"
    "Encrypt or decrypt each FILE in place with a password, or with -o write\n"
    "the result elsewhere. A FILE of - is standard input; in the age mode and in\n"
    "a decryption it goes to standard output unless -o says otherwise. Each\n"
    "command's own --help (talvorin-cli encrypt --help) shows the options it\n"
    "takes.\n"
    "\n" +
    kEncryptOptions + kDecryptOptions + kArmorOption + kFileOptions + kFileNotes;

// Takes the encrypt and armor pieces but not the identity one, and like kMainHelp has to stand
// below the pieces it joins.
const std::string kEncryptHelp =
    "Usage: talvorin-cli encrypt [OPTION]... FILE...\n"
    "  or:  talvorin-cli encrypt --mode age [--recipient R]... [-R FILE]... FILE...\n"
    "Encrypt each FILE in place with a password, or with -o write the result\n"
    "elsewhere. A FILE of - is standard input; in the age mode it goes to\n"
    "standard output unless -o says otherwise.\n"
    "\n" +
    kEncryptOptions + kArmorOption + kFileOptions + kFileNotes;

// Leaves out --mode, the recipient options and --armor. The parser still knows them for decrypt,
// as the two commands share one option table, but its later checks refuse them.
const std::string kDecryptHelp =
    "Usage: talvorin-cli decrypt [OPTION]... FILE...\n"
    "  or:  talvorin-cli decrypt [-i FILE]... FILE...\n"
    "Decrypt each FILE in place, in the mode its encryption recorded, or with -o\n"
    "write the result elsewhere. A FILE of - is standard input, decrypted to\n"
    "standard output unless -o says otherwise.\n"
    "\n" +
    kDecryptOptions + kFileOptions + kFileNotes;

// Written out whole, sharing no piece with the file commands: here -o must name a new file, and -y
// has no long form.
const std::string kKeygenHelp =
    "Usage: talvorin-cli keygen [-o FILE]\n"
    "  or:  talvorin-cli keygen -y FILE\n"
    "Make a new age identity (a secret key) and print its recipient (the public\n"
    "key others encrypt to). Without -o the identity file goes to standard output.\n"
    "\n"
    "  -o, --output=FILE      write the identity file to FILE, readable by you alone\n"
    "                           (FILE must not exist yet)\n"
    "  -y                     print the recipient of each identity in FILE\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "Exit status: 0 done, 1 FILE could not be written or read, 2 usage error.\n";

// Repeats several options of kFileOptions in its own words, because here a password source holds
// two lines, the legacy password and then the passphrase. A change to the wording of -j, -r or
// --progress there has to be made here as well.
const std::string kConvertHelp =
    "Usage: talvorin-cli convert [OPTION]... FILE...\n"
    "Turn each legacy-encrypted FILE into an age file, FILE.age, in one step: the legacy\n"
    "password decrypts it and a new passphrase (or the recipients) encrypts it,\n"
    "with no plain text written to the disk. As a wrong legacy password cannot\n"
    "be detected, the legacy file is always kept under its backup name (its last\n"
    "three characters replaced by \"tlv\").\n"
    "\n"
    "      --recipient=R      encrypt to the public key R (age1...) instead of a\n"
    "                           passphrase; may be given more than once\n"
    "  -R, --recipients-file=FILE  encrypt to every recipient in FILE, one a line\n"
    "  -a, --armor            write the age files as ASCII armor\n"
    "  -f, --force            replace an existing non-empty backup without asking\n"
    "  -r, --recursive        take the regular files below each directory\n"
    "  -j, --jobs=N           process up to N files at once\n"
    "      --password-stdin   read the legacy password, then the passphrase, from\n"
    "                           the first two lines of standard input\n"
    "      --password-file=FILE  the same from FILE\n"
    "      --password-fd=N    the same from descriptor N\n"
    "      --progress         show the progress line even when standard error is\n"
    "                           not a terminal\n"
    "  -q, --quiet            print nothing but errors, and no progress line\n"
    "  -v, --verbose          name each file once it is done\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "A conversion that was stopped after the legacy file got its backup name,\n"
    "and before the age file took its place, is done again.\n"
    "Exit status: 0 every file was converted, 1 some file was refused or failed,\n"
    "2 usage error, no password or not confirmed.\n";

// There is no --password-stdin in this list, nor in the option table for text, because standard
// input already carries the text itself.
const std::string kTextHelp =
    "Usage: talvorin-cli text encrypt|decrypt [OPTION]... < IN > OUT\n"
    "Encrypt or decrypt the text on standard input to standard output, as the\n"
    "window does with the clipboard: in text mode, at most 32,000 characters,\n"
    "every line end counted as CR LF. With --mode age the text becomes armored\n"
    "age text, of any length, streamed as it comes; decryption recognises age\n"
    "text, armored or not.\n"
    "The options may stand before or after encrypt|decrypt.\n"
    "\n"
    "  -m, --mode=MODE        text (what text does without it) or age (write\n"
    "                           armored age text)\n"
    "      --recipient=R      age: encrypt to the public key R instead of a\n"
    "                           passphrase; may be given more than once\n"
    "  -R, --recipients-file=FILE  age: encrypt to every recipient in FILE\n"
    "  -i, --identity=FILE    age: decrypt with the identities in FILE (a pipe\n"
    "                           too)\n"
    "      --password-file=FILE  read the password from the first line of FILE\n"
    "      --password-fd=N    read the password from the first line of descriptor N\n"
    "                           (otherwise it is asked on the terminal)\n"
    "  -q, --quiet            print nothing but errors\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "Exit status: 0 done, 1 the text was refused or could not be written,\n"
    "2 usage error or no password.\n";

// Besides help and version, -r is the one option here, matching the short table the parser uses
// for info.
const std::string kInfoHelp =
    "Usage: talvorin-cli info [OPTION]... FILE...\n"
    "Tell for each FILE whether it is encrypted, and in which mode.\n"
    "\n"
    "  -r, --recursive        take the regular files below each directory\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "Exit status: 0 every FILE was read, 1 some FILE could not be read,\n"
    "2 usage error.\n";

// Here -y means yes, while keygen uses the same letter to show a recipient; the parser tells them
// apart by the command.
const std::string kWipeHelp =
    "Usage: talvorin-cli wipe [--yes] [-q | --progress] FILE...\n"
    "Wipe each FILE as DATA WIPE does: rename it to DATAWIPE.BFR in its own\n"
    "directory, overwrite every byte with a space, sync it to the disk and\n"
    "delete it. Only regular files are wiped; links, directories, devices and\n"
    "pipes are refused. An overwrite cannot reach copies the file system, a\n"
    "snapshot, a flash disk or a backup keeps elsewhere.\n"
    "\n"
    "  -y, --yes              do not ask; otherwise the wipe is confirmed once on\n"
    "                           the terminal\n"
    "      --progress         show the progress line even when standard error is\n"
    "                           not a terminal (then as plain lines, one a second)\n"
    "  -q, --quiet            print nothing but errors and the notes on copies the\n"
    "                           overwrite cannot reach, and no progress line\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "Exit status: 0 every file was wiped, 1 some file was refused or failed (the\n"
    "others are still wiped), 2 usage error or the wipe was not confirmed.\n";

// Values of the long options that have no short form.
enum LongOnly : int {
    // Starts at 256, above the value of each one-letter option, so that one switch can handle both
    // kinds without a clash. The error branch of parseArguments relies on this too: it prints
    // optopt as a character only when it is below 256.
    kPasswordStdin = 256,
    kPasswordFile,
    kPasswordFd,
    kProgress,
    // Separate from 'b' because only the long form can carry a name. The short -b takes no value,
    // so that it can be bundled, as in -bf.
    kBackupName,
    // The strong mode's options: reserved, so that they read as such.
    kRecipient,
    // The long --identity and --armor return these values while -i and -a return their letters, so
    // the switch lists two case labels for each. Dropping one label would send that spelling to
    // the error branch.
    kIdentity,
    kArmor,
};
// -i, -a and -R are the age client's own short forms; -r stays --recursive.
constexpr int kIdentityShort = 'i';
constexpr int kArmorShort = 'a';
// Serves as the value of both -R and --recipients-file, so a single case label covers the two
// spellings.
constexpr int kRecipientsFile = 'R';

// The two halves of what getopt_long needs for one command. They have to agree: an option with
// both spellings needs its letter in shortOptions and an entry in longOptions, with a colon in the
// first wherever the second says required_argument. shortOptions points at a string literal, so
// copying the struct is cheap and leaves no dangling pointer.
struct OptionTable {
    const char* shortOptions;
    std::vector<option> longOptions;
};

// Used twice: parseArguments picks both entries by index for the options before the subcommand,
// and optionTableFor appends them to each command's list. The short forms are not covered by this,
// so each shortOptions string must end in hV itself.
const option kCommon[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
};

// Decides which command accepts which option. An option missing from a command's table is reported
// by getopt_long as unknown and never reaches its case in parseArguments; the cases there can
// therefore be shared by the commands without asking which one is running.
OptionTable optionTableFor(Command command)
{
    // A leading ':' lets a missing value be told from an unknown option.
    OptionTable s;
    // There is no default branch, and shortOptions has no initial value, so a new Command needs a
    // case here before it can be parsed. The existing enumerators each set it.
    switch (command) {
    case Command::Encrypt:
    case Command::Decrypt:
        // One table for both directions, so that decrypt --recipient=R parses and then gets the
        // message that points to --identity, instead of being called an unknown option.
        s.shortOptions = ":m:bfj:qvro:i:aR:hV";
        s.longOptions = {
            {"mode", required_argument, nullptr, 'm'},
            {"backup", optional_argument, nullptr, kBackupName},
            {"force", no_argument, nullptr, 'f'},
            {"jobs", required_argument, nullptr, 'j'},
            {"quiet", no_argument, nullptr, 'q'},
            {"verbose", no_argument, nullptr, 'v'},
            {"recursive", no_argument, nullptr, 'r'},
            {"output", required_argument, nullptr, 'o'},
            {"password-stdin", no_argument, nullptr, kPasswordStdin},
            {"password-file", required_argument, nullptr, kPasswordFile},
            {"password-fd", required_argument, nullptr, kPasswordFd},
            {"progress", no_argument, nullptr, kProgress},
            {"recipient", required_argument, nullptr, kRecipient},
            {"recipients-file", required_argument, nullptr, kRecipientsFile},
            {"identity", required_argument, nullptr, kIdentity},
            {"armor", no_argument, nullptr, kArmor},
        };
        break;
    case Command::Text:
        // Without -f, -b, -o, -j and -r, since text works on one stream and takes no files.
        s.shortOptions = ":m:qi:R:hV";
        s.longOptions = {
            {"mode", required_argument, nullptr, 'm'},
            {"quiet", no_argument, nullptr, 'q'},
            {"password-file", required_argument, nullptr, kPasswordFile},
            {"password-fd", required_argument, nullptr, kPasswordFd},
            {"recipient", required_argument, nullptr, kRecipient},
            {"recipients-file", required_argument, nullptr, kRecipientsFile},
            {"identity", required_argument, nullptr, kIdentity},
        };
        break;
    case Command::Keygen:
        // The -y here has no entry in the long list below, so it exists in the short form alone.
        s.shortOptions = ":o:yhV";
        s.longOptions = {{"output", required_argument, nullptr, 'o'}};
        break;
    case Command::Convert:
        // No -m, since convert always writes the age mode, and no -b, -o or -i. The password
        // options are here for the legacy password.
        s.shortOptions = ":fj:qvraR:hV";
        s.longOptions = {
            {"force", no_argument, nullptr, 'f'},
            {"jobs", required_argument, nullptr, 'j'},
            {"quiet", no_argument, nullptr, 'q'},
            {"verbose", no_argument, nullptr, 'v'},
            {"recursive", no_argument, nullptr, 'r'},
            {"password-stdin", no_argument, nullptr, kPasswordStdin},
            {"password-file", required_argument, nullptr, kPasswordFile},
            {"password-fd", required_argument, nullptr, kPasswordFd},
            {"progress", no_argument, nullptr, kProgress},
            {"recipient", required_argument, nullptr, kRecipient},
            {"recipients-file", required_argument, nullptr, kRecipientsFile},
            {"armor", no_argument, nullptr, kArmor},
        };
        break;
    case Command::Info:
        s.shortOptions = ":rhV";
        s.longOptions = {{"recursive", no_argument, nullptr, 'r'}};
        break;
    case Command::Wipe:
        s.shortOptions = ":yqhV";
        s.longOptions = {
            {"yes", no_argument, nullptr, 'y'},
            {"quiet", no_argument, nullptr, 'q'},
            {"progress", no_argument, nullptr, kProgress},
        };
        break;
    }
    // Must come before the closing entry is added, or getopt_long would stop searching before it
    // reached help and version.
    s.longOptions.insert(s.longOptions.end(), std::begin(kCommon), std::end(kCommon));
    // getopt_long is given no length and finds the end of the array by this entry of zeros.
    s.longOptions.push_back({nullptr, 0, nullptr, 0});
    return s;
}

// Prints the message and a hint, then hands back the exit status, so that a caller can report and
// return in one expression. inCommand says whether the subcommand is known yet: before that,
// command still holds its default, Encrypt, and the hint must not send the user to encrypt's help.
int usageError(const std::string& text, Command command, bool inCommand)
{
    printLine(text);
    // Each name below carries its own trailing space, so the format yields 'talvorin-cli wipe
    // --help' with a name and 'talvorin-cli --help' with none.
    const char* name = "";
    switch (command) {
    case Command::Encrypt:
        name = "encrypt ";
        break;
    case Command::Decrypt:
        name = "decrypt ";
        break;
    case Command::Text:
        name = "text ";
        break;
    case Command::Wipe:
        name = "wipe ";
        break;
    case Command::Info:
        name = "info ";
        break;
    case Command::Keygen:
        name = "keygen ";
        break;
    case Command::Convert:
        name = "convert ";
        break;
    }
    std::fprintf(stderr, "Try 'talvorin-cli %s--help' for more information.\n", inCommand ? name : "");
    return kExitUsage;
}

// Writes to standard output, not standard error, so that the help can be piped into a pager.
// fwrite takes the text as it is, and a percent sign in it would not be read as a format.
int printHelp(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
}

int printVersion()
{
    // The version is joined to its neighbours as adjacent string literals, so TALVORIN_VERSION has
    // to be defined as a quoted string.
    std::fputs("talvorin-cli " TALVORIN_VERSION "\n", stdout);
    return kExitOk;
}

// Reads a whole decimal number from lo to hi, both included, or returns nothing. Being strtol
// underneath, it also takes leading blanks and a sign: " 8" and "+8" both give 8.
std::optional<long> number(const char* text, long lo, long hi)
{
    char* end = nullptr;
    // strtol leaves errno alone on success, so an old error would otherwise make a good number
    // look out of range.
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // For "8x" end stops at the x, so the value is refused. For "" end already points at the
    // terminating zero, which is why the empty text needs a test of its own. A number too large
    // for long sets errno to ERANGE.
    if (*text == 0 || *end != 0 || errno != 0 || n < lo || n > hi)
        return std::nullopt;
    return n;
}

// The word getopt_long stopped at, for the message.
std::string offending(int argc, char** argv, int index)
{
    // getopt_long has already stepped past a long option when it reports it, so the word is one
    // back. When that word is the last, index equals argc and argv[argc - 1] is still in range; an
    // index outside the range gives an empty name in the message.
    return index > 0 && index <= argc ? argv[index - 1] : "";
}

}  // namespace

// Returns a reference to a constant that lives as long as the program, so the caller may keep it.
// As those constants are built at start-up, it must not be called from the initialiser of a static
// object in another source file.
const std::string& helpText(Command command)
{
    switch (command) {
    case Command::Text:
        return kTextHelp;
    case Command::Info:
        return kInfoHelp;
    case Command::Wipe:
        return kWipeHelp;
    case Command::Keygen:
        return kKeygenHelp;
    case Command::Convert:
        return kConvertHelp;
    case Command::Encrypt:
        return kEncryptHelp;
    case Command::Decrypt:
        return kDecryptHelp;
    }
    // Reached only by a value that is no enumerator, as each command returns from the switch.
    return kMainHelp;
}

// Works in two passes of getopt_long: the first stops at the subcommand, the second reads the rest
// with that command's own table. Both only collect values; rules that depend on several options,
// or on the direction, are checked after the second pass, when the order on the command line no
// longer matters. A set exit means that the caller must stop and ignore the options.
Parsed parseArguments(int argc, char** argv, unsigned defaultJobs)
{
    Parsed p;
    Options& o = p.options;
    // Set before the second pass so that a -j there overrides it.
    o.jobs = defaultJobs;
    // Silences getopt_long's own messages, so that usageError is the one voice for a bad option.
    opterr = 0;

    // Options before the subcommand: only help and version. '+' stops at
    // the subcommand's name.
    const option global[] = {kCommon[0], kCommon[1], {nullptr, 0, nullptr, 0}};
    // In glibc a zero makes getopt_long start afresh and read the leading '+' again, which setting
    // 1 need not do. The scan itself then begins at argv[1].
    optind = 0;
    // The pass ends with optind at the subcommand. Without the '+' glibc would look for options
    // beyond it, and talvorin-cli encrypt -f x would fail here on -f.
    for (int c; (c = getopt_long(argc, argv, "+:hV", global, nullptr)) != -1;) {
        if (c == 'h')
            return {printHelp(kMainHelp), {}};
        if (c == 'V')
            return {printVersion(), {}};
        return {usageError("unrecognized option '" + offending(argc, argv, optind) + "'", o.command, false), {}};
    }
    if (optind >= argc)
        return {usageError("missing command (encrypt, decrypt, info, text, wipe, keygen or convert)", o.command,
                           false),
                {}};

    // A view into argv, which outlives this function; the second pass may reorder the pointers in
    // argv but leaves the characters alone.
    const std::string_view name = argv[optind];
    int first = optind;  // the word that becomes argv[0] of the command's parse
    if (name == "encrypt" || name == "decrypt") {
        o.command = name == "encrypt" ? Command::Encrypt : Command::Decrypt;
        // Later checks on --mode, recipients and identities look at this flag, not at the command.
        // It is true by default and stays so for convert, which is why convert may take
        // recipients.
        o.encrypt = name == "encrypt";
    } else if (name == "info") {
        o.command = Command::Info;
    } else if (name == "wipe") {
        o.command = Command::Wipe;
    } else if (name == "text") {
        // The direction is the first word that is no option, wherever it stands.
        o.command = Command::Text;
    } else if (name == "keygen") {
        o.command = Command::Keygen;
    } else if (name == "convert") {
        o.command = Command::Convert;
        // Convert has no --mode, so the mode is fixed here; without it the check further down
        // would refuse convert --recipient and convert --armor for want of --mode age.
        o.mode = cipher::Mode::Age;
    } else {
        return {usageError("unknown command '" + std::string(name) + "'", o.command, false), {}};
    }

    // Has to live until the loop ends, since getopt_long reads the long options straight from its
    // vector.
    const OptionTable table = optionTableFor(o.command);
    // Shifts the view so that the subcommand's name takes the place of the program name, which
    // getopt_long skips. For talvorin-cli wipe -y f, first is 1, subArgc is 3 and scanning begins
    // at -y.
    const int subArgc = argc - first;
    char** subArgv = argv + first;
    // The scanner keeps its position in globals, and it is about to read a different array, so it
    // has to be reset again.
    optind = 0;
    // For errors inside a subcommand: the hint names that command's help, and the half-filled
    // options are dropped in favour of fresh ones.
    auto fail = [&](const std::string& text) { return Parsed{usageError(text, o.command, true), {}}; };
    const char* modeGiven = nullptr;
    // Counts occurrences, not kinds, so --password-file given twice is refused as well, rather
    // than the last one silently winning.
    int passwordSources = 0;
    // The short options do not start with '+', so glibc by default moves the operands behind the
    // options, and -f is found in both encrypt -f x and encrypt x -f. This reorders the pointers
    // in the caller's argv.
    for (int c; (c = getopt_long(subArgc, subArgv, table.shortOptions, table.longOptions.data(), nullptr)) != -1;) {
        switch (c) {
        case 'h':
            return {printHelp(helpText(o.command)), {}};
        case 'V':
            return {printVersion(), {}};
        case 'm':
            // Judged once the direction is known: text's may follow.
            modeGiven = optarg;
            break;
        case 'b':
            o.backup = true;
            break;
        case kBackupName:
            o.backup = true;
            // The value is optional, so getopt_long takes it only when it is joined by '='. In
            // --backup old the word old is a FILE and optarg is null, which leaves the default
            // backup name in use; --backup=old sets the name.
            if (optarg) {
                if (*optarg == 0)
                    return fail("--backup= needs a name");
                o.backupName = optarg;
            }
            break;
        case 'f':
            o.force = true;
            break;
        case 'y':
            // Only keygen and wipe have a -y in their tables, so the other branch means wipe.
            if (o.command == Command::Keygen)
                o.showRecipient = true;
            else
                o.yes = true;
            break;
        case 'j': {
            // Zero is refused here, so that at least one job is left to do the work, and the upper
            // bound lets the result fit in unsigned.
            const auto n = number(optarg, 1, 1024);
            if (!n)
                return fail("--jobs needs a number from 1 to 1024, not '" + std::string(optarg) + "'");
            o.jobs = static_cast<unsigned>(*n);
            break;
        }
        case 'q':
            o.quiet = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case 'r':
            o.recursive = true;
            break;
        case 'o':
            // Only the empty value is refused; "-" is stored as it is and stands for standard
            // output.
            if (*optarg == 0)
                return fail("--output needs a FILE");
            o.output = optarg;
            break;
        case kPasswordStdin:
            ++passwordSources;
            // A second source would overwrite the first here; the count is what gets such a
            // command line refused after the loop.
            o.password = {PasswordChoice::Source::Stdin, {}, -1};
            break;
        case kPasswordFile:
            if (*optarg == 0)
                return fail("--password-file needs a FILE");
            ++passwordSources;
            o.password = {PasswordChoice::Source::File, optarg, -1};
            break;
        case kPasswordFd: {
            // The upper bound, 1048576, keeps the cast to int below from losing anything.
            // Descriptor 0 is allowed and is treated as standard input in the checks at the end.
            const auto n = number(optarg, 0, 1 << 20);
            if (!n)
                return fail("--password-fd needs a descriptor number, not '" + std::string(optarg) + "'");
            ++passwordSources;
            o.password = {PasswordChoice::Source::Fd, {}, static_cast<int>(*n)};
            break;
        }
        case kProgress:
            o.progress = ProgressChoice::Forced;
            break;
        case kRecipient:
            // The key is stored as written, without a look at its form, and a repeated option adds
            // to the list instead of replacing the last.
            o.recipients.emplace_back(optarg);
            break;
        case kRecipientsFile:
            if (*optarg == 0)
                return fail("--recipients-file needs a FILE");
            o.recipientFiles.emplace_back(optarg);
            break;
        case kIdentity:
        case kIdentityShort:
            if (*optarg == 0)
                return fail("--identity needs a FILE");
            o.identities.emplace_back(optarg);
            break;
        case kArmor:
        case kArmorShort:
            o.armor = true;
            break;
        case ':':
            return fail("option '" + offending(subArgc, subArgv, optind) + "' requires an argument");
        default:
            // For an unknown short option optopt holds its letter, and for an unknown long one it
            // is 0, so the whole word is shown instead. The limit of 256 keeps a long-only value
            // from being cast to a character.
            if (optopt != 0 && optopt < 256)
                return fail(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
            return fail("unrecognized option '" + offending(subArgc, subArgv, optind) + "'");
        }
    }
    // With the operands moved to the end, this is the first of them, or subArgc when there are
    // none.
    int operand = optind;
    if (o.command == Command::Text) {
        // In text -q encrypt the direction is found here as the first operand. It is taken off the
        // list, so that what is left counts as files, which text refuses below.
        if (operand >= subArgc)
            return fail("text needs encrypt or decrypt");
        const std::string_view direction = subArgv[operand];
        if (direction != "encrypt" && direction != "decrypt")
            return fail("text needs encrypt or decrypt, not '" + std::string(direction) + "'");
        o.encrypt = direction == "encrypt";
        ++operand;
    }
    for (int i = operand; i < subArgc; ++i) {
        // Refused before any file is touched, so that a single empty word stops the whole run and
        // not just its own entry.
        if (*subArgv[i] == 0)
            return fail("an empty FILE name");
        o.files.emplace_back(subArgv[i]);
    }
    // One source answers every question; two would leave one unread.
    if (passwordSources > 1)
        return fail("give one of --password-stdin, --password-file and --password-fd, not several");
    // Waits until now because in text --mode age encrypt the direction stands after the option. If
    // --mode was repeated, the last value is the one judged.
    if (modeGiven) {
        const std::string_view mode = modeGiven;
        // The direction is tested before the value, so a decryption refuses even a mode that
        // exists.
        if (!o.encrypt)
            return fail("--mode is for encrypt only; decryption takes the mode from the file");
        if (mode == "age")
            o.mode = cipher::Mode::Age;
        else if (mode == "text")
            o.mode = cipher::Mode::Text;
        else if (mode == "full" && o.command != Command::Text)
            o.mode = cipher::Mode::Full;
        else if (o.command == Command::Text)
            return fail("--mode for text takes text (as without it) or age, not '" + std::string(mode) + "'");
        else
            return fail("--mode needs text, full or age, not '" + std::string(mode) + "'");
    }
    // Catches decrypt and text decrypt; the commands other than these keep encrypt at true.
    if (!o.recipients.empty() && !o.encrypt)
        return fail("--recipient is for encryption; decryption takes --identity");
    if (!o.recipientFiles.empty() && !o.encrypt)
        return fail("--recipients-file is for encryption; decryption takes --identity");
    if (!o.identities.empty() && o.encrypt)
        return fail("--identity is for decryption; encryption takes --recipient");

    const bool recipientGiven = !o.recipients.empty() || !o.recipientFiles.empty();
    // Without this an encryption in the default full mode would accept the options and have no use
    // for them. When several were given the message names one, --armor first, then --recipient,
    // then --recipients-file.
    if ((recipientGiven || o.armor) && o.mode != cipher::Mode::Age)
        return fail(std::string(o.armor                 ? "--armor"
                                : o.recipients.empty() ? "--recipients-file"
                                                       : "--recipient") +
                    " needs --mode age");
    // A file is encrypted to recipients or to a passphrase: a passphrase
    // stanza must stand alone in its header, and dropping one the user gave
    // would make a file only the keys open. (convert's password options are
    // for the legacy password.)
    if (o.encrypt && o.command != Command::Convert && recipientGiven &&
        o.password.source != PasswordChoice::Source::Terminal)
        return fail("a recipient and a passphrase exclude each other: give --recipient/--recipients-file or a "
                    "--password option, not both");
    // Returns before the rules for files below, which would otherwise demand a FILE. The command's
    // one input is standard input, so the recipients cannot come from there too.
    if (o.command == Command::Text) {
        if (!o.files.empty())
            return fail("text reads standard input and takes no '" + o.files.front() + "'");
        for (const std::string& f : o.recipientFiles)
            if (f == "-")
                return fail("text reads the text from standard input: give -R a FILE");
        return p;
    }
    if (o.command == Command::Keygen) {
        // With -y there must be exactly one FILE, without it none. The first comparison alone
        // would let keygen a b through, since false equals false there; the test for more than one
        // catches that case.
        if (o.showRecipient != (o.files.size() == 1) || o.files.size() > 1)
            return fail(o.showRecipient ? "keygen -y takes exactly one FILE" : "keygen takes no FILE; use -o FILE");
        if (o.showRecipient && o.output)
            return fail("keygen -y prints the recipient; it takes no -o");
        return p;
    }
    // The age client's streams: with no FILE, standard input (when it is not
    // a terminal), and standard input to standard output.
    const bool streams = (o.command == Command::Encrypt && o.mode == cipher::Mode::Age) ||
                         o.command == Command::Decrypt;
    // Runs before the test for an empty list, so that talvorin-cli decrypt < a.age becomes a run
    // on "-". At a terminal the list stays empty and the user gets the usage error rather than a
    // program waiting for typed data. Encryption in text or full mode is never filled in like
    // this.
    if (o.files.empty() && streams && ::isatty(STDIN_FILENO) == 0)
        o.files.emplace_back("-");
    if (o.files.empty())
        return fail("no FILE given");
    // Depends on the step above, which may just have added the "-". It also has to precede the
    // checks on output: encrypt --mode age - gets its output here and passes, whereas encrypt - in
    // full mode keeps none and is refused below as a change in place.
    if (streams && !o.output && o.files.size() == 1 && o.files.front() == "-")
        o.output = "-";
    if (o.backupName && o.files.size() != 1)
        return fail("--backup=NAME takes exactly one FILE");
    // Only encrypt and decrypt can get here with an output: keygen has already returned, and the
    // tables of the remaining commands have no -o. One output can hold one result, hence the
    // single FILE.
    if (o.output) {
        if (o.files.size() != 1)
            return fail("--output takes exactly one FILE");
        if (o.backup)
            return fail("--output leaves the input as it is; it needs no --backup");
        if (o.recursive)
            return fail("--output takes one FILE, not a directory's");
    }
    bool stdinFile = false;
    // Looks through the whole list, as "-" may stand among ordinary names, for example in decrypt
    // a - b.
    for (const std::string& f : o.files)
        stdinFile = stdinFile || f == "-";
    if (stdinFile && o.command == Command::Wipe)
        return fail("standard input cannot be wiped");
    // With several files no output was filled in above, so decrypt a - is refused here.
    if (stdinFile && (o.command == Command::Encrypt || o.command == Command::Decrypt) && !o.output)
        return fail("standard input cannot change in place: give -o FILE or -o -");
    // --password-fd=0 names the same stream as --password-stdin, so both spellings are checked.
    if (stdinFile && (o.password.source == PasswordChoice::Source::Stdin ||
                      (o.password.source == PasswordChoice::Source::Fd && o.password.fd == STDIN_FILENO)))
        return fail("standard input cannot hold both the password and the data: use --password-file or "
                    "--password-fd");
    // stdinFile includes a "-" that was filled in above: encrypt --mode age -R - < keys has no
    // FILE, so standard input becomes the data and the clash is reported. The test for a password
    // on standard input matters to convert, as an encryption with both recipients and a password
    // option was refused earlier.
    for (const std::string& f : o.recipientFiles)
        if (f == "-" && (stdinFile || o.password.source == PasswordChoice::Source::Stdin))
            return fail("standard input cannot hold both the recipients and the data: give -R a FILE");
    // exit is still empty, which tells main to go on and run the command.
    return p;
}

}  // namespace talvorin::cli
