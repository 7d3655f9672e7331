// Small files' outputs made durable together: a fault at each step of a
// batch's commit leaves every file old or new, and the loop's report says
// which.

#include "jobs/batch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cipher/keytable.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/filecommands.h"
#include "support/expected.h"
#include "support/faultenv.h"
#include "support/hookenv.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::jobs;
using talvorin::testing::FaultEnv;

namespace {

using namespace talvorin::testing;

const Bytes kPassword = talvorin::testing::bytesOf("batch password");

class Failures : public Reporter {
public:
    void refused(const fs::path& file, const std::string& message) override { failed(file, message); }
    void failed(const fs::path& file, const std::string& message) override
    {
        told.push_back(file.filename().string() + " | " + message);
    }
    std::vector<std::string> told;
};

class CommitBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        for (int i = 0; i < kFiles; ++i) {
            names.push_back("f" + std::to_string(i) + ".txt");
            plain.push_back(Bytes(static_cast<std::size_t>(100 + 700 * i), static_cast<std::uint8_t>('a' + i)));
            writeBytes(dir / names.back(), plain.back());
        }
    }
    Bytes encrypted(const Bytes& b) const
    {
        return talvorin::testing::encryptedForm(b, kPassword, cipher::Mode::Full);
    }
    // `count` small files in a folder of their own, named m0, m1, ...
    std::vector<std::string> manyFiles(const fs::path& in, int count) const
    {
        fs::create_directory(in);
        std::vector<std::string> made;
        for (int i = 0; i < count; ++i) {
            made.push_back("m" + std::to_string(i));
            writeBytes(in / made.back(), bytesOf("small file " + std::to_string(i)));
        }
        return made;
    }
    std::string message(int i, int err) const { return names[i] + " | " + (dir / names[i]).string() + ": " + systemErrorText(err); }

    static constexpr int kFiles = 5;
    talvorin::testing::ScratchDir scratch{"talvorin-batch"};
    const fs::path& dir = scratch.path();
    std::vector<std::string> names;
    std::vector<Bytes> plain;
};

