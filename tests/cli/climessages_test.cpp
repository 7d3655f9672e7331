// What the command line says: file names shown safely, one line where a
// tree would give thousands, the progress line's figures, and messages that
// give the real reason and say what to do.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cipher/trailer.h"
#include "cli/clirun.h"
#include "cli/cliscratch.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
namespace tt = talvorin::testing;
using tt::Ran;

namespace {

class CliMessages : public tt::CliScratchTest {
protected:
    CliMessages() : CliScratchTest("talvorin-climessages") {}
};

const std::string kPrefix = "talvorin-cli: ";

// No byte below 32 but the line ends, no DEL, no C1 control.
bool printable(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F)
            return false;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

// Control characters in a name reach the terminal escaped, as ls -b shows
// them, in every message that names the file: info's lines, the job's
// refusals and notes, a missing file's error.
TEST_F(CliMessages, NamesAreShownWithTheirControlCharactersEscaped)
{
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"esc\x1b[31mRED.txt", "esc\\033[31mRED.txt"},
        {"new\nline", "new\\nline"},
        {"tab\there", "tab\\there"},
        {"c1\xC2\x9B" "2J", "c1\\302\\2332J"},
        {"latin\xE9", "latin\\351"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        make(c.name, "plain\n");
        Ran r = run({"info", c.name, c.name + ".missing"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.shown + ": not encrypted\n");
        EXPECT_EQ(r.err, kPrefix + c.shown + ".missing: NO SUCH FILE OR DIRECTORY\n");

        r = run({"encrypt", "-v", "--password-file", "pw", c.name});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, kPrefix + c.shown + ": encrypted\n");
        r = run({"encrypt", "--password-file", "pw", c.name});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, kPrefix + c.shown + ": ALREADY ENCRYPTED (FULL MODE). USE --force TO ENCRYPT IT AGAIN. IT IS "
                                             "LEFT AS IT IS.\n");
        EXPECT_TRUE(printable(r.err));
        fs::remove(path(c.name));
    }
    // The names a usage error repeats too.
    const Ran r = run({"scramble\x1b]0;title\x07"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(kPrefix + "unknown command 'scramble\\033]0;title\\a'\n", 0), 0u) << r.err;
}

// The progress line counts a file that failed apart from those done.
TEST_F(CliMessages, ProgressCountsAFailedFileAsNotDone)
{
    make("good", "plain\n");
    make("bad", "plain\n");
    ASSERT_EQ(run({"encrypt", "-m", "age", "--password-file", "pw", "good", "bad"}).exitCode, 0);
    // Under the names they had (an age file without the suffix keeps its name).
    fs::rename(path("good.age"), path("good"));
    fs::rename(path("bad.age"), path("bad"));
    // A changed byte in the last chunk: the header still reads, the job fails.
    std::string damaged = read("bad");
    damaged[damaged.size() - 3] = static_cast<char>(damaged[damaged.size() - 3] ^ 1);
    make("bad", damaged);
    const Ran r = run({"decrypt", "-j", "1", "--progress", "--password-file", "pw", "good", "bad"});
    EXPECT_EQ(r.exitCode, 1);
    const std::size_t last = r.err.rfind('\n', r.err.size() - 2);
    ASSERT_NE(last, std::string::npos) << r.err;
    const std::string final = r.err.substr(last + 1);
    EXPECT_NE(final.find("  1/2 files  1 not done  "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kPrefix + "bad: THE AGE FILE WAS CHANGED OR DAMAGED"), std::string::npos) << r.err;
    EXPECT_EQ(read("good"), "plain\n");
}

