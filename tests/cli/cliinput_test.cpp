// What the command line reads and where it writes when the input is not
// what a careful user gives: endless or huge password sources, options in
// odd places, and -o targets that are no regular file. Every case runs the
// real binary through /bin/sh in a session of its own (no terminal).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "cipher/trailer.h"
#include "cli/clirun.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
namespace tt = talvorin::testing;
using tt::Ran;

namespace {

class CliInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        tt::writeBytes(dir_ / "pw", std::string_view("Key\n"));
    }

    // Runs a shell line in the scratch directory; "$cli" is the tool.
    Ran sh(const std::string& line, std::string_view input = "") const
    {
        return tt::runCaptured(tt::Command("/bin/sh", {"-c", "cli=\"$0\"; " + line, TALVORIN_CLI_PATH})
                                   .workdir(dir_.path())
                                   .deadline(std::chrono::seconds(20)),
                               dir_.path(), input);
    }

    fs::path make(const std::string& name, std::string_view content) const
    {
        tt::writeBytes(dir_ / name, content);
        return dir_ / name;
    }
    std::string read(const std::string& name) const { return tt::readString(dir_ / name); }
    fs::path path(const std::string& name) const { return dir_ / name; }

    tt::ScratchDir dir_{"talvorin-cliinput"};
};

const std::string kPrefix = "talvorin-cli: ";

// A password source without a line end is read no further than the longest
// secret: /dev/zero and a 20 MB file end at once, refused as too long, and
// nothing is changed.
TEST_F(CliInput, EndlessPasswordSourcesAreRefusedAsTooLong)
{
    make("huge", std::string(20 << 20, 'k'));
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"\"$cli\" encrypt --password-file /dev/zero f.txt", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt --password-file huge f.txt", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt --password-stdin f.txt < /dev/zero", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt --password-fd 3 f.txt 3< huge", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"cat huge | \"$cli\" encrypt --password-stdin f.txt", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt -m age --password-file /dev/zero f.txt", "THE PASSPHRASE IS LONGER THAN 65536 BYTES."},
        // The second line of a file is never found past a first too long to keep.
        {"\"$cli\" convert --password-file huge f.txt", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        make("f.txt", "plain\n");
        const Ran r = sh(c.line);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, kPrefix + c.says + "\n");
        EXPECT_EQ(read("f.txt"), "plain\n");
    }
}

// Each question takes its own line, whether the lines come from a file, a
// regular file on standard input (read in blocks and given back) or a pipe.
TEST_F(CliInput, EachQuestionTakesItsOwnLineFromEverySource)
{
    make("two", "Key\r\nNew passphrase\n");
    for (const char* line : {"\"$cli\" convert --password-file two f.txt", "\"$cli\" convert --password-stdin f.txt < two",
                             "cat two | \"$cli\" convert --password-stdin f.txt"}) {
        SCOPED_TRACE(line);
        make("f.txt", "plain\n");
        fs::remove(path("f.tlv"));
        ASSERT_EQ(sh("\"$cli\" encrypt --password-file pw f.txt").exitCode, 0);
        const Ran r = sh(line);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        make("np", "New passphrase\n");
        const Ran back = sh("\"$cli\" decrypt --password-file np f.txt");
        EXPECT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(read("f.txt"), "plain\n");
    }
}

}  // namespace
