// The CLI's age mode against the real age client, both ways: recipients,
// passphrases (the client reads those only from a terminal) and armor, at
// sizes around the 64 KiB chunk; and what a user sees when a file fails.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"
#include "support/terminal.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

// Runs the command-line program and the installed age tools as child processes, then compares the
// files, output and exit codes they leave. One program usually makes what the other opens, so a
// mistake made alike in our encrypting and decrypting cannot cancel itself out. runWith feeds
// input through a pipe, and onTerminal answers prompts where a program has to ask. The CLI works
// in place: encrypting f to age leaves f.age and no f, and decrypting a file without that suffix
// rewrites it under its own name. Steps within a test therefore depend on the files the earlier
// steps left.
const std::string kCli = TALVORIN_CLI_PATH;
const std::string kAge = "/usr/bin/age";
const std::string kKeygen = "/usr/bin/age-keygen";
// The three escaped bytes are one UTF-8 character, so the passphrase tests also cover non-ASCII
// input through pipes and terminals. The space after \x83 has to stay: a hex escape takes in all
// hex digits that follow, and the b of "battery" is one.
const std::string kPassphrase = "correct horse \xe2\x98\x83 battery";

struct Ran {
    // Stays -1 when the program could not be started, which matches none of the codes 0, 1 and 2
    // that the tests expect.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with `input` on standard input and its output in pipes.
Ran runWith(const std::string& program, const std::vector<std::string>& args, const std::string& input = {})
{
    Process p = Process::start(Command(program, args)
                                   .in(Stream::text(input))
                                   .out(Stream::pipe())
                                   .err(Stream::pipe())
                                   .deadline(std::chrono::seconds(60)));
    Ran r;
    if (!p)
        return r;
    // Both pipes are read before the wait, because a child that fills a pipe blocks on its write
    // and would not exit. The exit code is taken only after the wait.
    p.read(p.pipe(1), r.out);
    p.read(p.pipe(2), r.err);
    p.wait();
    r.exitCode = p.exitCode();
    return r;
}

// An empty file, a single byte, one byte either side of a full 65536-byte chunk and the full chunk
// itself, then 327757 bytes: five full chunks and a last one of 77.
const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 5 * 65536 + 77};

// googletest builds a new fixture for each test, so no test sees the keys or files of another.
class CliAge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With an empty path, dir / "f" would be just "f", and the tests would write into the
        // working directory. A fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(dir.empty());
        if (!fs::exists(kAge) || !fs::exists(kKeygen))
            GTEST_SKIP() << "age is not installed (scripts/setup installs it)";
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    ScratchDir scratch{"talvorin-cliage"};
    // A reference into scratch, bound when the fixture is built. Members are initialized in order
    // of declaration, so scratch has to stay above it.
    const fs::path& dir = scratch.path();
};

