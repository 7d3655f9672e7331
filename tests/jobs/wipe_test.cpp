/*
 * Checks wipeFile, deleteFile and the file system probes behind wipeWarnings. A wipe takes the
 * file through a rename to kWipeName, an overwrite with spaces, a sync and a delete, and the tests
 * follow that path through an Env that records calls or makes a chosen one fail. Whether a failure
 * comes before or after the rename decides what must be left: the old name with its content, or
 * the wipe name with the spaces written so far. The last tests mount real disk images and are
 * skipped where mounting is not allowed.
 */
#include "jobs/wipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/faultenv.h"
#include "support/loopmount.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using talvorin::Status;
using talvorin::systemErrorText;
using namespace talvorin::jobs;
using namespace talvorin::testing;

namespace {

// The real calls, with a log of what was done and a look at the wipe file
// at the moment it is deleted: what the disk is left holding.
class WatchingEnv : public FaultEnv {
public:
    // Records the bytes the call took, not the bytes asked for, so a failed write leaves no entry
    // and the list adds up to what reached the file.
    ssize_t write(int fd, const void* buf, size_t n) override
    {
        const ssize_t r = FaultEnv::write(fd, buf, n);
        if (r > 0)
            writes.push_back(static_cast<size_t>(r));
        return r;
    }
    int fdatasync(int fd) override
    {
        // Logged before the call is passed on, so a sync made to fail shows in the log as well.
        log.push_back("fdatasync");
        return FaultEnv::fdatasync(fd);
    }
    int unlink(const char* p) override
    {
        // Only the wipe file's delete is logged. The link fallback also unlinks the old name, and
        // that must not be taken for the final delete.
        if (fs::path(p).filename() == kWipeName) {
            log.push_back("unlink wipe file");
            // The content has to be read before the call below: once the unlink succeeds, the name
            // no longer leads to it.
            lastSeen = readString(p);
        }
        return FaultEnv::unlink(p);
    }
    std::vector<size_t> writes;
    std::vector<std::string> log;
    std::string lastSeen;
};

// Repeats 23 letters, 'a' to 'w' with the default seed, so no byte is a space that could pass for
// an overwritten one. Since 20000 % 23 is 13, the second chunk starts at 'n' and not at 'a', and
// content moved by a whole chunk would not compare equal.
std::string pattern(size_t n, char seed = 'a')
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i % 23);
    return s;
}

class WipeTest : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path p = dir / name;
        writeBytes(p, bytes);
        return p;
    }
    std::vector<std::string> entries() const { return entriesOf(dir); }
    ScratchDir scratch{"talvorin-wipe"};
    // Bound to the path held by scratch, so scratch must stay declared above it: members are
    // initialised in the order of their declaration.
    const fs::path& dir = scratch.path();
    // For tests that need a single environment. Its log, writes and armed faults last for the
    // whole test, which is why the loops below make a fresh one for each round.
    WatchingEnv env;
};

