// The CLI killed (SIGKILL) at points spread over an in-place age encryption,
// decryption and conversion of many small files and of a large one, where
// each output takes a name of its own (NAME.age, or NAME back from it) and
// the old name goes only once the new one is on disk: every file is found
// under its old name, its new one, or both, each whole, never neither. With
// every new name taken and --force, the taken file stays until the new one
// replaces it whole.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "support/inplaceforms.h"
#include "support/filelimit.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDirectories = 3;

struct CrashCase {
    InPlace way;
    bool many;   // the small files and the large one; otherwise the large one alone
    bool taken;  // every new name taken by another file, and --force given
    int kills;
};

const CrashCase kCases[] = {
    {InPlace::Encrypt, true, false, 16}, {InPlace::Decrypt, true, false, 16}, {InPlace::Convert, true, false, 16},
    {InPlace::Convert, false, false, 8}, {InPlace::Encrypt, true, true, 8},   {InPlace::Decrypt, true, true, 8},
    {InPlace::Convert, true, true, 8},
};

class CliAgeCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        // Small batches: many commits in a run, so kills land between and
        // within them.
        ASSERT_NO_FATAL_FAILURE(fileLimit.lower(256));
        // Names of four characters and more, so that each backup name
        // (the last three replaced by "tlv") is a name of its own.
        for (int d = 0; d < kDirectories; ++d) {
            directories.push_back(std::to_string(d));
            for (int f = 0; f < 60; ++f) {
                const unsigned seed = static_cast<unsigned>(d * 100 + f);
                files.add(fs::path(std::to_string(d)) / ("f" + std::to_string(f) + ".txt"),
                          randomBytes((seed * 7919u) % 9000, seed));
            }
        }
        // Above the batches' limit: the per-file path, with its own syncs.
        files.add(fs::path("0") / "large.bin", randomBytes(3u << 20, 7));
        sealed = files.sealAll();
        writeBytes(dir / "key", files.identity->toString().view());
    }

    std::vector<std::size_t> which(const CrashCase& c) const
    {
        if (!c.many)
            return {files.names.size() - 1};
        std::vector<std::size_t> all(files.names.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        return all;
    }

    void layOut(const CrashCase& c) const
    {
        for (const fs::path& d : directories) {
            fs::remove_all(dir / d);
            fs::create_directories(dir / d);
        }
        files.layOut(c.way, c.taken, dir, which(c), sealed);
    }

    // `jobs` null: the default.
    Process start(const CrashCase& c, const char* jobs, bool errors = false) const
    {
        const std::string recipient = files.identity->recipient().toString();
        std::vector<std::string> args;
        if (c.way == InPlace::Encrypt)
            args = {"encrypt", "--mode", "age", "--recipient", recipient};
        else if (c.way == InPlace::Decrypt)
            args = {"decrypt", "-i", (dir / "key").string()};
        else
            args = {"convert", "--recipient", recipient, "--password-stdin"};
        if (c.taken)
            args.push_back("--force");
        if (jobs)
            args.insert(args.end(), {"--jobs", jobs});
        args.push_back("--");
        for (const std::size_t i : which(c))
            args.push_back((dir / files.oldName(c.way, i)).string());
        return Process::start(Command(TALVORIN_CLI_PATH, args)
                                  .in(Stream::text(std::string(InPlaceFiles::kLegacyPassword) + "\n"))
                                  .err(errors ? Stream::pipe() : Stream::null())
                                  .deadline(std::chrono::seconds(60)));
    }

    InPlaceFiles::Counts check(const CrashCase& c) const
    {
        return files.check(c.way, c.taken, dir, which(c), directories);
    }

    LowFileLimit fileLimit;
    ScratchDir scratch{"talvorin-cliagecrash"};
    const fs::path& dir = scratch.path();
    std::vector<fs::path> directories;
    InPlaceFiles files;
    std::vector<Bytes> sealed;
};

TEST_F(CliAgeCrash, AKillAtAnyPointLeavesEachFileOldNewOrBoth)
{
    std::size_t both = 0;
    for (const CrashCase& c : kCases) {
        const std::size_t count = which(c).size();
        const std::string shown = std::string(inPlaceName(c.way)) + (c.many ? ", many files" : ", one file") +
                                  (c.taken ? ", new names taken, --force" : "");
        // A whole run: only the new names are left, and it tells how long
        // a run takes.
        Clock::duration took{};
        {
            SCOPED_TRACE(shown + ", a whole run");
            layOut(c);
            const auto t0 = Clock::now();
            Process p = start(c, nullptr, true);
            ASSERT_TRUE(p) << p.error();
            std::string err;
            p.read(p.pipe(2), err);
            p.wait();
            took = Clock::now() - t0;
            ASSERT_EQ(p.exitCode(), 0) << err;
            ASSERT_EQ(check(c), (InPlaceFiles::Counts{0, count}));
        }
        // Kills spread over a run, with one worker, four and the default.
        for (int k = 0; k < c.kills; ++k) {
            SCOPED_TRACE(shown + ", kill " + std::to_string(k));
            layOut(c);
            const char* const jobs[] = {"1", "4", nullptr};
            Process p = start(c, jobs[k % 3]);
            ASSERT_TRUE(p) << p.error();
            std::this_thread::sleep_for(took * (k + 1) / (c.kills + 1));
            p.signal(SIGKILL);
            p.wait();
            const InPlaceFiles::Counts found = check(c);
            both += found.old + found.fresh - count;
        }
    }
    // Not asserted: whether a kill found a file between its two names.
    std::printf("files found under both names after a kill: %zu\n", both);
}

}  // namespace
}  // namespace talvorin::testing
