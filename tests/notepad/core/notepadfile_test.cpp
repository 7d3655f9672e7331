#include "notepad/core/notepadfile.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/posixfile.h"
#include "support/faultenv.h"
#include "support/loopmount.h"
#include "support/scratch.h"
#include "support/shellcommand.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using notepad::loadFile;
using notepad::saveFile;

class NotepadFile : public ::testing::Test {
protected:
    // Everything in the directory but the names given: a temp file left
    // behind would show here.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    ScratchDir scratch_{"talvorin-npfile"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(NotepadFile, LoadsBytesAndTheSizeLimit)
{
    writeBytes(dir_ / "fits", std::string(31999, '\0'));
    writeBytes(dir_ / "big", std::string(32000, 'x'));
    auto fits = loadFile(systemEnv(), dir_ / "fits");
    ASSERT_TRUE(fits) << fits.message();
    EXPECT_FALSE(fits.value().tooLarge);
    EXPECT_EQ(fits.value().bytes, std::string(31999, '\0'));
    auto big = loadFile(systemEnv(), dir_ / "big");
    ASSERT_TRUE(big);
    EXPECT_TRUE(big.value().tooLarge);
    EXPECT_TRUE(big.value().bytes.empty());
}

TEST_F(NotepadFile, AMissingNameIsCreatedEmptyAReadOnlyFileLoads)
{
    auto created = loadFile(systemEnv(), dir_ / "new.txt");
    ASSERT_TRUE(created) << created.message();
    EXPECT_TRUE(created.value().bytes.empty());
    EXPECT_TRUE(fs::is_regular_file(dir_ / "new.txt"));

    FaultEnv full;
    full.failOn(FaultEnv::Call::Open, 1, ENOSPC);
    EXPECT_EQ(loadFile(full, dir_ / "none.txt").message(), systemErrorText(ENOSPC));
    EXPECT_FALSE(fs::exists(dir_ / "none.txt"));

    writeBytes(dir_ / "ro.txt", "look only");
    fs::permissions(dir_ / "ro.txt", fs::perms::owner_read);
    auto ro = loadFile(systemEnv(), dir_ / "ro.txt");
    ASSERT_TRUE(ro) << ro.message();
    EXPECT_EQ(ro.value().bytes, "look only");
}

TEST_F(NotepadFile, LoadRefusesWhatIsNotAFileAndNeverCreatesThroughALink)
{
    fs::create_directory(dir_ / "sub");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "elsewhere", dir_ / "dangling");
    EXPECT_EQ(loadFile(systemEnv(), dir_ / "sub").message(), systemErrorText(EISDIR));
    EXPECT_EQ(loadFile(systemEnv(), dir_ / "fifo").message(), std::string(talvorin::posix::kNotRegularFile));
    EXPECT_FALSE(loadFile(systemEnv(), dir_ / "dangling"));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(NotepadFile, SaveReplacesKeepingPermissionsAndLinks)
{
    const fs::path file = dir_ / "doc.txt";
    writeBytes(file, "old content, longer than the new");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(saveFile(systemEnv(), file, "new"));
    EXPECT_EQ(readString(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));

    // Through a link: the file it names is replaced, the link stays.
    fs::create_symlink(file, dir_ / "link");
    ASSERT_TRUE(saveFile(systemEnv(), dir_ / "link", std::string("via\0link", 8)));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(readString(file), std::string("via\0link", 8));

    // A new name gets what the umask gives a new file.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(saveFile(systemEnv(), dir_ / "fresh", ""));
    EXPECT_EQ(fs::status(dir_ / "fresh").permissions(), fs::perms(0666 & ~mask));
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "fresh", "link"}));

    fs::create_directory(dir_ / "sub");
    EXPECT_EQ(saveFile(systemEnv(), dir_ / "sub", "x").message(), std::string(talvorin::posix::kNotRegularFile));
}

