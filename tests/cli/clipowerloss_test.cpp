// Power lost during a run of the CLI over many small files, whose outputs
// reach the disk in batches: once the disk comes back (its journal replayed
// on mount), every file holds its old content or its new, none is missing,
// cut short or beside a copy, and a run that said it succeeded lost nothing.
//
// What the cut models: a disk with a volatile write cache that loses every
// write not yet flushed when the power goes, the kernel's page cache and
// whatever it had not yet sent to the disk lost with it. Some rounds lose
// the whole cache; others keep a random half of it, in 4 KiB pieces, as a
// disk that writes its cache back in an order of its own. What it does not
// model: a disk that acknowledges a flush it never made, a torn 4 KiB block,
// damage to what was already on the medium, or a machine that keeps some
// state past the cut (the program is killed right after it, and anything
// it does in between never reaches the disk).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/expected.h"
#include "support/filelimit.h"
#include "support/powercut.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/shellcommand.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVORIN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TALVORIN_UNDER_ASAN 1
#endif

constexpr const char* kTemp = "SEtemp.bfr";
constexpr int kDirectories = 3;
constexpr int kFilesPerDirectory = 200;

bool run(const std::string& cmd) { return runQuietly(cmd); }

// Where in a run the power goes.
enum class CutAt {
    Delay,    // a random time into the run
    Flush,    // one of the disk's flushes, most of them the batches' syncs
    Renames,  // once a random number of files have taken their outputs
};

struct Round {
    CutAt at;
    unsigned keepPercent;  // of the writes not yet flushed
    const char* jobs;
};

class CliPowerLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting disk images takes root";
        if (!run("command -v mkfs.ext4"))
            GTEST_SKIP() << "no mkfs.ext4 here";
        for (int d = 0; d < kDirectories; ++d)
            for (int f = 0; f < kFilesPerDirectory; ++f) {
                const unsigned seed = static_cast<unsigned>(d * 1000 + f);
                names.push_back(fs::path(std::to_string(d)) / ("f" + std::to_string(f)));
                plain.push_back(randomBytes(1 + (seed * 7919u) % 6000, seed));
            }
        // Two above the batches' size limit, which take the per-file path.
        for (int i = 0; i < 2; ++i) {
            names.push_back(fs::path(std::to_string(i)) / "large");
            plain.push_back(randomBytes((3u << 19) + i, 90 + i));
        }
        for (const Bytes& p : plain)
            encrypted.push_back(encryptedForm(p, bytesOf("pw"), cipher::Mode::Full));

        // The disk as every round starts it, made once.
        ASSERT_TRUE(makeExt4Image(pristine, "64M"));
        if (!mountImage(pristine))
            GTEST_SKIP() << "cannot mount a loop device here";
        for (std::size_t i = 0; i < names.size(); ++i) {
            fs::create_directories((recovered / names[i]).parent_path());
            writeBytes(recovered / names[i], plain[i]);
        }
        ASSERT_EQ(::umount(recovered.c_str()), 0);

        // A low descriptor limit, inherited by the tool, makes its batches
        // small: many commits in a run, so the cuts land between and within
        // them.
        ASSERT_NO_FATAL_FAILURE(fileLimit.lower(256));
    }

    void TearDown() override
    {
        // A check that stopped half-way may have left the disk mounted.
        (void)::umount2(recovered.c_str(), MNT_DETACH);
    }

    bool mountImage(const fs::path& from) const
    {
        fs::create_directories(recovered);
        return run("mount -t ext4 -o loop '" + from.string() + "' '" + recovered.string() + "'");
    }

    Process start(const fs::path& root, const std::vector<std::size_t>& which, const char* jobs) const
    {
        std::vector<std::string> args = {"encrypt", "--password-stdin", "--jobs", jobs, "--"};
        for (std::size_t i : which)
            args.push_back((root / names[i]).string());
        return Process::start(Command(TALVORIN_CLI_PATH, args)
                                  .in(Stream::text("pw\n"))
                                  .err(Stream::file(scratch / "cli.err"))
                                  .deadline(std::chrono::seconds(60)));
    }

    std::vector<std::size_t> all() const
    {
        std::vector<std::size_t> every(names.size());
        for (std::size_t i = 0; i < every.size(); ++i)
            every[i] = i;
        return every;
    }

    // The files still old on the disk as it came back; fails the test for a
    // file neither old nor new, a missing one, or a name no file of the test
    // has. A temp file may be left in a directory: the new content of one
    // of its files that still holds the old, whose rename the cut undid.
    std::vector<std::size_t> checkOldOrNew(const fs::path& root) const
    {
        std::vector<std::size_t> old;
        std::vector<std::string> bad;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const fs::path f = root / names[i];
            if (!fs::exists(f)) {
                bad.push_back(names[i].string() + " is missing");
                continue;
            }
            const Bytes now = readBytes(f);
            if (now == plain[i])
                old.push_back(i);
            else if (now != encrypted[i])
                bad.push_back(names[i].string() + " is neither old nor new (" + std::to_string(now.size()) + " bytes" +
                              (std::all_of(now.begin(), now.end(), [](std::uint8_t b) { return b == 0; })
                                   ? ", all zero)"
                                   : ")"));
        }
        if (!bad.empty()) {
            std::string some;
            for (std::size_t k = 0; k < std::min<std::size_t>(bad.size(), 8); ++k)
                some += "\n  " + bad[k];
            ADD_FAILURE() << bad.size() << " files are missing or neither old nor new:" << some;
        }
        std::set<fs::path> known(names.begin(), names.end());
        EXPECT_EQ(entriesOf(root), (std::vector<std::string>{"0", "1", "2", "lost+found"}));
        for (int d = 0; d < kDirectories; ++d)
            for (const auto& e : fs::directory_iterator(root / std::to_string(d))) {
                const fs::path name = fs::relative(e.path(), root);
                if (known.count(name))
                    continue;
                if (name.filename() != kTemp) {
                    ADD_FAILURE() << "left behind: " << name;
                    continue;
                }
                const Bytes temp = readBytes(e.path());
                const bool pending = std::any_of(old.begin(), old.end(), [&](std::size_t i) {
                    return names[i].parent_path() == name.parent_path() && encrypted[i] == temp;
                });
                EXPECT_TRUE(pending) << name << " (" << temp.size()
                                     << " bytes) is not the new content of a file of its folder still old";
            }
        return old;
    }

    // Brings the disk back as a machine would after the cut, checks every
    // file, and runs the tool again over those still old: the job completes
    // and a temp the cut left goes. Then the file system must be clean.
    // The files still old before the second run.
    std::vector<std::size_t> recover()
    {
        std::vector<std::size_t> old;
        if (!mountImage(image)) {
            ADD_FAILURE() << "the disk does not mount after the cut";
            return old;
        }
        old = checkOldOrNew(recovered);
        if (!old.empty()) {
            Process again = start(recovered, old, "2");
            EXPECT_TRUE(again) << again.error();
            again.wait();
            EXPECT_EQ(again.exitCode(), 0) << readString(scratch / "cli.err");
            for (std::size_t i : old)
                EXPECT_EQ(readBytes(recovered / names[i]), encrypted[i]) << names[i] << " after the second run";
        }
        for (int d = 0; d < kDirectories; ++d)
            EXPECT_FALSE(fs::exists(recovered / std::to_string(d) / kTemp)) << "the second run left the temp in " << d;
        EXPECT_EQ(::umount(recovered.c_str()), 0);
        EXPECT_TRUE(run("e2fsck -fn '" + image.string() + "'")) << "the file system came back damaged";
        return old;
    }

    void freshImage() const
    {
        ASSERT_TRUE(run("cp --sparse=always '" + pristine.string() + "' '" + image.string() + "'"));
    }

    LowFileLimit fileLimit;
    ScratchDir scratch{"talvorin-clipowerloss"};
    const fs::path& dir = scratch.path();
    const fs::path pristine = dir / "pristine.img";
    const fs::path image = dir / "disk.img";
    const fs::path recovered = dir / "recovered";
    std::vector<fs::path> names;
    std::vector<Bytes> plain;
    std::vector<Bytes> encrypted;
};