TEST_F(WipeTest, OverwritesEveryByteWithSpacesInChunksThenSyncsAndDeletes)
{
    struct Case {
        size_t length;
        std::vector<size_t> writes;
    };
    // Lengths on both sides of the 20000 byte chunk. 20000 must give one write with no empty one
    // after it, and 35000 gives 20000 and then the remaining 15000. An empty file gets no write,
    // yet is still synced and deleted.
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {19999, {19999}},
        {20000, {20000}},
        {35000, {20000, 15000}},
        {40000, {20000, 20000}},
        {50000, {20000, 20000, 10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        WatchingEnv watch;
        const fs::path file = write("LETTER.TXT", pattern(c.length));
        ASSERT_TRUE(wipeFile(watch, file)) << c.length;
        // Comparing the whole string checks the length too: the file was neither cut short nor
        // grown before its delete.
        EXPECT_EQ(watch.lastSeen, std::string(c.length, ' '));
        EXPECT_EQ(watch.writes, c.writes);
        // The order matters. Deleted before the sync, the file could give up its blocks while the
        // spaces were still only in memory, leaving the old bytes on the disk.
        EXPECT_EQ(watch.log, (std::vector<std::string>{"fdatasync", "unlink wipe file"}));
        EXPECT_TRUE(entries().empty());
    }
}

// The spaces reported are the spaces on the file: from 0 to its length, one
// report per chunk, each when the wipe file holds that many spaces.
TEST_F(WipeTest, ReportsTheSpacesWrittenAsTheyReachTheFile)
{
    for (const size_t length : {size_t{0}, size_t{1}, size_t{19999}, size_t{20000}, size_t{35000}, size_t{50000}}) {
        SCOPED_TRACE(length);
        const std::string content = pattern(length);
        const fs::path file = write("LETTER.TXT", content);
        std::vector<std::uint64_t> told;
        bool onTheFile = true;
        WatchingEnv watch;
        ASSERT_TRUE(wipeFile(watch, file, [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, length);
            told.push_back(done);
            // Read in the middle of the wipe, under the wipe name, so the rename must already be
            // done when the first report, 0, arrives.
            const std::string now = readString(dir / kWipeName);
            // For 35000 bytes the reports are 0, 20000 and 35000. At 20000 the file must hold
            // 20000 spaces followed by the old content from that offset on. One mismatch keeps the
            // flag false for the later reports.
            onTheFile = onTheFile && now == std::string(done, ' ') + content.substr(done);
        }));
        EXPECT_TRUE(onTheFile);
        // One more than the writes because of the opening report of 0. This has to be an ASSERT,
        // since the loop below reads told[i + 1].
        ASSERT_EQ(told.size(), watch.writes.size() + 1);
        EXPECT_EQ(told.front(), 0u);
        std::uint64_t sum = 0;
        for (size_t i = 0; i < watch.writes.size(); ++i) {
            EXPECT_EQ(told[i + 1] - told[i], watch.writes[i]);
            sum += told[i + 1] - told[i];
        }
        EXPECT_EQ(sum, length) << "one pass over the whole file";
        EXPECT_EQ(told.back(), length);
    }
}

// A file refused before the overwrite is never told; one whose write fails
// is told up to the spaces that reached it, not its length.
TEST_F(WipeTest, ReportsNothingBeyondWhatWasWritten)
{
    std::vector<std::uint64_t> told;
    // The three wipes in this test add to the same list, so it must still be empty after the two
    // refusals for the last comparison to hold.
    const auto note = [&](std::uint64_t done, std::uint64_t) { told.push_back(done); };
    EXPECT_FALSE(wipeFile(env, dir / "GONE.TXT", note));
    const fs::path file = write("LETTER.TXT", pattern(50000));
    write(std::string(kWipeName), "someone's file");
    EXPECT_FALSE(wipeFile(env, file, note));
    EXPECT_TRUE(told.empty());

    // Clears the way for the third wipe, which has to get past the rename to reach its failing
    // write.
    fs::remove(dir / kWipeName);
    env.failOn(FaultEnv::Call::Write, 2, ENOSPC);
    EXPECT_FALSE(wipeFile(env, file, note));
    // The first chunk arrived and was reported. The second failed, so neither 40000 nor the full
    // 50000 may appear.
    EXPECT_EQ(told, (std::vector<std::uint64_t>{0, 20000}));
}

