// Power lost during an in-place age encryption or decryption (see
// clipowerloss_test.cpp for what the cut models), where each output takes a
// name of its own and the old name goes only once the new one is on disk:
// once the disk comes back, every file is there plain, age, or both, each
// whole, never neither; after a run that ended, only the new names are.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "age/age.h"
#include "age/x25519.h"
#include "support/powercut.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/shellcommand.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDirectories = 2;

class CliAgePowerLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting disk images takes root";
        if (!runQuietly("command -v mkfs.ext4"))
            GTEST_SKIP() << "no mkfs.ext4 here";
        for (int d = 0; d < kDirectories; ++d)
            for (int f = 0; f < 120; ++f) {
                const unsigned seed = static_cast<unsigned>(d * 1000 + f);
                names.push_back(fs::path(std::to_string(d)) / ("f" + std::to_string(f)));
                plain.push_back(randomBytes(1 + (seed * 7919u) % 6000, seed));
            }
        names.push_back(fs::path("0") / "large");  // the per-file path
        plain.push_back(randomBytes(3u << 19, 90));
        writeBytes(dir / "key", identity->toString().view());

        // Two disks to start from: the plain files, and their age files.
        ASSERT_TRUE(runQuietly("truncate -s 64M '" + plainImage.string() + "' && mkfs.ext4 -q -F -b 4096 -E "
                               "lazy_itable_init=0,lazy_journal_init=0 '" + plainImage.string() + "'"));
        if (!mount(plainImage))
            GTEST_SKIP() << "cannot mount a loop device here";
        for (std::size_t i = 0; i < names.size(); ++i) {
            fs::create_directories((mnt / names[i]).parent_path());
            writeBytes(mnt / names[i], plain[i]);
        }
        ASSERT_EQ(::umount(mnt.c_str()), 0);
        ASSERT_TRUE(runQuietly("cp --sparse=always '" + plainImage.string() + "' '" + ageImage.string() + "'"));
        ASSERT_TRUE(mount(ageImage));
        Process e = start(mnt, true, "4");
        ASSERT_TRUE(e) << e.error();
        ASSERT_EQ(e.wait(), 0) << readString(dir / "cli.err");
        ASSERT_EQ(::umount(mnt.c_str()), 0);

        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        rlimit low = limit;
        low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        lowered = true;
    }

    void TearDown() override
    {
        if (lowered)
            ::setrlimit(RLIMIT_NOFILE, &limit);
        (void)::umount2(mnt.c_str(), MNT_DETACH);
    }

    bool mount(const fs::path& image) const
    {
        fs::create_directories(mnt);
        return runQuietly("mount -t ext4 -o loop '" + image.string() + "' '" + mnt.string() + "'");
    }

    static fs::path aged(const fs::path& f) { return f.string() + ".age"; }

    Process start(const fs::path& root, bool encrypt, const char* jobs) const
    {
        std::vector<std::string> args;
        if (encrypt)
            args = {"encrypt", "--mode", "age", "--recipient", identity->recipient().toString()};
        else
            args = {"decrypt", "-i", (dir / "key").string()};
        args.insert(args.end(), {"--jobs", jobs, "--"});
        for (const fs::path& f : names)
            args.push_back((encrypt ? root / f : aged(root / f)).string());
        return Process::start(Command(TALVORIN_CLI_PATH, args)
                                  .err(Stream::file(dir / "cli.err"))
                                  .deadline(std::chrono::seconds(60)));
    }

    bool opensTo(const fs::path& f, const Bytes& want) const
    {
        const std::shared_ptr<const age::Identity> ids[] = {identity};
        auto opened = age::decryptBuffer(readBytes(f), ids, {});
        return opened && opened.value() == want;
    }

    // The disk as it came back: how many files are plain and how many age;
    // fails the test for a file under neither name, a name that holds
    // anything but the whole plain text or a whole age file of it, or a
    // name no file has (a temp file the cut left aside).
    std::pair<std::size_t, std::size_t> check(const fs::path& root) const
    {
        std::size_t plainCount = 0, ageCount = 0;
        std::vector<std::string> bad;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const fs::path f = root / names[i];
            const bool p = fs::exists(f), a = fs::exists(aged(f));
            if (!p && !a)
                bad.push_back(names[i].string() + ": under neither name");
            if (p && readBytes(f) != plain[i])
                bad.push_back(names[i].string() + " is not the whole plain text");
            if (a && !opensTo(aged(f), plain[i]))
                bad.push_back(aged(names[i]).string() + " is not a whole age file of it");
            plainCount += p;
            ageCount += a;
        }
        if (!bad.empty()) {
            std::string some;
            for (std::size_t k = 0; k < std::min<std::size_t>(bad.size(), 8); ++k)
                some += "\n  " + bad[k];
            ADD_FAILURE() << bad.size() << " files lost or damaged:" << some;
        }
        std::set<fs::path> known;
        for (const fs::path& n : names) {
            known.insert(n);
            known.insert(aged(n));
        }
        for (int d = 0; d < kDirectories; ++d)
            for (const auto& e : fs::directory_iterator(root / std::to_string(d))) {
                const fs::path name = fs::relative(e.path(), root);
                if (!known.count(name) && name.filename() != "SEtemp.bfr")
                    ADD_FAILURE() << "left behind: " << name;
            }
        return {plainCount, ageCount};
    }

    // Mounts the disk after the cut, checks it, and checks the file system.
    std::pair<std::size_t, std::size_t> recover()
    {
        if (!mount(image)) {
            ADD_FAILURE() << "the disk does not mount after the cut";
            return {};
        }
        const auto counts = check(mnt);
        EXPECT_EQ(::umount(mnt.c_str()), 0);
        EXPECT_TRUE(runQuietly("e2fsck -fn '" + image.string() + "'")) << "the file system came back damaged";
        return counts;
    }

    rlimit limit{};
    bool lowered = false;
    ScratchDir scratch{"talvorin-cliagepowerloss"};
    const fs::path& dir = scratch.path();
    const fs::path plainImage = dir / "plain.img";
    const fs::path ageImage = dir / "age.img";
    const fs::path image = dir / "disk.img";
    const fs::path mnt = dir / "mnt";
    const std::shared_ptr<const age::X25519Identity> identity =
        std::make_shared<const age::X25519Identity>(age::X25519Identity::generate());
    std::vector<fs::path> names;
    std::vector<Bytes> plain;
};