// While a file's key is derived (seconds of scrypt) no bytes flow, and the
// line gives no estimate from the bytes of the files before it: every
// figure it gives is near the time the command really takes.
TEST_F(CliMessages, ProgressMakesNoEstimateFromTheWaitForAKey)
{
    make("small.txt", "plain\n");
    ASSERT_EQ(run({"encrypt", "--password-file", "pw", "small.txt"}).exitCode, 0);
    make("big", std::string(50 << 20, 'b'));
    make("pass", "Key");
    // A work factor whose scrypt outlasts the plain line's second.
    const Ran sealed = tt::runCaptured(
        tt::Command(TALVORIN_AGETOOL_PATH, {"encrypt", "-p", "pass", "-w", "20", "big", "big.age"}).workdir(dir_.path()),
        dir_.path());
    ASSERT_EQ(sealed.exitCode, 0) << sealed.err;
    fs::remove(path("big"));
    // The legacy password, then the age passphrase: both "Key".
    make("both", "Key\nKey\n");
    const Ran r = run({"decrypt", "--progress", "--password-file", "both", "small.txt", "big.age"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (std::size_t at = r.err.find(" left\n"); at != std::string::npos; at = r.err.find(" left\n", at + 1)) {
        const std::size_t from = r.err.rfind("  ", at) + 2;
        const std::string left = r.err.substr(from, at - from);
        SCOPED_TRACE(left);
        if (left == "-:--")
            continue;
        // At most 0:30 (m:ss); an average over the wait said minutes.
        ASSERT_EQ(left.size(), 4u) << r.err;
        EXPECT_TRUE(left[0] == '0' && left[2] <= '3') << r.err;
    }
}

// A tree half done when the last command was stopped: the files below a
// directory that are left alone give one line that counts them, with -v a
// line each; a file named on its own is still reported on its own.
TEST_F(CliMessages, AHalfDoneTreeGivesOneLineForTheFilesLeftAlone)
{
    const std::vector<std::string> done = {"t/a1", "t/sub/b1"};
    const std::vector<std::string> untouched = {"t/a2", "t/a3", "t/sub/b2", "t/sub/b3", "t/sub/b4"};
    auto makeTree = [&] {
        fs::remove_all(path("t"));
        for (const auto& f : done)
            make(f, "plain " + f + "\n");
        ASSERT_EQ(run({"encrypt", "--password-file", "pw", done[0], done[1]}).exitCode, 0);
        for (const auto& f : untouched)
            make(f, "plain " + f + "\n");
    };
    makeTree();
    make("lone.txt", "plain\n");
    Ran r = run({"decrypt", "-r", "--password-file", "pw", "t", "lone.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kPrefix + "lone.txt: " + std::string(cipher::kTooShortRefusal) + "\n" + kPrefix +
                         "5 FILES BELOW THE NAMED DIRECTORIES ARE NOT ENCRYPTED AND WERE LEFT AS THEY ARE (-v NAMES "
                         "THEM).\n");
    for (const auto& f : done)
        EXPECT_EQ(read(f), "plain " + f + "\n");

    makeTree();
    r = run({"decrypt", "-rv", "--password-file", "pw", "t"});
    EXPECT_EQ(r.exitCode, 1);
    for (const auto& f : untouched)
        EXPECT_NE(r.err.find(kPrefix + f + ": " + std::string(cipher::kTooShortRefusal) + "\n"), std::string::npos)
            << r.err;
    EXPECT_NE(r.err.find(kPrefix + "5 FILES BELOW THE NAMED DIRECTORIES ARE NOT ENCRYPTED AND WERE LEFT AS THEY ARE "
                                   "(NAMED ABOVE).\n"),
              std::string::npos)
        << r.err;

    // The other way round: encrypting the rest of the tree.
    makeTree();
    r = run({"encrypt", "-r", "--password-file", "pw", "t"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kPrefix + "2 FILES BELOW THE NAMED DIRECTORIES ARE ALREADY ENCRYPTED AND WERE LEFT AS THEY ARE "
                               "(--force ENCRYPTS THEM AGAIN, -v NAMES THEM).\n");
    for (const auto& f : untouched)
        EXPECT_EQ(read(f).size(), 7 + f.size() + cipher::kTrailerSize);
}

// Each refusal gives its real reason, once, and says what to do.
TEST_F(CliMessages, RefusalsGiveTheRealReasonAndWhatToDo)
{
    const Ran key = run({"keygen", "-o", "k.txt"});
    ASSERT_EQ(key.exitCode, 0) << key.err;
    const std::string recipient = key.out.substr(0, key.out.find('\n'));
    ASSERT_EQ(run({"keygen", "-o", "other.txt"}).exitCode, 0);
    make("r.txt", "to a key\n");
    ASSERT_EQ(run({"encrypt", "-m", "age", "--recipient", recipient, "r.txt"}).exitCode, 0);
    fs::rename(path("r.txt.age"), path("r.txt"));
    const std::string sealed = read("r.txt");
    const Ran armored = run({"text", "encrypt", "-m", "age", "--recipient", recipient}, "some text");
    ASSERT_EQ(armored.exitCode, 0) << armored.err;
    make("legacy.txt", "plain\n");
    make("age.txt", "plain\n");
    ASSERT_EQ(run({"encrypt", "--password-file", "pw", "legacy.txt"}).exitCode, 0);
    ASSERT_EQ(run({"encrypt", "-m", "age", "--password-file", "pw", "age.txt"}).exitCode, 0);
    fs::rename(path("age.txt.age"), path("age.txt"));
    make("age.tlv", "someone's file\n");
    make("plain.txt", "plain\n");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"decrypt", "r.txt"}, "", 1,
         "r.txt: THIS AGE FILE IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY WAS GIVEN: GIVE THE IDENTITY FILE "
         "THAT MATCHES IT (--identity FILE). THE FILE IS LEFT AS IT IS."},
        {{"decrypt", "--identity", "other.txt", "r.txt"}, "", 1,
         "r.txt: THIS AGE FILE IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY GIVEN MATCHES IT. THE FILE IS LEFT "
         "AS IT IS."},
        {{"text", "decrypt"}, armored.out, 1,
         "THIS AGE TEXT IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY WAS GIVEN: GIVE THE IDENTITY FILE THAT "
         "MATCHES IT (--identity FILE). NOTHING WAS WRITTEN."},
        // The file's own reason before anything of its backup name.
        {{"convert", "--password-file", "pw", "age.txt"}, "", 1, "age.txt: THIS IS ALREADY AN AGE FILE. IT IS LEFT AS IT IS."},
        {{"decrypt", "--identity", "/dev/null", "r.txt"}, "", 2,
         "/dev/null: THIS IS NOT A REGULAR FILE. NOTHING WAS CHANGED."},
        {{"encrypt", "--backup=fifo", "--password-file", "pw", "plain.txt"}, "", 2,
         "fifo: THIS IS NOT A REGULAR FILE. NOTHING WAS CHANGED."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const Ran r = run(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, kPrefix + c.err + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read("r.txt"), sealed);
    EXPECT_EQ(read("age.tlv"), "someone's file\n");

    // An identity file through a pipe, as age reads one.
    Ran r = sh("cat k.txt | \"$cli\" decrypt --identity /dev/stdin r.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("r.txt"), "to a key\n");

    // -q: a conversion says nothing unless it fails.
    make("two", "Key\nNew\n");
    r = run({"convert", "-q", "--password-file", "two", "legacy.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(path("legacy.tlv")));
}

// An immutable file is named so, with what lifts it, where the test may set
// the flag (root, a file system that has it).
TEST_F(CliMessages, AnImmutableFileIsNamedSo)
{
    make("frozen.txt", "plain\n");
    if (sh("chattr +i frozen.txt 2>/dev/null").exitCode != 0)
        GTEST_SKIP() << "chattr +i is not permitted here";
    const Ran r = run({"encrypt", "--password-file", "pw", "frozen.txt"});
    (void)sh("chattr -i frozen.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kPrefix + "frozen.txt: THIS FILE IS IMMUTABLE (chattr +i), SO IT CANNOT BE REPLACED; chattr -i, "
                               "AS ROOT, LIFTS IT.\n");
    EXPECT_EQ(read("frozen.txt"), "plain\n");
}

// A conversion killed after it kept the legacy file under its backup name
// (a second link) and before the age file took the name: the next run
// finishes it, with or without -f, and each name ends as one file of its own.
TEST_F(CliMessages, AStoppedConversionIsFinishedByTheNextRun)
{
    make("two", "Key\nNew\n");
    make("new", "New\n");
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        make("doc.txt", "plain\n");
        fs::remove(path("doc.tlv"));
        ASSERT_EQ(run({"encrypt", "--password-file", "pw", "doc.txt"}).exitCode, 0);
        const std::string legacy = read("doc.txt");
        fs::create_hard_link(path("doc.txt"), path("doc.tlv"));
        std::vector<std::string> args = {"convert", "--password-file", "two", "doc.txt"};
        if (force)
            args.insert(args.begin() + 1, "-f");
        const Ran r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, kPrefix + "doc.txt: AN EARLIER CONVERSION STOPPED AFTER KEEPING ITS LEGACY FILE UNDER "
                                   "doc.tlv; IT IS DONE AGAIN.\n" +
                             kPrefix + "doc.txt: converted to the age file doc.txt.age; the legacy file is kept as "
                                       "doc.tlv\n");
        EXPECT_EQ(read("doc.tlv"), legacy);
        EXPECT_FALSE(fs::exists(path("doc.txt")));
        EXPECT_EQ(fs::hard_link_count(path("doc.txt.age")), 1u);
        EXPECT_EQ(fs::hard_link_count(path("doc.tlv")), 1u);
        const Ran back = run({"decrypt", "--password-file", "new", "doc.txt.age"});
        EXPECT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(read("doc.txt"), "plain\n");
    }
}

}  // namespace