TEST_F(WipeTest, ErrorsAfterTheRenameLeaveTheWipeFileOverwrittenSoFar)
{
    const std::string content = pattern(50000);
    struct Case {
        const char* what;
        FaultEnv::Call call;
        int nth;
        int err;
        std::string left;
    };
    // Ordered as the steps of a wipe. The first Open made through the environment comes after the
    // rename, so failing it leaves the content whole under the wipe name. With the second write
    // failing, 20000 spaces are followed by the old 30000 bytes. From the sync on, the file is all
    // spaces.
    const Case cases[] = {
        {"open", FaultEnv::Call::Open, 1, EACCES, content},
        {"second chunk", FaultEnv::Call::Write, 2, ENOSPC, std::string(20000, ' ') + content.substr(20000)},
        {"sync", FaultEnv::Call::Fdatasync, 1, EIO, std::string(50000, ' ')},
        {"close", FaultEnv::Call::Close, 1, EIO, std::string(50000, ' ')},
        {"delete", FaultEnv::Call::Unlink, 1, EACCES, std::string(50000, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchingEnv watch;
        watch.failOn(c.call, c.nth, c.err);
        const fs::path file = write("LETTER.TXT", content);
        const Status s = wipeFile(watch, file);
        ASSERT_FALSE(s);
        // The message gives both names, because the file can no longer be found under the one the
        // user knows.
        EXPECT_EQ(s.message(), file.string() + " (NOW " + (dir / kWipeName).string() + "): " + systemErrorText(c.err));
        EXPECT_EQ(entries(), std::vector<std::string>{std::string(kWipeName)});
        EXPECT_EQ(readString(dir / kWipeName), c.left);
        // Left in place, this file would make the next case fail at the rename, as a wipe name
        // already taken, before its own fault was reached.
        fs::remove(dir / kWipeName);
    }
}

TEST_F(WipeTest, AnExistingWipeFileIsNeverReplaced)
{
    // Made once for the three rounds: a refusal must leave both files as they were, so the next
    // round finds them unchanged.
    const fs::path file = write("LETTER.TXT", "the letter");
    write(std::string(kWipeName), "someone's file");
    // The rename that refuses, the link that stands in for it, and on a disk
    // without links the empty file that takes the name first.
    for (int fallback : {0, 1, 2}) {
        SCOPED_TRACE(fallback);
        WatchingEnv watch;
        // The faults add up. Round 0 uses the plain rename, round 1 fails it so that the link is
        // tried, and round 2 fails the link as well so that the empty file is tried.
        if (fallback > 0)
            watch.failOn(FaultEnv::Call::RenameNoReplace, 1, EINVAL);
        if (fallback > 1)
            watch.failOn(FaultEnv::Call::Link, 1, EPERM);
        const Status s = wipeFile(watch, file);
        ASSERT_FALSE(s);
        // Named as what is in the way, not the bare "FILE EXISTS".
        EXPECT_EQ(s.message(), file.string() + ": " + (dir / kWipeName).string() + std::string(kWipeNameTaken));
        EXPECT_EQ(readString(file), "the letter");
        EXPECT_EQ(readString(dir / kWipeName), "someone's file");
        EXPECT_TRUE(watch.writes.empty());
    }
}

TEST_F(WipeTest, WithoutRenameNoReplaceALinkAndUnlinkRename)
{
    // Both errors mean that the call is not available: EINVAL from a file system that does not
    // know the flag, ENOSYS from a kernel without the call. Either has to lead to the fallback and
    // not to a failed wipe.
    for (int err : {EINVAL, ENOSYS}) {
        WatchingEnv watch;
        watch.failOn(FaultEnv::Call::RenameNoReplace, 1, err);
        const fs::path file = write("LETTER.TXT", pattern(30000));
        ASSERT_TRUE(wipeFile(watch, file));
        EXPECT_EQ(watch.calls(FaultEnv::Call::Link), 1);
        EXPECT_EQ(watch.lastSeen, std::string(30000, ' '));
        EXPECT_TRUE(entries().empty());
    }
    // Nor hard links (exFAT): an empty file takes the wipe name, and the
    // rename replaces it.
    {
        WatchingEnv watch;
        watch.failOn(FaultEnv::Call::RenameNoReplace, 1, EINVAL).failOn(FaultEnv::Call::Link, 1, EPERM);
        const fs::path file = write("LETTER.TXT", pattern(30000));
        ASSERT_TRUE(wipeFile(watch, file));
        EXPECT_EQ(watch.calls(FaultEnv::Call::Rename), 1);
        EXPECT_EQ(watch.lastSeen, std::string(30000, ' '));
        EXPECT_TRUE(entries().empty());
    }
    // The old name cannot go: the new one is taken back, the file stays as it was.
    WatchingEnv watch;
    // In the link fallback the first unlink is that of the old name. When it fails the file has
    // two names, and the wipe must give up the new one.
    watch.failOn(FaultEnv::Call::RenameNoReplace, 1, EINVAL).failOn(FaultEnv::Call::Unlink, 1, EBUSY);
    const fs::path file = write("LETTER.TXT", "kept");
    const Status s = wipeFile(watch, file);
    ASSERT_FALSE(s);
    // No "NOW" part here, unlike the errors after a finished rename: the file is still under its
    // old name.
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EBUSY));
    // A wipe name left behind would be a second name for the user's file, and would block later
    // wipes in this folder.
    EXPECT_EQ(entries(), std::vector<std::string>{"LETTER.TXT"});
    EXPECT_EQ(readString(file), "kept");
}

