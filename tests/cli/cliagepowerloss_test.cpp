// Power lost during an in-place age encryption, decryption or conversion
// (see clipowerloss_test.cpp for what the cut models), where each output
// takes a name of its own and the old name goes only once the new one is on
// disk: once the disk comes back, every file is there under its old name,
// its new one, or both, each whole, never neither; a taken name replaced
// with --force holds the file that was there or the new one; after a run
// that ended, only the new names are.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/inplaceforms.h"
#include "support/filelimit.h"
#include "support/powercut.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/shellcommand.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDirectories = 2;

struct CutCase {
    InPlace way;
    bool taken;  // every new name taken by another file, and --force given
};

const CutCase kCases[] = {
    {InPlace::Encrypt, false}, {InPlace::Decrypt, false}, {InPlace::Convert, false},
    {InPlace::Encrypt, true},  {InPlace::Decrypt, true},  {InPlace::Convert, true},
};

class CliAgePowerLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting disk images takes root";
        if (!runQuietly("command -v mkfs.ext4"))
            GTEST_SKIP() << "no mkfs.ext4 here";
        // Names of four characters and more, so that each backup name is one
        // of its own.
        for (int d = 0; d < kDirectories; ++d) {
            directories.push_back(std::to_string(d));
            for (int f = 0; f < 120; ++f) {
                const unsigned seed = static_cast<unsigned>(d * 1000 + f);
                files.add(fs::path(std::to_string(d)) / ("f" + std::to_string(f) + ".txt"),
                          randomBytes(1 + (seed * 7919u) % 6000, seed));
            }
        }
        files.add(fs::path("0") / "large.bin", randomBytes(3u << 19, 90));  // the per-file path
        all.resize(files.names.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        sealed = files.sealAll();
        writeBytes(dir / "key", files.identity->toString().view());

        ASSERT_TRUE(makeExt4Image(blankImage, "64M"));
        if (!mount(blankImage))
            GTEST_SKIP() << "cannot mount a loop device here";
        ASSERT_EQ(::umount(mnt.c_str()), 0);

        ASSERT_NO_FATAL_FAILURE(fileLimit.lower(256));
    }

    void TearDown() override
    {
        (void)::umount2(mnt.c_str(), MNT_DETACH);
    }

    bool mount(const fs::path& image) const
    {
        fs::create_directories(mnt);
        return runQuietly("mount -t ext4 -o loop '" + image.string() + "' '" + mnt.string() + "'");
    }

    // The disk a `c` run starts from.
    bool makeStart(const CutCase& c) const
    {
        if (!runQuietly("cp --sparse=always '" + blankImage.string() + "' '" + startImage.string() + "'") ||
            !mount(startImage))
            return false;
        files.layOut(c.way, c.taken, mnt, all, sealed);
        return ::umount(mnt.c_str()) == 0;
    }

    Process start(const fs::path& root, const CutCase& c, const char* jobs) const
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
        args.insert(args.end(), {"--jobs", jobs, "--"});
        for (const std::size_t i : all)
            args.push_back((root / files.oldName(c.way, i)).string());
        return Process::start(Command(TALVORIN_CLI_PATH, args)
                                  .in(Stream::text(std::string(InPlaceFiles::kLegacyPassword) + "\n"))
                                  .err(Stream::file(dir / "cli.err"))
                                  .deadline(std::chrono::seconds(60)));
    }

    // Mounts the disk after the cut, checks it, and checks the file system.
    InPlaceFiles::Counts recover(const CutCase& c)
    {
        if (!mount(image)) {
            ADD_FAILURE() << "the disk does not mount after the cut";
            return {};
        }
        const InPlaceFiles::Counts counts = files.check(c.way, c.taken, mnt, all, directories);
        EXPECT_EQ(::umount(mnt.c_str()), 0);
        EXPECT_TRUE(runQuietly("e2fsck -fn '" + image.string() + "'")) << "the file system came back damaged";
        return counts;
    }

    LowFileLimit fileLimit;
    ScratchDir scratch{"talvorin-cliagepowerloss"};
    const fs::path& dir = scratch.path();
    const fs::path blankImage = dir / "blank.img";
    const fs::path startImage = dir / "start.img";
    const fs::path image = dir / "disk.img";
    const fs::path mnt = dir / "mnt";
    std::vector<fs::path> directories;
    InPlaceFiles files;
    std::vector<std::size_t> all;
    std::vector<Bytes> sealed;
};

TEST_F(CliAgePowerLoss, APowerCutAtAnyPointLeavesEachFileOldNewOrBoth)
{
    for (const CutCase& c : kCases) {
        const std::string way = std::string(inPlaceName(c.way)) + (c.taken ? ", new names taken, --force" : "");
        ASSERT_TRUE(makeStart(c)) << way;
        // A whole run, the power cut as it ends: what it reported done is
        // on the disk, old names gone. It also counts the run's flushes.
        std::uint64_t flushes = 0;
        Clock::duration took{};
        {
            SCOPED_TRACE(way + ", a whole run");
            ASSERT_TRUE(runQuietly("cp --sparse=always '" + startImage.string() + "' '" + image.string() + "'"));
            PowerCutMount disk(image, dir / "cut");
            if (!disk.why.empty()) {
                GTEST_SKIP() << disk.why;
            }
            ASSERT_TRUE(disk.mounted()) << disk.failure;
            const std::uint64_t before = disk.counts().flushes;
            const auto t0 = Clock::now();
            Process p = start(disk.path(), c, "4");
            ASSERT_TRUE(p) << p.error();
            ASSERT_EQ(p.wait(), 0) << readString(dir / "cli.err");
            took = Clock::now() - t0;
            flushes = disk.counts().flushes - before;
            ASSERT_TRUE(disk.cut(0, 0));
            EXPECT_TRUE(disk.shutDown()) << disk.log();
            EXPECT_EQ(recover(c), (InPlaceFiles::Counts{0, all.size()}));
        }

        // Cuts at flushes spread over the run, and at times into it; some
        // lose every unflushed write, others keep a random half of them.
        const unsigned base = std::random_device{}();
        for (int r = 0; r < 6; ++r) {
            const unsigned seed = base + static_cast<unsigned>(r);
            SCOPED_TRACE(way + ", round " + std::to_string(r) + ", seed " + std::to_string(seed));
            std::mt19937 draw(seed);
            const double into = std::uniform_real_distribution<double>(0.05, 0.95)(draw);
            const unsigned keep = r % 2 ? 50 : 0;
            ASSERT_TRUE(runQuietly("cp --sparse=always '" + startImage.string() + "' '" + image.string() + "'"));
            PowerCutMount disk(image, dir / "cut");
            ASSERT_TRUE(disk.mounted()) << disk.failure << disk.why;
            const bool atFlush = r < 4;
            if (atFlush) {
                ASSERT_TRUE(disk.arm(disk.counts().flushes + 1 +
                                         static_cast<std::uint64_t>(into * static_cast<double>(flushes)),
                                     keep, seed));
            }
            Process p = start(disk.path(), c, r % 3 ? "4" : "1");
            ASSERT_TRUE(p) << p.error();
            const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(took * into * 0.8);
            while (!p.ended() && !disk.counts().cut && (atFlush || Clock::now() < when))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!disk.counts().cut) {
                EXPECT_TRUE(disk.cut(keep, seed));
            }
            p.signal(SIGKILL);
            p.wait();
            EXPECT_TRUE(disk.shutDown()) << disk.log();
            (void)recover(c);
        }
    }
}

}  // namespace
}  // namespace talvorin::testing
