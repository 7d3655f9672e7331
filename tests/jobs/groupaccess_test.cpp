// Another user's file that the caller may write through a group: without
// privilege the output cannot keep the owner, but it keeps the group where
// the caller belongs to it, and never hands the group's access to another
// group. The job through the CLI under setpriv, the notepad's save in a
// child process, each as a second user; root is needed to become one (no
// accounts are needed: the ids are numbers).

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "notepad/core/notepadfile.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

constexpr uid_t kOwner = 2001, kCaller = 2002;
constexpr gid_t kTeam = 2000, kCallersGroup = 2003;

struct Case {
    const char* what;
    bool member;         // the caller belongs to the file's group
    mode_t mode;         // the file's bits (it must let the caller write)
    gid_t group;         // the output's group
    mode_t outputMode;
};
const Case kCases[] = {
    {"a member keeps the group", true, 0660, kTeam, 0660},
    {"a caller outside the group takes the group's bits away", false, 0666, kCallersGroup, 0606},
    {"set-group-id goes with the group", false, 02676, kCallersGroup, 0606},
};

class GroupAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "becoming another user takes root";
        ASSERT_FALSE(scratch.path().empty());
        ::chmod(scratch.path().c_str(), 0755);
    }

    // A folder all may write to, holding the owner's file in its group.
    fs::path teamFile(const Case& c, const std::string& name) const
    {
        const fs::path sub = scratch / (name + "-" + std::to_string(&c - kCases));
        fs::create_directory(sub);
        ::chmod(sub.c_str(), 0777);
        const fs::path file = sub / name;
        writeBytes(file, "the team's text\n");
        EXPECT_EQ(::chown(file.c_str(), kOwner, kTeam), 0);
        EXPECT_EQ(::chmod(file.c_str(), c.mode), 0);
        return file;
    }
    static void expectOutput(const Case& c, const fs::path& file)
    {
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kCaller);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, c.outputMode) << std::oct << (st.st_mode & 07777);
    }

    ScratchDir scratch{"talvorin-group"};
};

TEST_F(GroupAccess, TheJobKeepsTheGroupOrItsBitsGo)
{
    if (Process::start(Command("setpriv", {"--reuid=65534", "true"})).wait() != 0)
        GTEST_SKIP() << "no setpriv here";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const fs::path file = teamFile(c, "team.txt");
        Process p = Process::start(
            Command("setpriv", {"--reuid=" + std::to_string(kCaller), "--regid=" + std::to_string(kCallersGroup),
                                c.member ? "--groups=" + std::to_string(kTeam) : "--clear-groups", "--",
                                TALVORIN_CLI_PATH, "encrypt", "--password-stdin", file.string()})
                .in(Stream::text("pw\n"))
                .err(Stream::pipe()));
        ASSERT_TRUE(p) << p.error();
        std::string err;
        p.read(p.pipe(2), err);
        p.wait();
        EXPECT_EQ(p.exitCode(), 0) << err;
        expectOutput(c, file);
    }
}

TEST_F(GroupAccess, TheNotepadsSaveKeepsTheGroupOrItsBitsGo)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const fs::path file = teamFile(c, "note.txt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool became = ::setgroups(c.member ? 1 : 0, &kTeam) == 0 &&
                                ::setresgid(kCallersGroup, kCallersGroup, kCallersGroup) == 0 &&
                                ::setresuid(kCaller, kCaller, kCaller) == 0;
            ::_exit(!became ? 2 : notepad::saveFile(systemEnv(), file, "saved\n") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "1: the save failed, 2: cannot become the second user";
        EXPECT_EQ(readString(file), "saved\n");
        expectOutput(c, file);
    }
}

}  // namespace
}  // namespace talvorin::testing