TEST_F(CliAgePowerLoss, APowerCutAtAnyPointLeavesEachFilePlainAgeOrBoth)
{
    for (const bool encrypt : {true, false}) {
        const char* const way = encrypt ? "encrypting" : "decrypting";
        const fs::path& from = encrypt ? plainImage : ageImage;
        // A whole run, the power cut as it ends: what it reported done is
        // on the disk, old names gone. It also counts the run's flushes.
        std::uint64_t flushes = 0;
        Clock::duration took{};
        {
            SCOPED_TRACE(std::string("a whole run, ") + way);
            ASSERT_TRUE(runQuietly("cp --sparse=always '" + from.string() + "' '" + image.string() + "'"));
            PowerCutMount disk(image, dir / "cut");
            if (!disk.why.empty()) {
                GTEST_SKIP() << disk.why;
            }
            ASSERT_TRUE(disk.mounted()) << disk.failure;
            const std::uint64_t before = disk.counts().flushes;
            const auto t0 = Clock::now();
            Process p = start(disk.path(), encrypt, "4");
            ASSERT_TRUE(p) << p.error();
            ASSERT_EQ(p.wait(), 0) << readString(dir / "cli.err");
            took = Clock::now() - t0;
            flushes = disk.counts().flushes - before;
            ASSERT_TRUE(disk.cut(0, 0));
            EXPECT_TRUE(disk.shutDown()) << disk.log();
            const auto [plainCount, ageCount] = recover();
            EXPECT_EQ(plainCount, encrypt ? 0 : names.size());
            EXPECT_EQ(ageCount, encrypt ? names.size() : 0);
        }

        // Cuts at flushes spread over the run, and at times into it; some
        // lose every unflushed write, others keep a random half of them.
        const unsigned base = std::random_device{}();
        for (int r = 0; r < 6; ++r) {
            const unsigned seed = base + static_cast<unsigned>(r);
            SCOPED_TRACE(std::string(way) + ", round " + std::to_string(r) + ", seed " + std::to_string(seed));
            std::mt19937 draw(seed);
            const double into = std::uniform_real_distribution<double>(0.05, 0.95)(draw);
            const unsigned keep = r % 2 ? 50 : 0;
            ASSERT_TRUE(runQuietly("cp --sparse=always '" + from.string() + "' '" + image.string() + "'"));
            PowerCutMount disk(image, dir / "cut");
            ASSERT_TRUE(disk.mounted()) << disk.failure << disk.why;
            const bool atFlush = r < 4;
            if (atFlush) {
                ASSERT_TRUE(disk.arm(disk.counts().flushes + 1 +
                                         static_cast<std::uint64_t>(into * static_cast<double>(flushes)),
                                     keep, seed));
            }
            Process p = start(disk.path(), encrypt, r % 3 ? "4" : "1");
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
            (void)recover();
        }
    }
}

}  // namespace
}  // namespace talvorin::testing