// Waits until `p` ends or `done` says the power is out; then cuts it,
// should it still be on.
// The disk itself, for the test below to mean anything: what was synced
// before the cut is there afterwards, what was only written is not, and
// nothing written after the cut reaches it.
TEST(PowerCutDisk, KeepsWhatWasFlushedAndLosesTheRest)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting disk images takes root";
    if (!run("command -v mkfs.ext4"))
        GTEST_SKIP() << "no mkfs.ext4 here";
    ScratchDir scratch("talvorin-powercutdisk");
    const fs::path image = scratch / "disk.img";
    ASSERT_TRUE(makeExt4Image(image, "16M"));
    {
        PowerCutMount disk(image, scratch.path());
        if (!disk.why.empty()) {
            GTEST_SKIP() << disk.why;
        }
        ASSERT_TRUE(disk.mounted()) << disk.failure;
        const fs::path synced = disk.path() / "synced", unsynced = disk.path() / "unsynced";
        writeBytes(synced, "on the disk");
        ASSERT_EQ(Process::start(Command("sync", {synced.string()})).wait(), 0);
        writeBytes(unsynced, "in the cache");
        ASSERT_TRUE(disk.cut(0, 0));
        writeBytes(disk.path() / "late", "after the cut");
        ASSERT_EQ(Process::start(Command("sync", {"-f", synced.string()})).wait(), 0);
        EXPECT_TRUE(disk.counts().cut);
        EXPECT_TRUE(disk.shutDown()) << disk.log();
    }
    const fs::path mnt = scratch / "again";
    fs::create_directories(mnt);
    ASSERT_TRUE(run("mount -t ext4 -o loop '" + image.string() + "' '" + mnt.string() + "'"));
    EXPECT_EQ(readString(mnt / "synced"), "on the disk");
    EXPECT_EQ(entriesOf(mnt), (std::vector<std::string>{"lost+found", "synced"}));
    EXPECT_EQ(::umount(mnt.c_str()), 0);
}

template <typename Done>
void cutWhen(PowerCutMount& disk, Process& p, unsigned keep, unsigned seed, Done done)
{
    while (!p.ended() && !done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!disk.counts().cut) {
        EXPECT_TRUE(disk.cut(keep, seed));
    }
}