// The longest name the disk allows (255 bytes) saves too: the temp file's
// name does not grow with the file's.
TEST_F(NotepadFile, AFileWithTheLongestNameSaves)
{
    for (std::size_t length : {236u, 237u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const fs::path file = dir_ / name;
        writeBytes(file, "old");
        ASSERT_TRUE(saveFile(systemEnv(), file, "new")) << "a name of " << length << " bytes";
        EXPECT_EQ(readString(file), "new");
        EXPECT_EQ(names(), std::vector<std::string>{name});
        fs::remove(file);
    }
}

TEST_F(NotepadFile, SaveRefusesAFileTheUserMayNotWrite)
{
    const fs::path file = dir_ / "ro.txt";
    writeBytes(file, "protected");
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(saveFile(systemEnv(), file, "x").message(), systemErrorText(EACCES));
    EXPECT_EQ(readString(file), "protected");
}

// A failing disk at any step leaves the old file as it was and no temp file.
TEST_F(NotepadFile, AFaultAtAnyStepKeepsTheOldFile)
{
    using Call = FaultEnv::Call;
    const struct { Call call; int err; } faults[] = {
        {Call::Write, ENOSPC}, {Call::Write, EIO}, {Call::Fsync, EIO}, {Call::Rename, EXDEV},
        {Call::Fchmod, EIO}, {Call::Fremovexattr, EIO}, {Call::Open, ENOSPC},
    };
    const fs::path file = dir_ / "doc.txt";
    writeBytes(file, "precious");
    ::chmod(file.c_str(), 0644);  // the new file is made 0600: its bits must be set
    for (const auto& f : faults) {
        // Only a folder's default ACL gives the new file one to remove.
        const bool inherits = f.call == Call::Fremovexattr;
        if (inherits && !runQuietly("setfacl -d -m u:4321:rw '" + dir_.string() + "'"))
            continue;  // no ACLs here
        FaultEnv env;
        env.failOn(f.call, 1, f.err);
        const Status s = saveFile(env, file, std::string(20000, 'n'));
        EXPECT_EQ(s.message(), systemErrorText(f.err));
        EXPECT_EQ(readString(file), "precious");
        EXPECT_EQ(names(), std::vector<std::string>{"doc.txt"});
        if (inherits) {
            ASSERT_TRUE(runQuietly("setfacl -k '" + dir_.string() + "'"));
        }
    }
}

// A file open to one other user by its ACL keeps that ACL and its other
// attributes; one that cannot be kept fails the save with the old file in
// place, since dropping the ACL would open the file to the owning group.
TEST_F(NotepadFile, SaveKeepsTheAclAndExtendedAttributes)
{
    const fs::path file = dir_ / "private.txt";
    writeBytes(file, "for one other user only");
    ::chmod(file.c_str(), 0600);
    if (std::system(("setfacl -m u:4321:rw,g::--- '" + file.string() + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no ACLs here (or no setfacl)";
    ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "mail", 4, 0), 0);
    char acl[256] = {};
    const ssize_t aclSize = ::getxattr(file.c_str(), "system.posix_acl_access", acl, sizeof acl);
    ASSERT_GT(aclSize, 0);

    FaultEnv failing;
    failing.failOn(FaultEnv::Call::Fsetxattr, 1, EPERM);
    EXPECT_FALSE(saveFile(failing, file, "edited").isOk());
    EXPECT_EQ(readString(file), "for one other user only");
    EXPECT_EQ(names(), std::vector<std::string>{"private.txt"});

    FaultEnv env;
    ASSERT_TRUE(saveFile(env, file, "edited").isOk());
    EXPECT_EQ(readString(file), "edited");
    char after[256] = {};
    ASSERT_EQ(::getxattr(file.c_str(), "system.posix_acl_access", after, sizeof after), aclSize);
    EXPECT_EQ(std::string(acl, aclSize), std::string(after, aclSize));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0660)) << "group bits show the mask";
    char v[8] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.origin", v, sizeof v), 4);
    EXPECT_STREQ(v, "mail");
}

// The same on a real full file system, where mounting one is allowed.
TEST_F(NotepadFile, AFullFileSystemKeepsTheOldFile)
{
    const TmpfsMount tmpfs(dir_ / "mnt", "size=64k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.why;
    const fs::path& mnt = tmpfs.path();
    const fs::path file = mnt / "doc.txt";
    writeBytes(file, std::string(30000, 'o'));
    writeBytes(mnt / "filler", std::string(20000, 'f'));  // too little room left for a second copy
    const Status s = saveFile(systemEnv(), file, std::string(31000, 'n'));
    EXPECT_EQ(s.message(), systemErrorText(ENOSPC));
    EXPECT_EQ(readString(file), std::string(30000, 'o'));
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace talvorin::testing
