// A new name already taken when a file is renamed in place (encrypt --mode
// age, decrypt, convert): without --force the file is refused with one line
// before anything is asked, and nothing changes; with it the taken file is
// replaced by the new one.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "age/age.h"
#include "support/inplaceforms.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/terminal.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

const std::string kCli = TALVORIN_CLI_PATH;
const std::string kPassphrase = "taken names";

struct TakenCase {
    InPlace way;
    // A conversion stopped after its age file took the name: the legacy
    // file under its own name and, linked, its backup's.
    bool stoppedConversion;
};

class CliTaken : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        files.add("letter.txt", randomBytes(70000, 3));
        writeBytes(dir / "key", files.identity->toString().view());
        // A passphrase file, which decryption asks the passphrase for.
        auto sealed = age::encryptBuffer(files.plain[0], kPassphrase, 10);
        ASSERT_TRUE(sealed) << sealed.message();
        passphraseFile = std::move(sealed).value();
    }

    std::vector<std::string> names() const { return entriesOf(dir); }

    ScratchDir scratch{"talvorin-clitaken"};
    const fs::path& dir = scratch.path();
    InPlaceFiles files;
    Bytes passphraseFile;
};

TEST_F(CliTaken, RefusedBeforeAnyQuestionWithoutForceAndReplacedWithIt)
{
    const TakenCase cases[] = {
        {InPlace::Encrypt, false}, {InPlace::Decrypt, false}, {InPlace::Convert, false}, {InPlace::Convert, true}};
    for (const TakenCase& c : cases) {
        SCOPED_TRACE(std::string(inPlaceName(c.way)) + (c.stoppedConversion ? ", a stopped conversion" : ""));
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "key")
                fs::remove(e.path());
        const fs::path oldName = dir / files.oldName(c.way, 0), newName = dir / files.newName(c.way, 0);
        const fs::path backup = dir / InPlaceFiles::backup(files.names[0]);
        const Bytes old = c.way == InPlace::Encrypt   ? files.plain[0]
                          : c.way == InPlace::Decrypt ? passphraseFile
                                                      : files.legacy[0];
        writeBytes(oldName, old);
        const Bytes taken = InPlaceFiles::takenContent(0);
        writeBytes(newName, taken);
        if (c.stoppedConversion)
            fs::create_hard_link(oldName, backup);
        const std::vector<std::string> before = names();

        // On a terminal, with no password option: any question would show.
        std::vector<std::string> asking = {kCli, inPlaceName(c.way)};
        if (c.way == InPlace::Encrypt)
            asking.insert(asking.end(), {"--mode", "age"});
        asking.push_back(oldName.string());
        const TerminalRun refused = onTerminal(asking, {"pw", kPassphrase, kPassphrase});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output, "talvorin-cli: " + oldName.string() + ": ITS NEW NAME " + newName.string() +
                                      " IS TAKEN. USE --force TO REPLACE IT. IT IS LEFT AS IT IS.\r\n");
        EXPECT_EQ(names(), before);
        EXPECT_EQ(readBytes(oldName), old);
        EXPECT_EQ(readBytes(newName), taken);
        if (c.stoppedConversion) {
            std::error_code ec;
            EXPECT_EQ(fs::hard_link_count(backup, ec), 2u);
        }

        // With --force the new file replaces the taken one, and the old name goes.
        std::vector<std::string> forced = {inPlaceName(c.way), "--force"};
        std::string input;
        if (c.way == InPlace::Encrypt) {
            forced.insert(forced.end(), {"--mode", "age", "--recipient", files.identity->recipient().toString()});
        } else if (c.way == InPlace::Decrypt) {
            forced.push_back("--password-stdin");
            input = kPassphrase + "\n";
        } else {
            forced.insert(forced.end(), {"--recipient", files.identity->recipient().toString(), "--password-stdin"});
            input = "pw\n";
        }
        forced.push_back(oldName.string());
        Process p = Process::start(
            Command(kCli, forced).in(Stream::text(input)).err(Stream::pipe()).deadline(std::chrono::seconds(60)));
        ASSERT_TRUE(p) << p.error();
        std::string err;
        p.read(p.pipe(2), err);
        p.wait();
        EXPECT_EQ(p.exitCode(), 0) << err;
        EXPECT_FALSE(fs::exists(oldName));
        EXPECT_TRUE(files.holds(c.way, false, newName, 0));
        if (c.way == InPlace::Convert) {
            EXPECT_EQ(readBytes(backup), files.legacy[0]);
        }
    }
}

}  // namespace
}  // namespace talvorin::testing