TEST_F(CliAge, RecipientsBothWays)
{
    // Our identity file: private, and its recipient is what age-keygen reads from it.
    const Ran made = runWith(kCli, {"keygen", "-o", path("ours.key")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    struct stat st{};
    ASSERT_EQ(::stat(path("ours.key").c_str(), &st), 0);
    // The mask keeps only the permission bits, since st_mode also holds the file type. 0600 means
    // that only the owner can read or write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string ours = made.out.substr(0, made.out.find('\n'));
    // The recipient printed at creation is compared with the one that each tool derives from the
    // stored secret, so a wrongly encoded key file shows up here.
    EXPECT_EQ(runWith(kKeygen, {"-y", path("ours.key")}).out, ours + "\n");
    EXPECT_EQ(runWith(kCli, {"keygen", "-y", path("ours.key")}).out, ours + "\n");
    EXPECT_NE(runWith(kCli, {"keygen", "-o", path("ours.key")}).exitCode, 0) << "never over an existing key";

    ASSERT_EQ(runWith(kKeygen, {"-o", path("theirs.key")}).exitCode, 0);
    const std::string theirs = runWith(kCli, {"keygen", "-y", path("theirs.key")}).out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The string keeps its trailing newline, which is cut off where it is passed as an argument.
    ASSERT_EQ(theirs.rfind("age1", 0), 0u) << theirs;

    for (std::size_t size : kSizes) {
        for (bool armor : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (armor ? " armored" : ""));
            const Bytes plain = randomBytes(size, static_cast<unsigned>(size + armor));
            // Ours to theirs, in place.
            writeBytes(dir / "f", plain);
            std::vector<std::string> enc = {"encrypt", "--mode", "age", "--recipient", ours, path("f")};
            if (armor)
                enc.push_back("--armor");
            const Ran e = runWith(kCli, enc);
            ASSERT_EQ(e.exitCode, 0) << e.err;
            // Encrypting in place replaces the plain file: f is gone and f.age stands in its
            // stead.
            EXPECT_FALSE(fs::exists(dir / "f"));
            const Ran d = runWith(kAge, {"-d", "-i", path("ours.key"), "-o", path("out"), path("f.age")});
            ASSERT_EQ(d.exitCode, 0) << d.err;
            EXPECT_EQ(readBytes(dir / "out"), plain);
            // Both names are used again in the next pass, and a file left over from this one could
            // be taken for its result.
            fs::remove(dir / "out");
            fs::remove(dir / "f.age");

            // Theirs to ours.
            writeBytes(dir / "plain", plain);
            std::vector<std::string> theirEnc = {"-r", theirs.substr(0, theirs.size() - 1), "-o", path("g"),
                                                 path("plain")};
            // The client stops reading flags at the first file name, so -a has to go in front. Our
            // CLI takes --armor after the path, as above.
            if (armor)
                theirEnc.insert(theirEnc.begin(), "-a");
            ASSERT_EQ(runWith(kAge, theirEnc).exitCode, 0);
            // g has no .age suffix, so the plain text replaces the encrypted content under the
            // same name. The next pass has the client write over it.
            const Ran ours2 = runWith(kCli, {"decrypt", "--identity", path("theirs.key"), path("g")});
            ASSERT_EQ(ours2.exitCode, 0) << ours2.err;
            EXPECT_EQ(readBytes(dir / "g"), plain);
        }
    }
}

TEST_F(CliAge, PassphrasesBothWays)
{
    // Empty, exactly one chunk, and 131073 bytes, which is two chunks and one byte. Each pass
    // derives a key with scrypt four times, once for each encryption and decryption, so sizes
    // added here cost noticeable time.
    for (std::size_t size : {std::size_t{0}, std::size_t{65536}, 2 * std::size_t{65536} + 1}) {
        SCOPED_TRACE(size);
        const Bytes plain = randomBytes(size, static_cast<unsigned>(size));
        writeBytes(dir / "f", plain);
        const Ran e = runWith(kCli, {"encrypt", "--mode", "age", "--password-stdin", path("f")}, kPassphrase + "\n");
        ASSERT_EQ(e.exitCode, 0) << e.err;
        // A new passphrase file is made with scrypt's work factor 2^18.
        EXPECT_NE(readString(dir / "f.age").find("\n-> scrypt "), std::string::npos);
        // In the age format the stanza line is "-> scrypt", the salt and the base-2 logarithm of
        // the work factor. The leading space and the newline tie 18 to that last field.
        EXPECT_NE(readString(dir / "f.age").find(" 18\n"), std::string::npos);
        const TerminalRun d = onTerminal({kAge, "-d", "-o", path("out"), path("f.age")}, {kPassphrase});
        ASSERT_EQ(d.exitCode, 0) << d.output;
        EXPECT_EQ(readBytes(dir / "out"), plain);
        fs::remove(dir / "out");
        fs::remove(dir / "f.age");

        writeBytes(dir / "plain", plain);
        const TerminalRun t =
            onTerminal({kAge, "-p", "-a", "-o", path("g"), path("plain")}, {kPassphrase, kPassphrase});
        // The client asks for a new passphrase and then for its confirmation, hence two answers.
        // This direction is armored while the one above is binary, so both forms of a passphrase
        // file are covered.
        ASSERT_EQ(t.exitCode, 0) << t.output;
        const Ran o = runWith(kCli, {"decrypt", "--password-stdin", path("g")}, kPassphrase + "\n");
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(readBytes(dir / "g"), plain);
    }

    // On our terminal the new passphrase is asked twice.
    writeBytes(dir / "h", std::string_view("typed"));
    const TerminalRun typed = onTerminal({kCli, "encrypt", "--mode", "age", path("h")}, {kPassphrase, kPassphrase});
    ASSERT_EQ(typed.exitCode, 0) << typed.output;
    EXPECT_NE(typed.output.find("Passphrase again: "), std::string::npos) << typed.output;
    const TerminalRun d = onTerminal({kAge, "-d", "-o", path("out"), path("h.age")}, {kPassphrase});
    ASSERT_EQ(d.exitCode, 0) << d.output;
    EXPECT_EQ(readString(dir / "out"), "typed");
}

// A failing file: exit 1, one line that says why, the file as it was and
// nothing beside it.
TEST_F(CliAge, FailuresLeaveTheFileAsItWas)
{
    ASSERT_EQ(runWith(kCli, {"keygen", "-o", path("k1")}).exitCode, 0);
    ASSERT_EQ(runWith(kCli, {"keygen", "-o", path("k2")}).exitCode, 0);
    const std::string r1 = runWith(kCli, {"keygen", "-y", path("k1")}).out;
    // The file under test gets a directory of its own. Keys and other outputs stay in the parent,
    // so a listing of d shows whatever a failed run leaves beside f.
    fs::create_directory(dir / "d");
    const fs::path f = dir / "d" / "f";
    writeBytes(f, randomBytes(3 * 65536, 5));
    ASSERT_EQ(runWith(kCli, {"encrypt", "-m", "age", "--recipient", r1.substr(0, r1.size() - 1), f.string()}).exitCode,
              0);
    const Bytes sealed = readBytes(dir / "d" / "f.age");
    // Encrypting has already removed f, so d is empty again and each case below supplies its own
    // content.
    fs::remove(dir / "d" / "f.age");
    Bytes damaged = sealed;
    // The 196608 plain bytes make three full chunks, each 65552 bytes when sealed with its 16-byte
    // tag. Counted from the end, 70000 bytes passes the last chunk and lands 4448 bytes inside the
    // second. The header and first chunk are still intact, so the failure comes after some data
    // has been decrypted.
    damaged[damaged.size() - 70000] ^= 0x20;

    writeBytes(dir / "p", std::string_view("secret"));
    ASSERT_EQ(runWith(kCli, {"encrypt", "-m", "age", "--password-stdin", path("p")}, "right\n").exitCode, 0);
    const Bytes passFile = readBytes(dir / "p.age");

    // One failing decryption: the bytes put into f, the command and its standard input, and a
    // phrase that the error line must contain. The path of f has to be the last argument, because
    // the second loop inserts its option just before it.
    struct Case {
        const char* what;
        Bytes content;
        std::vector<std::string> args;
        std::string input;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"no matching key", sealed, {"decrypt", "--identity", path("k2"), f.string()}, "", "NO AGE IDENTITY"},
        {"no identity at all", sealed, {"decrypt", "--password-stdin", f.string()}, "x\n", "NO AGE IDENTITY"},
        {"changed chunk", damaged, {"decrypt", "--identity", path("k1"), f.string()}, "", "CHANGED OR DAMAGED"},
        {"wrong passphrase", passFile, {"decrypt", "--password-stdin", f.string()}, "wrong\n", "WRONG PASSPHRASE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(f, c.content);
        const Ran r = runWith(kCli, c.args, c.input);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one newline means a single line of explanation, with no second message or usage
        // text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(readBytes(f), c.content);
        // Finds temporary or partly written files as well, whatever their names.
        EXPECT_EQ(entriesOf(dir / "d"), std::vector<std::string>{"f"});
    }

    // The same through -o: the input stays, and no output is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("-o, ") + c.what);
        writeBytes(f, c.content);
        std::vector<std::string> args = c.args;
        // Inserting before the last element turns decrypt, --identity, k2, f into decrypt,
        // --identity, k2, -o, out, f.
        args.insert(args.end() - 1, {"-o", path("out")});
        const Ran r = runWith(kCli, args, c.input);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(readBytes(f), c.content);
        // out lies in the parent directory, so the listing of d would not show it.
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_EQ(entriesOf(dir / "d"), std::vector<std::string>{"f"});
    }
}