TEST_F(WipeTest, RefusesWhatIsNotARegularFileWithoutWritingOrHanging)
{
    const fs::path target = write("target.txt", "the target");
    const fs::path link = dir / "link.txt";
    fs::create_symlink(target, link);
    // Opening a pipe with nobody at the other end blocks, so a wipe that opened it without looking
    // at its type first would hang the test here.
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sub = dir / "folder";
    fs::create_directory(sub);
    const fs::path missing = dir / "missing.txt";

    struct Case {
        fs::path path;
        std::string message;
    };
    // The link is judged as a link, although its target is a regular file that could be wiped. The
    // folder and the missing name get the system's own error text.
    const Case cases[] = {
        {link, std::string(kWipeRefusesLink)},
        {fifo, std::string(kWipeRefusesOther)},
        {sub, systemErrorText(EISDIR)},
        {missing, systemErrorText(ENOENT)},
        {"/dev/null", std::string(kWipeRefusesOther)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        WatchingEnv watch;
        const Status s = wipeFile(watch, c.path);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), c.path.string() + ": " + c.message);
        EXPECT_TRUE(watch.writes.empty());
        // The refusal must come before the rename. For /dev/null this counts most: it lies outside
        // the scratch directory, and root could really move it.
        EXPECT_EQ(watch.calls(FaultEnv::Call::RenameNoReplace), 0);
    }
    EXPECT_EQ(readString(target), "the target");
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "link.txt", "pipe", "target.txt"}));
}

// Wiping one name would blank the content under the other names too.
TEST_F(WipeTest, AFileWithSeveralNamesIsRefusedUntouched)
{
    const fs::path file = write("LETTER.TXT", "shared content");
    const fs::path other = dir / "other-name.txt";
    fs::create_hard_link(file, other);
    const Status s = wipeFile(env, file);
    ASSERT_FALSE(s);
    // The number is the file's link count, 2 here for LETTER.TXT and other-name.txt.
    EXPECT_EQ(s.message(), file.string() + ": THIS FILE HAS 2" + std::string(kWipeRefusesHardLinks));
    EXPECT_TRUE(env.writes.empty());
    EXPECT_EQ(readString(file), "shared content");
    EXPECT_EQ(readString(other), "shared content");

    // Once the other name is gone, the file is wiped as any other.
    fs::remove(other);
    ASSERT_TRUE(wipeFile(env, file));
    EXPECT_TRUE(entries().empty());
}

// A name added between the first look and the overwrite still stops it.
TEST_F(WipeTest, ANameAddedDuringTheRenameStopsTheOverwrite)
{
    class LinkingEnv : public WatchingEnv {
    public:
        // Adds the second name just after the rename succeeded, when the first look has already
        // passed with one name. Only a second look at the link count, before the first write, can
        // catch it.
        int renameNoReplace(const char* a, const char* b) override
        {
            const int r = WatchingEnv::renameNoReplace(a, b);
            // After a failed rename, b would not be the file under test, so no link is made.
            if (r == 0)
                fs::create_hard_link(b, extra);
            return r;
        }
        fs::path extra;
    } linking;
    const fs::path file = write("LETTER.TXT", "shared content");
    linking.extra = dir / "late-name.txt";
    const Status s = wipeFile(linking, file);
    ASSERT_FALSE(s);
    // The file keeps the wipe name after this refusal, so the message carries the "NOW" part,
    // which the refusal before the rename does not.
    EXPECT_EQ(s.message(), file.string() + " (NOW " + (dir / kWipeName).string() + "): THIS FILE HAS 2" +
                               std::string(kWipeRefusesHardLinks));
    EXPECT_TRUE(linking.writes.empty());
    EXPECT_EQ(readString(linking.extra), "shared content");
}

