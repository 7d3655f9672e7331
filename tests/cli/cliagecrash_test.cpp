// The CLI killed (SIGKILL) at points spread over an in-place age encryption
// and decryption of many small files and a large one, where each output
// takes a name of its own (NAME.age, or NAME back from it) and the old name
// goes only once the new one is on disk: every file is found plain, age, or
// both, each whole, never neither.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "age/age.h"
#include "age/x25519.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

using Clock = std::chrono::steady_clock;

class CliAgeCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        // Small batches: many commits in a run, so kills land between and
        // within them.
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        rlimit low = limit;
        low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        for (int d = 0; d < 3; ++d) {
            fs::create_directories(dir / std::to_string(d));
            for (int f = 0; f < 60; ++f) {
                const unsigned seed = static_cast<unsigned>(d * 100 + f);
                files.push_back(dir / std::to_string(d) / ("f" + std::to_string(f)));
                plain.push_back(randomBytes((seed * 7919u) % 9000, seed));
            }
        }
        // Above the batches' limit: the per-file path, with its own syncs.
        files.push_back(dir / "0" / "large");
        plain.push_back(randomBytes(3u << 20, 7));
        writeBytes(dir / "key", identity->toString().view());
    }

    void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &limit); }

    static fs::path aged(const fs::path& f) { return f.string() + ".age"; }

    void writePlain() const
    {
        for (std::size_t i = 0; i < files.size(); ++i) {
            fs::remove(aged(files[i]));
            writeBytes(files[i], plain[i]);
        }
    }

    Process start(bool encrypt, const char* jobs, bool errors = false) const
    {
        std::vector<std::string> args;
        if (encrypt)
            args = {"encrypt", "--mode", "age", "--recipient", identity->recipient().toString()};
        else
            args = {"decrypt", "-i", (dir / "key").string()};
        args.insert(args.end(), {"--jobs", jobs, "--"});
        for (const fs::path& f : files)
            args.push_back((encrypt ? f : aged(f)).string());
        return Process::start(Command(TALVORIN_CLI_PATH, args)
                                  .err(errors ? Stream::pipe() : Stream::null())
                                  .deadline(std::chrono::seconds(60)));
    }

    // Runs to the end; the time it took.
    Clock::duration whole(bool encrypt) const
    {
        const auto t0 = Clock::now();
        Process p = start(encrypt, "4", true);
        EXPECT_TRUE(p) << p.error();
        std::string err;
        p.read(p.pipe(2), err);
        p.wait();
        EXPECT_EQ(p.exitCode(), 0) << err;
        return Clock::now() - t0;
    }

    bool opensTo(const fs::path& f, const Bytes& want) const
    {
        const Bytes file = readBytes(f);
        const std::shared_ptr<const age::Identity> ids[] = {identity};
        auto opened = age::decryptBuffer(file, ids, {});
        return opened && opened.value() == want;
    }

    // Counts the files found plain and those found age; fails the test for
    // a file with neither name, a name holding anything but the whole plain
    // text or an age file of it, or a name no file of the test has (the
    // killed job's temp file aside).
    std::pair<std::size_t, std::size_t> checkPlainAgeOrBoth() const
    {
        std::size_t plainCount = 0, ageCount = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const bool p = fs::exists(files[i]), a = fs::exists(aged(files[i]));
            if (!p && !a)
                ADD_FAILURE() << files[i] << ": neither the plain file nor the age file is there";
            if (p && readBytes(files[i]) != plain[i])
                ADD_FAILURE() << files[i] << " is not the whole plain text";
            if (a && !opensTo(aged(files[i]), plain[i]))
                ADD_FAILURE() << aged(files[i]) << " is not a whole age file of the plain text";
            plainCount += p;
            ageCount += a;
        }
        std::set<fs::path> known(files.begin(), files.end());
        for (const fs::path& f : files)
            known.insert(aged(f));
        for (int d = 0; d < 3; ++d)
            for (const auto& e : fs::directory_iterator(dir / std::to_string(d)))
                if (!known.count(e.path()) && e.path().filename() != "SEtemp.bfr")
                    ADD_FAILURE() << "left behind: " << e.path();
        return {plainCount, ageCount};
    }

    rlimit limit{};
    ScratchDir scratch{"talvorin-cliagecrash"};
    const fs::path& dir = scratch.path();
    const std::shared_ptr<const age::X25519Identity> identity =
        std::make_shared<const age::X25519Identity>(age::X25519Identity::generate());
    std::vector<fs::path> files;
    std::vector<Bytes> plain;
};

TEST_F(CliAgeCrash, AKillAtAnyPointLeavesEachFilePlainAgeOrBoth)
{
    writePlain();
    const Clock::duration encrypting = whole(true);
    ASSERT_EQ(checkPlainAgeOrBoth(), std::make_pair(std::size_t{0}, files.size()));
    const Clock::duration decrypting = whole(false);
    ASSERT_EQ(checkPlainAgeOrBoth(), std::make_pair(files.size(), std::size_t{0}));

    constexpr int kKills = 16;
    std::size_t both = 0;
    for (const bool encrypt : {true, false}) {
        for (int k = 0; k < kKills; ++k) {
            SCOPED_TRACE(std::string(encrypt ? "encrypting" : "decrypting") + ", kill " + std::to_string(k));
            writePlain();
            if (!encrypt) {
                Process e = start(true, "4");
                e.wait();
                ASSERT_EQ(e.exitCode(), 0);
            }
            Process p = start(encrypt, k % 2 ? "4" : "1");
            ASSERT_TRUE(p) << p.error();
            std::this_thread::sleep_for((encrypt ? encrypting : decrypting) * (k + 1) / (kKills + 1));
            p.signal(SIGKILL);
            p.wait();
            const auto [plainCount, ageCount] = checkPlainAgeOrBoth();
            both += plainCount + ageCount - files.size();
        }
    }
    // Not asserted: whether a kill found a file between its two names.
    std::printf("files found under both names after a kill: %zu\n", both);
}

}  // namespace
}  // namespace talvorin::testing
