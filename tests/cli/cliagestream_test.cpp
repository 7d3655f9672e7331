// The age mode as age's own users drive it, side by side with the real age
// client: pipes and -o both ways at the chunk's and the job's piece edges,
// cut and damaged streams, several identities, recipients files, the
// usage errors age users run into, and the NAME.age names of files in place.
// Every run goes through /bin/sh in a session of its own (no terminal), so
// the pipes are real ones.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/clirun.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
namespace tt = talvorin::testing;
using tt::Bytes;
using tt::Ran;

namespace {

const char* const kAge = "/usr/bin/age";
const char* const kKeygen = "/usr/bin/age-keygen";

class CliAgeStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        if (!fs::exists(kAge) || !fs::exists(kKeygen))
            GTEST_SKIP() << "age is not installed (scripts/setup installs it)";
        ASSERT_EQ(sh("age-keygen -o k1 2>/dev/null && age-keygen -o k2 2>/dev/null").exitCode, 0);
        r1 = firstLine(sh("age-keygen -y k1").out);
        r2 = firstLine(sh("age-keygen -y k2").out);
        ASSERT_EQ(r1.rfind("age1", 0), 0u);
    }

    static std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

    // A shell line in the scratch directory; "$cli" is the tool.
    Ran sh(const std::string& line, std::string_view input = "") const
    {
        return tt::runCaptured(
            tt::Command("/bin/bash", {"-c", "cli=\"$0\"; " + line, TALVORIN_CLI_PATH}).workdir(dir_.path()),
            dir_.path(), input);
    }
    fs::path at(const std::string& name) const { return dir_ / name; }
    Bytes read(const std::string& name) const { return tt::readBytes(at(name)); }
    void write(const std::string& name, const Bytes& b) const { tt::writeBytes(at(name), b); }
    bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(at(name))); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v = tt::entriesOf(dir_.path());
        v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& n) { return n == "k1" || n == "k2"; }),
                v.end());
        return v;
    }

    tt::ScratchDir dir_{"tlv-cliagestream"};
    std::string r1, r2;
};

std::size_t lines(const std::string& s)
{
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// 0 bytes, the 64 KiB chunk's edges, and the edges of the 1,024,000-byte
// pieces the tool reads a pipe in.
const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 2 * 65536, 1024000 - 1, 1024000, 1024000 + 1,
                              3 * 1024000 + 65536};

TEST_F(CliAgeStream, PipesAndOutputFilesBothWaysWithTheAgeClient)
{
    for (const std::size_t size : kSizes) {
        for (const bool armor : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (armor ? " armored" : ""));
            const Bytes plain = tt::randomBytes(size, static_cast<unsigned>(size * 2 + armor));
            write("plain", plain);
            const std::string a = armor ? " -a" : "";

            // Ours into a pipe, theirs out of it.
            Ran r = sh("cat plain | \"$cli\" encrypt --mode age --recipient " + r1 + a + " - | cat > ours.age");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            r = sh("age -d -i k1 ours.age > out");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(read("out"), plain);

            // Theirs into a pipe, ours out of it: standard output, and -o FILE.
            ASSERT_EQ(sh("age -r " + r1 + a + " -o theirs.age plain").exitCode, 0);
            r = sh("cat theirs.age | \"$cli\" decrypt -i k1 | cat > out");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(read("out"), plain);
            fs::remove(at("out"));
            r = sh("cat theirs.age | \"$cli\" decrypt -i k1 -o out -");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(read("out"), plain);

            // -o FILE from a file leaves the input as it is, both ways.
            fs::remove(at("out"));
            r = sh("\"$cli\" encrypt --mode age --recipient " + r1 + a + " -o made.age plain");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(read("plain"), plain);
            r = sh("\"$cli\" decrypt -i k1 -o out made.age");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(read("out"), plain);
            EXPECT_TRUE(exists("made.age"));
            for (const char* f : {"out", "ours.age", "theirs.age", "made.age"})
                fs::remove(at(f));
        }
    }
    // An existing -o FILE is replaced only with -f.
    write("plain", tt::bytesOf("new"));
    write("out", tt::bytesOf("someone's"));
    EXPECT_EQ(sh("\"$cli\" encrypt --mode age --recipient " + r1 + " -o out plain").exitCode, 1);
    EXPECT_EQ(read("out"), tt::bytesOf("someone's"));
    EXPECT_EQ(sh("\"$cli\" encrypt -f --mode age --recipient " + r1 + " -o out plain").exitCode, 0);
    EXPECT_EQ(sh("age -d -i k1 out").out, "new");
}