// A file without a write bit is protected on purpose: refused for root too,
// as the file job and the notepad save refuse it.
TEST_F(WipeTest, AReadOnlyFileKeepsItsName)
{
    const fs::path file = write("LETTER.TXT", "read only");
    ::chmod(file.c_str(), 0444);
    const Status s = wipeFile(env, file);
    ASSERT_FALSE(s);
    // Root is not held back by permission bits, so an open alone would not give this error there.
    // The plain path in the message shows that the refusal came before the rename.
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EACCES));
    EXPECT_EQ(readString(file), "read only");
}

TEST_F(WipeTest, AFileLeftByAFailedWipeCanBeWiped)
{
    // The file to wipe already has the wipe name, so here the name being in use must not count as
    // something in the way.
    const fs::path left = write(std::string(kWipeName), pattern(25000));
    ASSERT_TRUE(wipeFile(env, left));
    EXPECT_EQ(env.lastSeen, std::string(25000, ' '));
    EXPECT_TRUE(entries().empty());
}

TEST_F(WipeTest, DeleteRemovesALinkNotItsTarget)
{
    const fs::path target = write("target.txt", "stays");
    const fs::path link = dir / "link.txt";
    fs::create_symlink(target, link);
    // Unlike wipeFile, which refuses a link, deleteFile takes one and removes just the link.
    ASSERT_TRUE(deleteFile(env, link));
    EXPECT_EQ(entries(), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(readString(target), "stays");

    const Status s = deleteFile(env, dir / "missing.txt");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), (dir / "missing.txt").string() + ": " + systemErrorText(ENOENT));
    ASSERT_TRUE(deleteFile(env, target));
    EXPECT_TRUE(entries().empty());
}

TEST_F(WipeTest, AnOrdinaryDirectoryIsNotCopyOnWriteHere)
{
    // The scratch directory's file system is whatever the machine has; /proc
    // is surely not copy-on-write, and a missing path is not known to be.
    EXPECT_FALSE(onCopyOnWriteFileSystem("/proc"));
    // When the file system cannot be looked up the answer is false, so a caller cannot read false
    // as proof that an overwrite reaches the old blocks.
    EXPECT_FALSE(onCopyOnWriteFileSystem(dir / "no" / "such"));
    EXPECT_FALSE(journalsFileData(dir / "no" / "such"));
    EXPECT_FALSE(holdsInlineData("/dev/null"));
}

// On a real disk: small file system images mounted through a loop device.
// Skipped where that is not allowed.
TEST(WipeOnADisk, NoPatternIsLeftOnAnExt4Disk)
{
    ScratchDir scratch("talvorin-ext4");
    LoopMount disk(scratch.path(), "ext4", "16M");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    const std::string marker = "TALVORIN-WIPE-TEST-MARKER:";
    std::string content;
    // The offset after the marker makes each line different. The content ends a little over 70000
    // bytes, so a.txt takes four chunks, and the 35000 bytes of b.txt take two.
    while (content.size() < 70000)
        content += marker + std::to_string(content.size()) + "\n";
    const fs::path a = disk.path() / "a.txt";
    const fs::path b = disk.path() / "b.txt";
    writeBytes(a, content);
    writeBytes(b, content.substr(0, 35000));
    ::sync();
    // Searches the raw image, journal and free blocks included, not the files. It is called only
    // while the disk is unmounted, when what was written has reached the image.
    auto imageHolds = [&](const std::string& needle) {
        return readString(disk.image()).find(needle) != std::string::npos;
    };
    ASSERT_TRUE(disk.unmount());
    ASSERT_TRUE(imageHolds(marker)) << "the pattern never reached the disk; the test would prove nothing";

    ASSERT_TRUE(disk.mount());
    EXPECT_FALSE(onCopyOnWriteFileSystem(disk.path()));
    // A plain ext4 disk must give no warning, and the search at the end shows that this silence is
    // justified.
    EXPECT_TRUE(wipeWarnings({a, b}).empty());
    ASSERT_TRUE(wipeFile(talvorin::systemEnv(), a));
    ASSERT_TRUE(wipeFile(talvorin::systemEnv(), b));
    ASSERT_TRUE(disk.unmount());
    EXPECT_FALSE(imageHolds(marker));
}

