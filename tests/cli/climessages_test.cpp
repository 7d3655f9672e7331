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
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
namespace tt = talvorin::testing;
using tt::Ran;

namespace {

class CliMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        tt::writeBytes(dir_ / "pw", std::string_view("Key\n"));
    }

    // Runs the tool in the scratch directory, without a shell: the names
    // reach it byte for byte.
    Ran run(const std::vector<std::string>& args, std::string_view input = "") const
    {
        return tt::runCaptured(tt::Command(TALVORIN_CLI_PATH, args).workdir(dir_.path()), dir_.path(), input);
    }
    // Runs a shell line in the scratch directory; "$cli" is the tool.
    Ran sh(const std::string& line, std::string_view input = "") const
    {
        return tt::runCaptured(tt::Command("/bin/sh", {"-c", "cli=\"$0\"; " + line, TALVORIN_CLI_PATH})
                                   .workdir(dir_.path()),
                               dir_.path(), input);
    }

    fs::path make(const std::string& name, std::string_view content) const
    {
        fs::create_directories((dir_ / name).parent_path());
        tt::writeBytes(dir_ / name, content);
        return dir_ / name;
    }
    std::string read(const std::string& name) const { return tt::readString(dir_ / name); }
    fs::path path(const std::string& name) const { return dir_ / name; }

    tt::ScratchDir dir_{"talvorin-climessages"};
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

}  // namespace