TEST_F(CliAgeStream, APassphraseStreamAndArmoredTextGoBothWays)
{
    const Bytes plain = tt::randomBytes(200000, 3);
    write("plain", plain);
    tt::writeBytes(at("pw"), std::string_view("a passphrase\n"));
    Ran r = sh("cat plain | \"$cli\" encrypt --mode age --password-file pw | cat > p.age");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = sh("cat p.age | \"$cli\" decrypt --password-file pw | cmp - plain");
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    // Binary ciphertext goes to a pipe, never to a terminal without -f: the
    // armored text of `text encrypt` may, and streams at any length.
    const std::string text(3 << 20, 'q');
    r = sh("\"$cli\" text encrypt --mode age --recipient " + r1 + " | age -d -i k1", text);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, text);
    for (const char* armor : {"-a ", ""}) {
        SCOPED_TRACE(*armor ? "armored" : "binary");
        r = sh("age " + std::string(armor) + "-r " + r1 + " | \"$cli\" text decrypt -i k1", text);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, text);
    }
}

// A stream that was cut or changed: exit 1 and one line; to standard output
// only chunks that verified, so a prefix of the plain text; with -o FILE no
// file at all.
TEST_F(CliAgeStream, ACutOrDamagedStreamFailsWithOneLineAndLeavesNoFile)
{
    const Bytes plain = tt::randomBytes(4 * 65536 + 500, 9);
    write("plain", plain);
    ASSERT_EQ(sh("age -r " + r1 + " -o whole.age plain").exitCode, 0);
    const Bytes whole = read("whole.age");
    const std::size_t header = whole.size() - (4 * (65536 + 16) + 500 + 16);
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"cut in the header", Bytes(whole.begin(), whole.begin() + 40)});
    cases.push_back({"cut after the header", Bytes(whole.begin(), whole.begin() + static_cast<long>(header))});
    cases.push_back({"cut in a chunk", Bytes(whole.begin(), whole.begin() + static_cast<long>(header + 70000))});
    cases.push_back({"cut at a chunk's end",
                     Bytes(whole.begin(), whole.begin() + static_cast<long>(header + 2 * (65536 + 16)))});
    cases.push_back({"one byte short", Bytes(whole.begin(), whole.end() - 1)});
    Bytes changed = whole;
    changed[header + 3 * (65536 + 16) + 10] ^= 1;
    cases.push_back({"a changed byte", changed});
    Bytes longer = whole;
    longer.push_back('x');
    cases.push_back({"a byte added", longer});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("bad.age", c.file);
        Ran r = sh("cat bad.age | \"$cli\" decrypt -i k1 > out");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        const Bytes out = read("out");
        EXPECT_LT(out.size(), plain.size() + (c.file.size() > whole.size() ? 1 : 0));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << "only verified chunks go out";
        // The age client agrees that it is bad.
        EXPECT_NE(sh("age -d -i k1 bad.age > /dev/null").exitCode, 0);
        fs::remove(at("out"));
        r = sh("cat bad.age | \"$cli\" decrypt -i k1 -o out -");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_FALSE(exists("out"));
        r = sh("\"$cli\" decrypt -i k1 -o out bad.age");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(exists("out"));
        EXPECT_EQ(read("bad.age"), c.file);
    }
    std::vector<std::string> expected = {"bad.age", "plain", "whole.age"};
    EXPECT_EQ(names(), expected);
}