TEST(WipeOnADisk, BtrfsIsKnownToBeCopyOnWrite)
{
    ScratchDir scratch("talvorin-btrfs");
    LoopMount disk(scratch.path(), "btrfs", "128M");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    writeBytes(disk.path() / "a.txt", std::string("a"));
    EXPECT_TRUE(onCopyOnWriteFileSystem(disk.path()));
    EXPECT_TRUE(onCopyOnWriteFileSystem(disk.path() / "a.txt"));
}

// Ext4 keeps old content out of the overwrite's reach in its journal: with
// data=journal (asked by the mount, or the file system's own default), with
// a file's journal-data flag, and for a file kept in its inode.
TEST(WipeOnADisk, Ext4JournalAndInlineDataAreNoted)
{
    ScratchDir scratch("talvorin-ext4-journal");
    const std::string small = "a small note";
    const std::string large(20000, 'x');
    struct Case {
        const char* what;
        // Each string is one way to set up the disk or the small file, and an empty one leaves
        // that step at its default.
        std::string mkfsOptions, mountOptions, tune, chattr;
        std::vector<std::string_view> forSmall, forLarge;
    };
    const std::vector<std::string_view> none;
    const std::vector<std::string_view> journal{kJournalledDataWarning};
    const std::vector<std::string_view> inlined{kInlineDataWarning};
    // wipeWarnings is compared as a list, so the order counts: journal first, then inline data.
    const std::vector<std::string_view> both{kJournalledDataWarning, kInlineDataWarning};
    // The flag set by chattr goes on the small file alone, so the large one stays without a
    // warning. Inline data also concerns only the small file: its 12 bytes fit in the inode, 20000
    // do not.
    const Case cases[] = {
        {"plain", "", "", "", "", none, none},
        {"data=journal mount", "", "data=journal", "", "", journal, journal},
        {"data=journal default", "", "", "journal_data", "", journal, journal},
        {"journal-data flag", "", "", "", "+j", journal, none},
        {"inline data", "-O inline_data", "", "", "", inlined, none},
        {"inline data, data=journal", "-O inline_data", "data=journal", "", "", both, journal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch.path() / "ext4-mnt");
        LoopMount disk(scratch.path(), "ext4", "16M", c.mkfsOptions, c.mountOptions);
        // This leaves the whole test, not just the case: the cases after it are not run.
        if (!disk.mounted())
            GTEST_SKIP() << disk.why;
        // tune2fs writes the default into the file system itself, which is read at mount time, so
        // the disk is unmounted for the change and mounted again to take it up.
        if (!c.tune.empty()) {
            ASSERT_TRUE(disk.unmount());
            const std::string tune = "tune2fs -o " + c.tune + " '" + disk.image().string() + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(tune.c_str()), 0);
            ASSERT_TRUE(disk.mount());
        }
        const fs::path a = disk.path() / "small.txt";
        const fs::path b = disk.path() / "large.txt";
        writeBytes(a, small);
        writeBytes(b, large);
        // Setting the journal-data flag needs CAP_SYS_RESOURCE, which a container may lack.
        if (!c.chattr.empty() && std::system(("chattr " + c.chattr + " '" + a.string() + "' 2>/dev/null").c_str()) != 0) {
            std::printf("chattr %s is not allowed here: case left out\n", c.chattr.c_str());
            // Goes on with the next case, which needs no such right, where a skip would end the
            // test.
            continue;
        }
        EXPECT_EQ(wipeWarnings({a}), c.forSmall);
        EXPECT_EQ(wipeWarnings({b}), c.forLarge);
        // Expected only for the two cases made with the inline_data option. The journal settings
        // must not change this answer.
        EXPECT_EQ(holdsInlineData(a), c.mkfsOptions.find("inline_data") != std::string::npos);
        EXPECT_FALSE(holdsInlineData(b));
        // The notes warn; the wipe still runs.
        ASSERT_TRUE(wipeFile(talvorin::systemEnv(), a));
        ASSERT_TRUE(wipeFile(talvorin::systemEnv(), b));
    }
}

}  // namespace