// SSH keys through the command line, a protected one asked for on the
// terminal; a secret key given as a recipient is refused, and not shown.
TEST_F(CliAge, SshKeysAndTheirPassphrases)
{
    const std::string sshKeygen = "/usr/bin/ssh-keygen";
    if (!fs::exists(sshKeygen))
        GTEST_SKIP() << "ssh-keygen is not installed (scripts/setup installs it)";
    const std::string keyPass = "ssh key pass";
    ASSERT_EQ(runWith(sshKeygen, {"-q", "-t", "ed25519", "-N", keyPass, "-C", "me", "-f", path("ed")}).exitCode, 0);
    // The RSA key has an empty passphrase, so the client can use it below without a terminal. Only
    // the ed25519 key leads to a prompt.
    ASSERT_EQ(runWith(sshKeygen, {"-q", "-t", "rsa", "-N", "", "-C", "me", "-f", path("rsa")}).exitCode, 0);
    // Gives the public key as one argument, without the newline that ends the .pub file.
    const auto line = [&](const std::string& name) {
        const std::string s = readString(dir / (name + ".pub"));
        return s.substr(0, s.find('\n'));
    };
    const Bytes plain = randomBytes(70000, 3);
    writeBytes(dir / "f", plain);
    // Both recipients go into one file, so either key alone must open it: the client uses the RSA
    // key, our CLI the ed25519 key. The 70000 bytes run 4464 past the first chunk.
    ASSERT_EQ(runWith(kCli, {"encrypt", "-m", "age", "--recipient", line("ed"), "--recipient", line("rsa"), path("f")})
                  .exitCode,
              0);
    ASSERT_EQ(runWith(kAge, {"-d", "-i", path("rsa"), "-o", path("back"), path("f.age")}).exitCode, 0);
    EXPECT_EQ(readBytes(dir / "back"), plain);

    const TerminalRun asked = onTerminal({kCli, "decrypt", "--identity", path("ed"), path("f.age")}, {keyPass});
    EXPECT_EQ(asked.exitCode, 0) << asked.output;
    // The prompt has to name the key file, so that the user knows which passphrase is wanted.
    EXPECT_NE(asked.output.find("passphrase for identity file " + path("ed")), std::string::npos) << asked.output;
    EXPECT_EQ(readBytes(dir / "f"), plain);

    const std::string secret = readString(dir / "rsa");
    const Ran refused = runWith(kCli, {"encrypt", "-m", "age", "--recipient", secret, path("f")});
    // A refused argument exits with 2, unlike the 1 for a file that could not be processed.
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("THIS IS A SECRET KEY"), std::string::npos) << refused.err;
    // The sample starts at offset 100, past the BEGIN line and within the encoded key, so finding
    // it in the message would mean that key material was printed.
    EXPECT_EQ(refused.err.find(secret.substr(100, 20)), std::string::npos) << refused.err;
    EXPECT_EQ(readBytes(dir / "f"), plain);
}