// Each step of the commit failing: the batch's sync fails every file (none
// is touched), a temp name or a rename in the middle fails that file alone,
// and a failing directory sync (best effort, as after each file) fails none.
TEST_F(CommitBatchTest, AFaultAtEachStepLeavesEveryFileOldOrNewAndSaysWhich)
{
    struct Case {
        const char* what;
        FaultEnv::Call call;
        int nth;
        std::vector<int> failing;  // the files left old, each with a message
    };
    const Case cases[] = {
        {"the batch's sync", FaultEnv::Call::Syncfs, 1, {0, 1, 2, 3, 4}},
        {"the third temp name", FaultEnv::Call::LinkFd, 3, {2}},
        {"the third rename", FaultEnv::Call::Rename, 3, {2}},
        {"the directory's sync", FaultEnv::Call::Fsync, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < kFiles; ++i)
            writeBytes(dir / names[i], plain[i]);
        FaultEnv env;
        env.failOn(c.call, c.nth, EIO);
        Failures reporter;
        const LoopOutcome out =
            encryptFiles(Selection::of(dir.string(), names), kPassword, cipher::Mode::Full, {}, reporter, env);
        EXPECT_EQ(env.calls(FaultEnv::Call::Syncfs), 1) << "one sync for the batch";
        std::vector<std::string> expected;
        for (int i : c.failing)
            expected.push_back(message(i, EIO));
        EXPECT_EQ(reporter.told, expected);
        EXPECT_EQ(out.failed, static_cast<int>(c.failing.size()));
        EXPECT_EQ(out.done, kFiles - out.failed);
        for (int i = 0; i < kFiles; ++i) {
            const bool failed = std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end();
            EXPECT_EQ(readBytes(dir / names[i]), failed ? plain[i] : encrypted(plain[i])) << names[i];
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
            ++entries;
        EXPECT_EQ(entries, names.size()) << "no temp file left";
    }
}

// A file named twice in one command (here through a link) is read the
// second time only once its first output has taken its place: two layers,
// as when each ran on its own.
TEST_F(CommitBatchTest, AFileNamedAgainWaitsForItsFirstOutput)
{
    fs::create_symlink(names[0], dir / "link");
    Failures reporter;
    const LoopOutcome out = encryptFiles(Selection::of(dir.string(), {names[0], names[1], "link"}), kPassword,
                                         cipher::Mode::Full, {}, reporter, systemEnv());
    EXPECT_EQ(out.done, 3);
    EXPECT_TRUE(reporter.told.empty());
    EXPECT_EQ(readBytes(dir / names[0]), encrypted(encrypted(plain[0])));
    EXPECT_EQ(readBytes(dir / names[1]), encrypted(plain[1]));
}

// Another program that writes the file while its output waits for the
// batch keeps its write: the job fails and leaves the file to it. Its open
// breaks the job's lease and waits until the job lets the file go; without
// a lease the write shows in the file's times and size.
TEST_F(CommitBatchTest, AFileWrittenWhileItsOutputWaitsIsLeftToTheWriter)
{
    const CommandKeys keys(kPassword);
    FileJob job;
    job.file = dir / names[1];
    job.key = keys.forMode(cipher::Mode::Full);
    auto staged = stageFileJob(job);
    ASSERT_TRUE(staged) << staged.message();
    ASSERT_TRUE(staged.value()) << "a small file's job waits for a batch";
    const Bytes changed = bytesOf("written meanwhile");
    std::thread writer([&] { writeBytes(dir / names[1], changed); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    DirectorySyncs syncs;
    const Status s = staged.value()->finish(syncs);
    staged.value().reset();
    writer.join();
    const std::string shown = (dir / names[1]).string() + ": ";
    EXPECT_TRUE(s.message() == shown + "ANOTHER PROGRAM OPENED THE FILE FOR WRITING WHILE IT WAS PROCESSED. IT IS LEFT "
                                       "AS IT WAS, FOR THAT PROGRAM." ||
                s.message() == shown + "THE FILE WAS CHANGED BY ANOTHER PROGRAM WHILE IT WAS PROCESSED. IT IS LEFT AS "
                                       "IT IS NOW.")
        << s.message();
    EXPECT_EQ(readBytes(dir / names[1]), changed);
    EXPECT_FALSE(fs::exists(dir / kTempName));
}

// Workers share one batch: whichever fills it commits it, and every file's
// outcome is told once.
TEST_F(CommitBatchTest, ABatchFilledFromSeveralThreadsCommitsEachFileOnce)
{
    CommitBatch batch(systemEnv(), CommitBatch::Limits{2, 1u << 20, std::chrono::seconds(10)});
    const CommandKeys keys(kPassword);
    std::vector<int> told(kFiles, 0);
    std::mutex mutex;
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            for (int i = w; i < kFiles; i += 2) {
                FileJob job;
                job.file = dir / names[static_cast<std::size_t>(i)];
                job.key = keys.forMode(cipher::Mode::Full);
                auto staged = stageFileJob(job);
                ASSERT_TRUE(staged && staged.value());
                batch.add(std::move(staged).value(), [&, i](const Status& s) {
                    EXPECT_TRUE(s) << s.message();
                    std::lock_guard lock(mutex);
                    ++told[static_cast<std::size_t>(i)];
                });
            }
        });
    for (auto& w : workers)
        w.join();
    batch.commit();
    EXPECT_EQ(told, std::vector<int>(kFiles, 1));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(readBytes(dir / names[i]), encrypted(plain[i])) << names[i];
}

// A loop's own batch is committed on a thread of its own while the loop
// goes on: every outcome is still told on the loop's thread, in the files'
// order, and a job finished on the other thread never calls the loop's
// yield hook (a window's, which must run on the window's thread), not even
// while it waits for a temp name another job holds.
TEST_F(CommitBatchTest, ALoopHearsEveryOutcomeOnItsOwnThreadAndYieldsNowhereElse)
{
    const fs::path many = dir / "many";
    const std::vector<std::string> files = manyFiles(many, 100);
    // Another job holds the temp name until the first batch has waited for it twice.
    struct HeldTempEnv : FaultEnv {
        posix::UniqueFd holder;
        std::atomic<int> refused{0};
        int linkFd(int fd, const char* to) override
        {
            const int r = FaultEnv::linkFd(fd, to);
            const int err = errno;
            if (r != 0 && err == EEXIST && ++refused == 3)
                holder.reset();
            errno = err;
            return r;
        }
    } env;
    env.holder = posix::UniqueFd(::open((many / kTempName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(env.holder.valid());
    ASSERT_EQ(::flock(env.holder.get(), LOCK_EX), 0);
    for (int n = 2; n <= 100; n += 2)
        env.failOn(FaultEnv::Call::Rename, n, EIO);

    struct ThreadsSeen : Failures {
        void failed(const fs::path& file, const std::string& message) override
        {
            Failures::failed(file, message);
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        std::mutex mutex;
        std::set<std::thread::id> threads;
    } reporter;
    std::mutex mutex;
    std::set<std::thread::id> yielders;
    const YieldHook yield = [&] {
        std::lock_guard lock(mutex);
        yielders.insert(std::this_thread::get_id());
    };
    const LoopOutcome out = encryptFiles(Selection::of(many.string(), files), kPassword, cipher::Mode::Full, {},
                                         reporter, env, yield);

    EXPECT_EQ(env.refused, 3) << "the first batch waited for the temp name";
    EXPECT_GE(env.calls(FaultEnv::Call::Syncfs), 3) << "batches of 32, 64 and the rest";
    const std::set<std::thread::id> loopThread{std::this_thread::get_id()};
    EXPECT_EQ(reporter.threads, loopThread);
    EXPECT_EQ(yielders, loopThread);
    std::vector<std::string> expected;
    for (std::size_t i = 1; i < files.size(); i += 2)
        expected.push_back(files[i] + " | " + (many / files[i]).string() + ": " + systemErrorText(EIO));
    EXPECT_EQ(reporter.told, expected);
    EXPECT_EQ(out.done, 50);
    EXPECT_EQ(out.failed, 50);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Bytes plainText = bytesOf("small file " + std::to_string(i));
        EXPECT_EQ(readBytes(many / files[i]), i % 2 ? plainText : encrypted(plainText)) << files[i];
    }
    EXPECT_FALSE(fs::exists(many / kTempName));
}

// Committed aside, a full batch waits for the one being committed, and the
// producer waits once a second fills meanwhile: however slow the disk, the
// outputs held (two descriptors each) stay at three batches'.
TEST_F(CommitBatchTest, CommittedAsideTheProducerWaitsWhileAFullBatchWaits)
{
    const fs::path many = dir / "many";
    const std::vector<std::string> files = manyFiles(many, 10);
    struct HeldSyncEnv : SystemEnv {
        int syncfs(int fd) override
        {
            {
                std::unique_lock lock(mutex);
                letGo.wait(lock, [this] { return go; });
            }
            return SystemEnv::syncfs(fd);
        }
        void release()
        {
            {
                std::lock_guard lock(mutex);
                go = true;
            }
            letGo.notify_all();
        }
        std::mutex mutex;
        std::condition_variable letGo;
        bool go = false;
    } env;
    const CommandKeys keys(kPassword);
    std::atomic<int> added{0};
    std::mutex mutex;
    std::vector<std::thread::id> toldOn;
    std::thread::id producerThread;
    {
        CommitBatch batch(env, CommitBatch::Limits{2, 1u << 20, std::chrono::seconds(10)},
                          CommitBatch::Committer::Aside);
        std::thread producer([&] {
            producerThread = std::this_thread::get_id();
            for (const std::string& name : files) {
                FileJob job;
                job.file = many / name;
                job.key = keys.forMode(cipher::Mode::Full);
                job.env = env;
                auto staged = stageFileJob(job);
                ASSERT_TRUE(staged && staged.value());
                batch.add(std::move(staged).value(), [&](const Status& s) {
                    EXPECT_TRUE(s) << s.message();
                    std::lock_guard lock(mutex);
                    toldOn.push_back(std::this_thread::get_id());
                });
                ++added;
            }
            batch.commit();
            std::lock_guard lock(mutex);
            EXPECT_EQ(toldOn.size(), files.size()) << "all told once commit() returns";
        });
        // The first batch is held in its sync: the second waits, the third fills.
        for (int i = 0; i < 10'000 && added < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(added, 5);
        env.release();
        producer.join();
    }
    EXPECT_EQ(toldOn, std::vector<std::thread::id>(files.size(), producerThread));
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(readBytes(many / files[i]), encrypted(bytesOf("small file " + std::to_string(i)))) << files[i];
}

}  // namespace

// A batch renames while the next one syncs, so an explicit commit finds
// nothing held while an earlier batch still renames: it returns only once
// every output given before it has its file's name.
TEST_F(CommitBatchTest, ACommitWaitsForABatchStillRenaming)
{
    HookEnv env;
    std::mutex mutex;
    std::condition_variable renaming;
    bool inRename = false;
    env.beforeEachRename = [&](const char*, const char*) {
        {
            std::lock_guard lock(mutex);
            inRename = true;
        }
        renaming.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    CommitBatch batch(env, CommitBatch::Limits{2, 1u << 20, std::chrono::seconds(10)});
    const CommandKeys keys(kPassword);
    std::thread filler([&] {
        for (int i = 0; i < 2; ++i) {
            FileJob job;
            job.file = dir / names[static_cast<std::size_t>(i)];
            job.key = keys.forMode(cipher::Mode::Full);
            job.env = env;
            auto staged = stageFileJob(job);
            ASSERT_TRUE(staged && staged.value());
            batch.add(std::move(staged).value(), [](const Status& s) { EXPECT_TRUE(s) << s.message(); });
        }
    });
    {
        std::unique_lock lock(mutex);
        renaming.wait(lock, [&] { return inRename; });
    }
    batch.commit();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(readBytes(dir / names[i]), encrypted(plain[i])) << names[i];
    filler.join();
}
