/*
 * Checks how selectionOfGivenFiles turns a list of names and a current directory into a Selection,
 * one directory and the names in it, or into an error message. The fixture builds a small tree
 * afresh for each test, so a test may delete from it. One table holds lists that must be accepted,
 * the other lists that must be refused, and both work on real files, directories and a link.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "jobs/givenfiles.h"
#include "support/scratch.h"

namespace talvorin::jobs {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

class GivenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "sub");
        for (const char* f : {"a.txt", "b", "notes one.txt", "sub/c.txt"})
            std::ofstream(dir / f) << "x";
        // The link lies in the top directory but its target in sub, so a selection that followed
        // it would show the wrong directory and name.
        fs::create_symlink(dir / "sub" / "c.txt", dir / "link");
    }
    std::string d() const { return dir.path().string(); }

    ScratchDir dir{"talvorin-given"};
};

TEST_F(GivenFiles, SingleAndMultipleFormsAsTheDialogGivesThem)
{
    struct Case {
        std::vector<fs::path> given;
        fs::path cwd;
        Selection expected;
    };
    const fs::path root = dir.path();
    // The cases with "/" as current directory show that it has no effect on absolute names. An
    // empty list is no error: it gives an empty Selection.
    const Case cases[] = {
        {{root / "a.txt"}, "/", Selection{d(), {"a.txt"}}},
        // Relative names are taken from the current directory and cleaned.
        {{"a.txt"}, root, Selection{d(), {"a.txt"}}},
        {{"sub/../b"}, root, Selection{d(), {"b"}}},
        {{"./sub/c.txt"}, root, Selection{d() + "/sub", {"c.txt"}}},
        // Several files of one directory, in the order given, each once.
        {{root / "b", "a.txt", root / "notes one.txt", root / "b"}, root,
         Selection{d(), {"b", "a.txt", "notes one.txt"}}},
        // A link is selected under its own name, where it lies.
        {{root / "link", root / "a.txt"}, "/", Selection{d(), {"link", "a.txt"}}},
        {{}, root, Selection{}},
    };
    for (const Case& c : cases) {
        const auto got = selectionOfGivenFiles(c.given, c.cwd);
        ASSERT_TRUE(got) << got.message();
        EXPECT_EQ(got.value(), c.expected) << got.value().displayString();
    }
    EXPECT_EQ(selectionOfGivenFiles({root / "a.txt"}, "/").value().displayString(), d() + "/a.txt");
    EXPECT_FALSE(selectionOfGivenFiles({root / "a.txt"}, "/").value().multiple());
}

TEST_F(GivenFiles, MissingFilesDirectoriesAndSeveralDirectoriesSelectNothing)
{
    const fs::path root = dir.path();
    struct Case {
        std::vector<fs::path> given;
        std::string message;
    };
    // One bad name refuses the whole list: a.txt exists, yet with gone.txt beside it only the
    // message for gone.txt comes back.
    const Case cases[] = {
        {{root / "gone.txt"}, d() + "/gone.txt: NO SUCH FILE OR DIRECTORY"},
        {{root / "a.txt", root / "gone.txt"}, d() + "/gone.txt: NO SUCH FILE OR DIRECTORY"},
        {{root / "a.txt/x"}, d() + "/a.txt/x: NOT A DIRECTORY"},
        {{root / "sub"}, d() + "/sub: IS A DIRECTORY"},
        {{root / "a.txt", root / "sub" / "c.txt"}, kGivenFilesInSeveralDirectories},
        {{root / "sub" / "c.txt", root / "a.txt", root / "b"}, kGivenFilesInSeveralDirectories},
    };
    for (const Case& c : cases) {
        const auto got = selectionOfGivenFiles(c.given, root);
        ASSERT_FALSE(got) << c.message;
        EXPECT_EQ(got.message(), c.message);
    }
    // Done after the loop, whose cases still need sub/c.txt. The link itself stays, so the refusal
    // shows that its target is looked at too.
    fs::remove(dir / "sub" / "c.txt");
    EXPECT_EQ(selectionOfGivenFiles({root / "link"}, root).message(),
              d() + "/link: NO SUCH FILE OR DIRECTORY");  // a link to nothing
}

}  // namespace
}  // namespace talvorin::jobs
