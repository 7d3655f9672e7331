// The CLI killed (SIGKILL) at points spread over a run of many small files,
// whose outputs reach the disk in batches: every file is found old or new
// afterwards, never missing, cut short or beside a copy.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/expected.h"
#include "support/filelimit.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

using Clock = std::chrono::steady_clock;

class CliCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        // A low descriptor limit, inherited by the tool, makes its batches
        // small: many commits in a run, so kills land between and within them.
        ASSERT_NO_FATAL_FAILURE(fileLimit.lower(256));
        // Three directories of small files, and one large file that takes
        // the per-file path among them.
        for (int d = 0; d < 3; ++d) {
            fs::create_directories(dir / std::to_string(d));
            for (int f = 0; f < 80; ++f) {
                const unsigned seed = static_cast<unsigned>(d * 100 + f);
                files.push_back(dir / std::to_string(d) / ("f" + std::to_string(f)));
                plain.push_back(randomBytes(1 + (seed * 7919u) % 6000, seed));
            }
        }
        files.push_back(dir / "0" / "large");
        plain.push_back(randomBytes(3u << 20, 7));
        for (const Bytes& p : plain)
            encrypted.push_back(encryptedForm(p, bytesOf("pw"), cipher::Mode::Full));
    }

    void writePlain() const
    {
        for (std::size_t i = 0; i < files.size(); ++i)
            writeBytes(files[i], plain[i]);
    }

    Process start(const char* jobs, bool errors = false) const
    {
        std::vector<std::string> args = {"encrypt", "--password-stdin", "--jobs", jobs, "--"};
        for (const fs::path& f : files)
            args.push_back(f.string());
        return Process::start(
            Command(TALVORIN_CLI_PATH, args)
                .in(Stream::text("pw\n"))
                .err(errors ? Stream::pipe() : Stream::null())
                .deadline(std::chrono::seconds(60)));
    }

    // How many files are new; fails the test for a file neither old nor
    // new, a missing one, or a name no file of the test has (a temp file
    // left by the killed job is the only other name allowed).
    std::size_t checkOldOrNew() const
    {
        std::size_t fresh = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!fs::exists(files[i])) {
                ADD_FAILURE() << files[i] << " is missing";
                continue;
            }
            const Bytes now = readBytes(files[i]);
            if (now == encrypted[i])
                ++fresh;
            else if (now != plain[i])
                ADD_FAILURE() << files[i] << " is neither old nor new (" << now.size() << " bytes)";
        }
        const std::set<fs::path> known(files.begin(), files.end());
        for (int d = 0; d < 3; ++d)
            for (const auto& e : fs::directory_iterator(dir / std::to_string(d)))
                if (!known.count(e.path()) && e.path().filename() != "SEtemp.bfr")
                    ADD_FAILURE() << "left behind: " << e.path();
        return fresh;
    }

    LowFileLimit fileLimit;
    ScratchDir scratch{"talvorin-clicrash"};
    const fs::path& dir = scratch.path();
    std::vector<fs::path> files;
    std::vector<Bytes> plain;
    std::vector<Bytes> encrypted;
};

TEST_F(CliCrash, AKillAtAnyPointLeavesEveryFileOldOrNew)
{
    // One whole run, to know how long one takes.
    writePlain();
    const auto t0 = Clock::now();
    Process whole = start("4", true);
    ASSERT_TRUE(whole) << whole.error();
    std::string err;
    whole.read(whole.pipe(2), err);
    whole.wait();
    const auto full = Clock::now() - t0;
    ASSERT_EQ(whole.exitCode(), 0) << err;
    ASSERT_EQ(checkOldOrNew(), files.size());

    // Kills spread over the run, one worker and four in turn.
    constexpr int kKills = 24;
    for (int k = 0; k < kKills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        writePlain();
        Process p = start(k % 2 ? "4" : "1");
        ASSERT_TRUE(p) << p.error();
        std::this_thread::sleep_for(full * (k + 1) / (kKills + 1));
        p.signal(SIGKILL);
        p.wait();
        (void)checkOldOrNew();
    }
}

}  // namespace
}  // namespace talvorin::testing