TEST_F(CliAgeStream, SeveralIdentitiesAndRecipientsFiles)
{
    write("plain", tt::bytesOf("for the team\n"));
    // A recipients file as age reads it: comments, blank lines, CRLF.
    tt::writeBytes(at("team.txt"), "# the team\n\n" + r1 + "\r\n# and\n" + r2 + "\n");
    Ran r = sh("\"$cli\" encrypt --mode age -R team.txt -o both.age plain");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* k : {"k1", "k2"}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(sh(std::string("age -d -i ") + k + " both.age").out, "for the team\n");
    }
    // Several -i: the one that matches is found, in any place.
    ASSERT_EQ(sh("age -r " + r2 + " -o two.age plain").exitCode, 0);
    r = sh("\"$cli\" decrypt -i k1 --identity k2 -o - two.age");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "for the team\n");
    r = sh("\"$cli\" decrypt -i k1 -o - two.age");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lines(r.err), 1u) << r.err;

    // -R from a pipe, from standard input when the data is not there, and
    // beside --recipient.
    r = sh("\"$cli\" encrypt --mode age -R <(cat team.txt) -o - plain | age -d -i k2");
    EXPECT_EQ(r.out, "for the team\n") << r.err;
    r = sh("\"$cli\" encrypt --mode age -R - -o - plain < team.txt | age -d -i k1");
    EXPECT_EQ(r.out, "for the team\n") << r.err;
    // A .pub file of OpenSSH is a recipients file of one line.
    if (fs::exists("/usr/bin/ssh-keygen")) {
        ASSERT_EQ(sh("ssh-keygen -q -t ed25519 -N '' -C me -f ssh").exitCode, 0);
        r = sh("cat plain | \"$cli\" encrypt --mode age -R ssh.pub -R team.txt | age -d -i ssh");
        EXPECT_EQ(r.out, "for the team\n") << r.err;
    }
    tt::writeBytes(at("one.txt"), r2 + "\n");
    r = sh("\"$cli\" encrypt --mode age --recipient " + r1 + " -R one.txt -o - plain | age -d -i k2");
    EXPECT_EQ(r.out, "for the team\n") << r.err;

    // Files that name no usable recipient are refused before anything is
    // written; a secret key is never echoed.
    const std::string secret = firstLine(sh("grep AGE-SECRET k1").out);
    struct Bad {
        const char* what;
        std::string content;
    } bad[] = {
        {"comments only", "# nobody\n\n"},
        {"a bad line", r1 + "\nage1notakey\n"},
        {"a secret key", secret + "\n"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        tt::writeBytes(at("bad.txt"), b.content);
        r = sh("\"$cli\" encrypt --mode age -R bad.txt plain");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.find(secret.substr(16)), std::string::npos) << r.err;
        EXPECT_EQ(read("plain"), tt::bytesOf("for the team\n"));
        EXPECT_FALSE(exists("plain.age"));
    }
    r = sh("\"$cli\" encrypt --mode age --recipient " + secret + " plain");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.find(secret.substr(16)), std::string::npos) << r.err;
}

// The mistakes an age user makes here: each a usage error, before anything
// is asked (no terminal: a question would fail differently) or touched.
TEST_F(CliAgeStream, AgeHabitsAreUsageErrorsBeforeAnythingIsTouched)
{
    const Bytes plain = tt::bytesOf("plain\n");
    tt::writeBytes(at("pw"), std::string_view("pass\n"));
    tt::writeBytes(at("team.txt"), r1 + "\n");
    struct Case {
        std::string line;
        const char* says;
    } cases[] = {
        // -r is --recursive here: the recipient becomes a file operand.
        {"\"$cli\" encrypt --mode age -r " + r1 + " plain", "--recipient"},
        {"\"$cli\" encrypt --mode age plain ssh-ed25519", "--recipient"},
        {"\"$cli\" encrypt --mode age --recipient " + r1 + " --password-file pw plain", "passphrase"},
        {"\"$cli\" encrypt --mode age -R team.txt --password-stdin plain", "passphrase"},
        {"\"$cli\" encrypt --mode age -R - -o - - < plain", "recipients"},
        {"\"$cli\" encrypt -R team.txt plain", "--mode age"},
        {"\"$cli\" decrypt -R team.txt plain", "--identity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write("plain", plain);
        const Ran r = sh(c.line);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("assword:"), std::string::npos) << r.err;
        EXPECT_EQ(read("plain"), plain);
        EXPECT_FALSE(exists("plain.age"));
    }
    // -i and -a are age's: a round trip through them.
    Ran r = sh("\"$cli\" encrypt --mode age -a --recipient " + r1 + " plain && \"$cli\" decrypt -i k1 plain.age");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("plain"), plain);
}

