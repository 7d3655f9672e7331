// The CLI at the edges of its machine: a nearly full disk, and a low limit on
// open descriptors. Many small files must still go through as jobs of their
// own would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/loopmount.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

struct Ran {
    int exitCode = -1;
    std::string err;
};

// The tool on `args` in `dir`, the password on standard input, under the
// limits given as prlimit takes them ("--nofile=20").
Ran runTool(const fs::path& dir, std::vector<std::string> args, const std::vector<std::string>& limits = {})
{
    std::vector<std::string> all = limits;
    if (!limits.empty())
        all.push_back(TALVORIN_CLI_PATH);  // prlimit sets them, then runs the tool
    all.insert(all.end(), args.begin(), args.end());
    Process p = Process::start(Command(limits.empty() ? TALVORIN_CLI_PATH : "prlimit", all)
                                   .workdir(dir)
                                   .in(Stream::text("pw\n"))
                                   .err(Stream::pipe())
                                   .deadline(std::chrono::seconds(120)));
    if (!p) {
        ADD_FAILURE() << p.error();
        return {};
    }
    Ran r;
    p.read(p.pipe(2), r.err);
    p.wait();
    r.exitCode = p.exitCode();
    return r;
}

// Files of 20 to 30 KB named f0000, f0001, ... in `dir`, and their names.
std::string fileName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    return name;
}

std::size_t fileSize(int i) { return 20'000u + static_cast<std::size_t>((i * 37) % 10'000); }

std::string fileContent(int i) { return std::string(fileSize(i), static_cast<char>('a' + i % 26)); }

std::vector<std::string> makeFiles(const fs::path& dir, int count)
{
    std::vector<std::string> names{"encrypt", "--password-stdin"};
    for (int i = 0; i < count; ++i) {
        writeBytes(dir / fileName(i), fileContent(i));
        names.push_back(fileName(i));
    }
    return names;
}

// How many of the first `count` files hold what makeFiles wrote.
int plainFiles(const fs::path& dir, int count)
{
    int plain = 0;
    for (int i = 0; i < count; ++i)
        plain += readString(dir / fileName(i)) == fileContent(i);
    return plain;
}

// With 200 KiB free, a batch cannot hold all its outputs: the files that
// find the disk full are done once the batch before them has let its room go.
TEST(CliLimits, ANearlyFullDiskStillTakesEverySmallFile)
{
    // Workers sharing the batch, and one thread whose batch commits aside.
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "1"}}) {
        SCOPED_TRACE(jobs.empty() ? "default jobs" : "one job");
        ScratchDir scratch("talvorin-diskfull");
        LoopMount disk(scratch.path(), "ext4", "24M", "-m 0");
        if (!disk.mounted())
            GTEST_SKIP() << disk.why;
        std::vector<std::string> args = makeFiles(disk.path(), 400);
        struct statvfs vfs{};
        ASSERT_EQ(::statvfs(disk.path().c_str(), &vfs), 0);
        const std::uint64_t freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        ASSERT_GT(freeBytes, 400u << 10) << "the image is too small for the test";
        const int filler = ::open((disk.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0);
        ASSERT_EQ(::posix_fallocate(filler, 0, static_cast<off_t>(freeBytes - (200u << 10))), 0);
        ::close(filler);
        args.insert(args.begin() + 1, jobs.begin(), jobs.end());
        const Ran r = runTool(disk.path(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
        int encrypted = 0;
        for (int i = 0; i < 400; ++i)
            encrypted += fs::file_size(disk.path() / fileName(i)) == fileSize(i) + 24;
        EXPECT_EQ(encrypted, 400);
    }
}

// Under ulimit -n 20 the command takes as many workers, and batches as
// large, as the limit leaves room for: no file fails for want of one.
TEST(CliLimits, ALowDescriptorLimitFailsNoFile)
{
    ScratchDir scratch("talvorin-nofile");
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "8"}}) {
        SCOPED_TRACE(jobs.empty() ? "default jobs" : "eight jobs");
        std::vector<std::string> args = makeFiles(scratch.path(), 600);
        args.insert(args.begin() + 1, jobs.begin(), jobs.end());
        const Ran encrypted = runTool(scratch.path(), args, {"--nofile=20"});
        EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err.substr(0, 2000);
        args[0] = "decrypt";
        const Ran decrypted = runTool(scratch.path(), args, {"--nofile=20"});
        EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err.substr(0, 2000);
        EXPECT_EQ(plainFiles(scratch.path(), 600), 600);
    }
}

// A user at the limit of their processes has no thread to give the tool:
// its work is then done on its own thread, and every file still goes
// through, small ones in batches and a large one read and written ahead.
TEST(CliLimits, NoThreadToGiveFailsNoFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the process limit does not hold for root";
    ScratchDir scratch("talvorin-nproc");
    // A known pair: the identity's recipient.
    writeBytes(scratch.path() / "key.txt",
               "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX\n");
    const std::string large(24u << 20, 'L');
    const struct {
        const char* what;
        std::vector<std::string> encrypt, decrypt;
        const char* suffix;
    } modes[] = {
        {"legacy", {"encrypt", "--password-stdin"}, {"decrypt", "--password-stdin"}, ""},
        {"age",
         {"encrypt", "--mode", "age", "--recipient", "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj"},
         {"decrypt", "-i", "key.txt"},
         ".age"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.what);
        writeBytes(scratch.path() / "large", large);
        std::vector<std::string> names = makeFiles(scratch.path(), 200);
        names.erase(names.begin(), names.begin() + 2);  // the command makeFiles puts first
        names.push_back("large");
        std::vector<std::string> args = m.encrypt;
        args.insert(args.end(), names.begin(), names.end());
        const Ran encrypted = runTool(scratch.path(), args, {"--nproc=1"});
        EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err.substr(0, 2000);
        args = m.decrypt;
        for (const std::string& n : names)
            args.push_back(n + m.suffix);
        const Ran decrypted = runTool(scratch.path(), args, {"--nproc=1"});
        EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err.substr(0, 2000);
        EXPECT_EQ(plainFiles(scratch.path(), 200), 200);
        EXPECT_EQ(readString(scratch.path() / "large"), large);
    }
}

}  // namespace
}  // namespace talvorin::testing
