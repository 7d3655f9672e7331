/*
 * Exercises the POSIX file helpers on real files, links and pipes: opening input, resolving links,
 * owning a descriptor, creating a file and reading a descriptor to its end. Most tests work in a
 * ScratchDir of their own, so none relies on what another left behind. Failures are compared by
 * errno or by the system's text for it. Where a fault has to be produced on request, a FaultEnv is
 * passed to the code and also counts its calls; the tests of names already taken pass systemEnv()
 * instead.
 */
#include "common/posixfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "support/faultenv.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::testing;

TEST(OpenRegularInput, RefusesAnythingButARegularFile)
{
    ScratchDir dir("talvorin-posix");
    writeBytes(dir / "plain.txt", "abc");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // opened blocking, this would hang
    fs::create_symlink(dir / "plain.txt", dir / "link");

    // An empty error marks a case that must open. The link is listed twice, so only the Links
    // argument can decide between success and ELOOP.
    struct Case { const char* name; posix::Links links; std::string error; } cases[] = {
        {"plain.txt", posix::Links::Follow, ""},
        {"link", posix::Links::Follow, ""},
        {"link", posix::Links::Refuse, systemErrorText(ELOOP)},
        {"folder", posix::Links::Follow, systemErrorText(EISDIR)},
        {"pipe", posix::Links::Follow, std::string(posix::kNotRegularFile)},
        {"missing", posix::Links::Follow, systemErrorText(ENOENT)},
        {"/dev/null", posix::Links::Follow, std::string(posix::kNotRegularFile)},  // refused unopened
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Joining an absolute name replaces the directory, so the last case really opens
        // /dev/null.
        auto r = posix::openRegularInput(dir / c.name, c.links);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.message();
            // Through the link this must be the size of the target, the 3 bytes of "abc", not that
            // of the link itself.
            EXPECT_EQ(r.value().info.st_size, 3);
            char buf[8];
            // The buffer asks for 8 bytes of a 3-byte file: reaching the end gives a short count,
            // not an error.
            EXPECT_EQ(posix::readFull(r.value().fd.get(), buf, sizeof buf), 3);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message(), c.error);
        }
    }
}

TEST(ResolveLinkTarget, FollowsLinksAndLeavesOtherPathsAlone)
{
    ScratchDir dir("talvorin-posix");
    writeBytes(dir / "file", "x");
    // A relative target counts from the link's own directory, not from the working directory. The
    // chain below then needs two hops: chain, rel, file.
    fs::create_symlink("file", dir / "rel");
    fs::create_symlink(dir / "rel", dir / "chain");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(posix::resolveLinkTarget(dir / "file").value(), dir / "file");
    EXPECT_EQ(posix::resolveLinkTarget(dir / "chain").value(), fs::canonical(dir / "file"));
    // A path that does not exist comes back unchanged, while a link whose target is missing is an
    // error.
    EXPECT_EQ(posix::resolveLinkTarget(dir / "missing").value(), dir / "missing");
    EXPECT_EQ(posix::resolveLinkTarget(dir / "dangling").message(), systemErrorText(ENOENT));
}

TEST(UniqueFd, MovesOwnershipAndClosesOnce)
{
    posix::UniqueFd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a.valid());
    const int raw = a.get();
    posix::UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);
    EXPECT_EQ(b.close(), 0);
    // F_GETFD fails on a closed descriptor, so this asks the kernel whether the number was really
    // given up. Nothing may open a file in between, as it could get the same number.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(b.close(), 0);  // nothing left to close
}

// A new file holding secrets (a key file): all of it synced with its
// directory, with its bits whatever the umask, or nothing left at all.
TEST(WriteNewFile, WritesSyncsAndClosesOrLeavesNothing)
{
    ScratchDir scratch("talvorin-newfile");
    const fs::path file = scratch.path() / "key.txt";
    const std::string text = "AGE-SECRET-KEY-1QQQ\n";
    {
        FaultEnv env;
        // With no umask, any bit beyond 0600 would show in the stat below. The umask belongs to
        // the whole process, so it is put back before an assertion can leave the test.
        const mode_t old = ::umask(0);
        const Status s = posix::writeNewFile(env, file, text, 0600);
        ::umask(old);
        ASSERT_TRUE(s) << s.message();
        EXPECT_EQ(readString(file), text);
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(env.calls(FaultEnv::Call::Fsync), 2);  // the file, then its directory
        EXPECT_EQ(env.calls(FaultEnv::Call::Close), 1);
        // The cases below need the name free, since an existing file is refused with EEXIST.
        fs::remove(file);
    }
    struct Case {
        const char* what;
        FaultEnv::Call call;
        int err;
    };
    for (const Case& c : {Case{"open", FaultEnv::Call::Open, EACCES}, Case{"chmod", FaultEnv::Call::Fchmod, EPERM},
                          Case{"write", FaultEnv::Call::Write, ENOSPC}, Case{"sync", FaultEnv::Call::Fsync, EIO},
                          Case{"close", FaultEnv::Call::Close, EIO}}) {
        SCOPED_TRACE(c.what);
        FaultEnv env;
        env.failOn(c.call, 1, c.err);
        const Status s = posix::writeNewFile(env, file, text, 0600);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.code(), Status::Code::System);
        // The injected error must survive the cleanup: removing the file may not put another errno
        // in its place.
        EXPECT_EQ(s.errnum(), c.err);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
}

TEST(WriteNewFile, NeverReplacesOrFollowsWhatIsThere)
{
    ScratchDir scratch("talvorin-newfile");
    const fs::path file = scratch.path() / "key.txt";
    const fs::path target = scratch.path() / "elsewhere";
    writeBytes(file, "someone's only key");
    const Status taken = posix::writeNewFile(systemEnv(), file, "new", 0600);
    EXPECT_EQ(taken.errnum(), EEXIST);
    EXPECT_EQ(readString(file), "someone's only key");
    fs::remove(file);
    // The link dangles, so a create that followed it would succeed and make the target. EEXIST
    // shows that the link itself counts as taken.
    fs::create_symlink(target, file);
    EXPECT_EQ(posix::writeNewFile(systemEnv(), file, "new", 0600).errnum(), EEXIST);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
}

// Up to a limit, leaving the rest where it was; to the end without one.
TEST(ReadToEnd, StopsAtTheLimitOrTheEnd)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const std::string sent = std::string(70000, 'x') + "tail";
    // The first 65536 bytes are written before anyone reads, so they must fit in the pipe. The
    // remaining 4468 could block, hence the thread.
    ASSERT_EQ(::write(p[1], sent.data(), 65536), 65536);
    std::thread rest([&] {
        EXPECT_EQ(::write(p[1], sent.data() + 65536, sent.size() - 65536), static_cast<ssize_t>(sent.size() - 65536));
        ::close(p[1]);
    });
    std::string head = "kept:";
    // The limit counts the whole string, including the 5 bytes already in it, so 66000 come from
    // the pipe. That is more than the first write, so one read cannot be enough.
    ASSERT_TRUE(posix::readToEnd(p[0], head, 5 + 66000));
    EXPECT_EQ(head, "kept:" + sent.substr(0, 66000));
    std::string tail;
    // Gets the other 4004 bytes and ends only because the thread closes the write end.
    ASSERT_TRUE(posix::readToEnd(p[0], tail));
    rest.join();
    EXPECT_EQ(tail, sent.substr(66000));
    ::close(p[0]);
    std::string none;
    EXPECT_FALSE(posix::readToEnd(-1, none));
    EXPECT_EQ(errno, EBADF);
}