TEST_F(CliAgeStream, FilesInPlaceTakeAndGiveBackTheAgeSuffix)
{
    const Bytes a = tt::randomBytes(70000, 1), b = tt::bytesOf("small\n");
    write("a", a);
    write("b.txt", b);
    Ran r = sh("\"$cli\" encrypt -v --mode age --recipient " + r1 + " a b.txt");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "talvorin-cli: a: encrypted as a.age\ntalvorin-cli: b.txt: encrypted as b.txt.age\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.age", "b.txt.age"}));
    EXPECT_EQ(sh("age -d -i k1 b.txt.age").out, "small\n");
    r = sh("\"$cli\" decrypt -i k1 a.age b.txt.age");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b.txt"}));
    EXPECT_EQ(read("a"), a);
    EXPECT_EQ(read("b.txt"), b);

    // A taken name: refused without -f, nothing asked and both left; with
    // -f replaced.
    write("b.txt.age", tt::bytesOf("someone's"));
    r = sh("\"$cli\" encrypt --mode age --recipient " + r1 + " b.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("b.txt.age IS TAKEN"), std::string::npos) << r.err;
    EXPECT_EQ(read("b.txt"), b);
    EXPECT_EQ(read("b.txt.age"), tt::bytesOf("someone's"));
    r = sh("\"$cli\" encrypt -f --mode age --recipient " + r1 + " b.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(exists("b.txt"));
    write("b.txt", tt::bytesOf("newer"));
    r = sh("\"$cli\" decrypt -i k1 b.txt.age");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(read("b.txt"), tt::bytesOf("newer"));
    r = sh("\"$cli\" decrypt -f -i k1 b.txt.age");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("b.txt"), b);
    EXPECT_FALSE(exists("b.txt.age"));

    // An age file without the suffix (as the earlier version wrote them)
    // decrypts under its own name; a link keeps its name and its target.
    ASSERT_EQ(sh("age -r " + r1 + " -o old b.txt").exitCode, 0);
    r = sh("\"$cli\" decrypt -i k1 old");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("old"), b);
    fs::create_symlink("a", at("link"));
    r = sh("\"$cli\" encrypt --mode age --recipient " + r1 + " link");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_EQ(sh("age -d -i k1 a").out.size(), a.size());
    EXPECT_FALSE(exists("link.age"));

    // Many small files (made durable in batches), with -r.
    fs::create_directory(at("many"));
    for (int i = 0; i < 60; ++i)
        tt::writeBytes(at("many/f" + std::to_string(i)), tt::randomBytes(static_cast<std::size_t>(i * 97), i));
    r = sh("\"$cli\" encrypt -r -j 4 --mode age --recipient " + r1 + " many");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> all = tt::entriesOf(at("many"));
    EXPECT_EQ(all.size(), 60u);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const std::string& n) { return n.ends_with(".age"); }));
    r = sh("\"$cli\" decrypt -r -i k1 many");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(read("many/f" + std::to_string(i)), tt::randomBytes(static_cast<std::size_t>(i * 97), i)) << i;

    // convert: NAME.age, and the legacy file kept under its backup name.
    write("letter.txt", tt::bytesOf("legacy\n"));
    tt::writeBytes(at("pw"), std::string_view("Key\n"));
    ASSERT_EQ(sh("\"$cli\" encrypt --password-file pw letter.txt").exitCode, 0);
    const Bytes legacy = read("letter.txt");
    r = sh("\"$cli\" convert --recipient " + r1 + " --password-file pw letter.txt");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("letter.txt.age"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("letter.txt"));
    EXPECT_EQ(read("letter.tlv"), legacy);
    EXPECT_EQ(sh("age -d -i k1 letter.txt.age").out, "legacy\n");
}

}  // namespace