TEST_F(CliPowerLoss, APowerCutAtAnyPointLeavesEveryFileOldOrNew)
{
    // Whole runs, to know how long each takes and how many flushes it
    // makes; the power goes as each ends, so all it reported done must be
    // on the disk. The small files alone, one after another, end with a
    // batch: nothing but its own syncs makes its renames durable.
    std::vector<std::size_t> small;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (plain[i].size() < (1u << 20))
            small.push_back(i);
    struct Whole {
        const char* jobs;
        std::vector<std::size_t> files;
        Clock::duration took{};
        std::uint64_t flushes = 0;
    };
    Whole wholes[] = {{"4", all()}, {"1", small}};
    for (Whole& w : wholes) {
        SCOPED_TRACE(std::string("a whole run, --jobs ") + w.jobs);
        freshImage();
        PowerCutMount disk(image, dir);
        if (!disk.why.empty()) {
            GTEST_SKIP() << disk.why;
        }
        ASSERT_TRUE(disk.mounted()) << disk.failure;
        const std::uint64_t before = disk.counts().flushes;
        const auto t0 = Clock::now();
        Process whole = start(disk.path(), w.files, w.jobs);
        ASSERT_TRUE(whole) << whole.error();
        whole.wait();
        w.took = Clock::now() - t0;
        ASSERT_EQ(whole.exitCode(), 0) << readString(scratch / "cli.err");
        w.flushes = disk.counts().flushes - before;
        ASSERT_GT(w.flushes, 0u);
        ASSERT_TRUE(disk.cut(0, 0));
        EXPECT_TRUE(disk.shutDown()) << disk.log();
        const std::vector<std::size_t> old = recover();
        EXPECT_EQ(old.size(), names.size() - w.files.size()) << "files the run reported done are old after the cut";
    }
    const auto wholeRun = [&](const char* jobs) -> const Whole& {
        return std::string(jobs) == wholes[0].jobs ? wholes[0] : wholes[1];
    };

    static constexpr Round kRounds[] = {
        {CutAt::Flush, 0, "4"},   {CutAt::Renames, 0, "1"}, {CutAt::Delay, 50, "4"},
        {CutAt::Flush, 50, "1"},  {CutAt::Renames, 50, "4"}, {CutAt::Delay, 0, "1"},
        {CutAt::Flush, 0, "1"},   {CutAt::Renames, 0, "4"}, {CutAt::Delay, 50, "1"},
        {CutAt::Flush, 50, "4"},  {CutAt::Renames, 50, "1"}, {CutAt::Delay, 0, "4"},
    };
#ifdef TALVORIN_UNDER_ASAN
    constexpr std::size_t kCount = 6;
#else
    constexpr std::size_t kCount = std::size(kRounds);
#endif
    const unsigned base = std::random_device{}();
    std::size_t withOld = 0, withNew = 0;
    for (std::size_t r = 0; r < kCount; ++r) {
        const Round& round = kRounds[r];
        const unsigned seed = base + static_cast<unsigned>(r);
        SCOPED_TRACE("round " + std::to_string(r) + ", seed " + std::to_string(seed));
        std::mt19937 draw(seed);
        const double into = std::uniform_real_distribution<double>(0.02, 0.9)(draw);
        const Whole& whole = wholeRun(round.jobs);

        freshImage();
        PowerCutMount disk(image, dir);
        ASSERT_TRUE(disk.mounted()) << disk.failure << disk.why;
        int watch = -1;
        std::size_t renamed = 0;
        if (round.at == CutAt::Renames) {
            watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            for (int d = 0; d < kDirectories; ++d)
                ASSERT_GE(::inotify_add_watch(watch, (disk.path() / std::to_string(d)).c_str(), IN_MOVED_TO), 0);
        }
        if (round.at == CutAt::Flush) {
            const auto nth = static_cast<std::uint64_t>(into * static_cast<double>(whole.flushes)) + 1;
            ASSERT_TRUE(disk.arm(disk.counts().flushes + nth, round.keepPercent, seed));
        }

        Process p = start(disk.path(), all(), round.jobs);
        ASSERT_TRUE(p) << p.error();
        switch (round.at) {
        case CutAt::Delay: {
            // Runs vary in length: the cut stays within the shortest.
            const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(whole.took * into * 0.8);
            cutWhen(disk, p, round.keepPercent, seed, [&] { return Clock::now() >= when; });
            break;
        }
        case CutAt::Flush:
            cutWhen(disk, p, round.keepPercent, seed, [&] { return disk.counts().cut; });
            break;
        case CutAt::Renames: {
            const auto enough = static_cast<std::size_t>(into * static_cast<double>(names.size()));
            cutWhen(disk, p, round.keepPercent, seed, [&] {
                alignas(inotify_event) char buf[4096];
                for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
                    for (char* at = buf; at < buf + n;) {
                        const auto* e = reinterpret_cast<const inotify_event*>(at);
                        if (e->len == 0 || std::string(e->name) != kTemp)
                            ++renamed;
                        at += sizeof(inotify_event) + e->len;
                    }
                return renamed >= enough;
            });
            ::close(watch);
            break;
        }
        }
        p.signal(SIGKILL);
        p.wait();
        EXPECT_TRUE(disk.shutDown()) << disk.log();
        const std::size_t old = recover().size();
        withOld += old > 0;
        withNew += old < names.size();
    }
    // Cuts spread over the runs find some files done and some not.
    EXPECT_GT(withOld, 0u);
    EXPECT_GT(withNew, 0u);
}

}  // namespace
}  // namespace talvorin::testing