// A note about age files is no age file: it is known by a header that
// parses, not by its first line.
TEST_F(CliAge, ATextThatStartsWithTheVersionLineIsPlainText)
{
    ASSERT_EQ(runWith(kCli, {"keygen", "-o", path("k")}).exitCode, 0);
    const std::string r = runWith(kCli, {"keygen", "-y", path("k")}).out;
    const std::string note = "age-encryption.org/v1\nis the first line of every age file.\n";
    writeBytes(dir / "note.txt", std::string_view(note));
    EXPECT_EQ(runWith(kCli, {"info", path("note.txt")}).out, path("note.txt") + ": not encrypted\n");
    // An identity and a password are both supplied, so the refusal cannot come from a missing
    // secret.
    const Ran refused =
        runWith(kCli, {"decrypt", "--identity", path("k"), "--password-stdin", path("note.txt")}, "x\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("NOT ENCRYPTED"), std::string::npos) << refused.err;

    // Encrypting must accept the note as ordinary text and not take it for a file that is already
    // encrypted.
    ASSERT_EQ(runWith(kCli, {"encrypt", "-m", "age", "--recipient", r.substr(0, r.size() - 1), path("note.txt")})
                  .exitCode,
              0);
    EXPECT_EQ(runWith(kCli, {"info", path("note.txt.age")}).out, path("note.txt.age") + ": encrypted, age\n");
    ASSERT_EQ(runWith(kAge, {"-d", "-i", path("k"), "-o", path("back"), path("note.txt.age")}).exitCode, 0);
    EXPECT_EQ(readBytes(dir / "back"), bytesOf(note));
}

TEST_F(CliAge, ConvertKeepsTheLegacyFileAndTheClientOpensTheResult)
{
    writeBytes(dir / "old.txt", std::string_view("legacy letter\n"));
    // Without --mode age the legacy format is written, and the encrypted file keeps the name
    // old.txt.
    ASSERT_EQ(runWith(kCli, {"encrypt", "--password-stdin", path("old.txt")}, "Key\n").exitCode, 0);
    const Bytes legacy = readBytes(dir / "old.txt");
    // Standard input carries one secret per line: first the password that opens the old file, then
    // the passphrase for the new one.
    const Ran c = runWith(kCli, {"convert", "--password-stdin", path("old.txt")}, "Key\n" + kPassphrase + "\n");
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_NE(c.err.find("kept as " + path("old.tlv")), std::string::npos) << c.err;
    // The backup swaps the extension, old.txt to old.tlv, and holds the legacy bytes unchanged.
    // The age file adds to the full name instead, giving old.txt.age.
    EXPECT_EQ(readBytes(dir / "old.tlv"), legacy);
    EXPECT_FALSE(fs::exists(dir / "old.txt"));
    const TerminalRun d = onTerminal({kAge, "-d", "-o", path("out"), path("old.txt.age")}, {kPassphrase});
    ASSERT_EQ(d.exitCode, 0) << d.output;
    EXPECT_EQ(readString(dir / "out"), "legacy letter\n");

    // An existing backup is replaced only when the user says so; without a
    // terminal to ask on, the file is left.
    writeBytes(dir / "two.txt", legacy);
    // Takes the name that the backup of two.txt would need. Standard input holds only the two
    // secrets, so nothing there answers the question about replacing it.
    writeBytes(dir / "two.tlv", std::string_view("someone's file"));
    const Ran refused = runWith(kCli, {"convert", "--password-stdin", path("two.txt")}, "Key\npass\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(readString(dir / "two.tlv"), "someone's file");
    EXPECT_EQ(readBytes(dir / "two.txt"), legacy);
}

// A legacy file and an age file decrypted together: each gets its own
// secret, asked in its own words, the legacy password first; neither is
// ever taken for the other.
TEST_F(CliAge, EachFormatGetsItsOwnSecret)
{
    // Run before each half, because decrypting turns both files back into plain text. The lambda
    // has to return void, since ASSERT_EQ leaves it with a bare return.
    auto make = [&] {
        writeBytes(dir / "old.txt", std::string_view("legacy letter\n"));
        ASSERT_EQ(runWith(kCli, {"encrypt", "--password-stdin", path("old.txt")}, "Key\n").exitCode, 0);
        writeBytes(dir / "new.txt", std::string_view("age letter\n"));
        ASSERT_EQ(
            runWith(kCli, {"encrypt", "--mode", "age", "--password-stdin", path("new.txt")}, kPassphrase + "\n").exitCode,
            0);
    };
    make();
    // The two lines must be in the order in which the secrets are wanted, the legacy password
    // before the age passphrase.
    const Ran piped = runWith(kCli, {"decrypt", "--password-stdin", path("old.txt"), path("new.txt.age")},
                              "Key\n" + kPassphrase + "\n");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(readString(dir / "old.txt"), "legacy letter\n");
    EXPECT_EQ(readString(dir / "new.txt"), "age letter\n");

    make();
    const TerminalRun asked =
        onTerminal({kCli, "decrypt", path("old.txt"), path("new.txt.age")}, {"Key", kPassphrase});
    EXPECT_EQ(asked.exitCode, 0) << asked.output;
    const std::size_t password = asked.output.find("Password: "), passphrase = asked.output.find("Passphrase: ");
    // Both prompts must be found before their positions are compared. npos is the largest size_t,
    // so a missing passphrase prompt would otherwise count as coming later.
    ASSERT_NE(password, std::string::npos) << asked.output;
    ASSERT_NE(passphrase, std::string::npos) << asked.output;
    EXPECT_LT(password, passphrase) << asked.output;
    EXPECT_EQ(readString(dir / "old.txt"), "legacy letter\n");
    EXPECT_EQ(readString(dir / "new.txt"), "age letter\n");
}

TEST_F(CliAge, ArmoredTextBothWays)
{
    ASSERT_EQ(runWith(kKeygen, {"-o", path("k")}).exitCode, 0);
    const std::string r = runWith(kCli, {"keygen", "-y", path("k")}).out;
    // Longer than the legacy text commands' 32,000 characters.
    const std::string text(40000, 'x');
    const Ran e = runWith(kCli, {"text", "encrypt", "--mode", "age", "--recipient", r.substr(0, r.size() - 1)}, text);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    // Armor is not asked for: text mode produces it by itself, and the header must be the very
    // first output.
    EXPECT_EQ(e.out.rfind("-----BEGIN AGE ENCRYPTED FILE-----\n", 0), 0u);
    // Given no file name, the client reads standard input and writes to standard output, and it
    // recognizes the armor without a flag.
    EXPECT_EQ(runWith(kAge, {"-d", "-i", path("k")}, e.out).out, text);

    const Ran theirs = runWith(kAge, {"-a", "-r", r.substr(0, r.size() - 1)}, "from them\n");
    ASSERT_EQ(theirs.exitCode, 0);
    const Ran d = runWith(kCli, {"text", "decrypt", "--identity", path("k")}, theirs.out);
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(d.out, "from them\n");
}

}  // namespace
}  // namespace talvorin::testing
