#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/clirun.h"
#include "support/scratch.h"

namespace talvorin::testing {

// A scratch directory with a password file "pw" (the password "Key"), and
// the tool run in it, directly or from a shell line.
class CliScratchTest : public ::testing::Test {
protected:
    explicit CliScratchTest(const char* prefix, std::chrono::milliseconds deadline = std::chrono::seconds(30))
        : dir_(prefix), deadline_(deadline)
    {
    }

    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        writeBytes(dir_ / "pw", std::string_view("Key\n"));
    }

    // Without a shell: the names reach the tool byte for byte.
    Ran run(const std::vector<std::string>& args, std::string_view input = "") const
    {
        return runCaptured(Command(TALVORIN_CLI_PATH, args).workdir(dir_.path()).deadline(deadline_), dir_.path(),
                           input);
    }
    // A shell line; "$cli" is the tool.
    Ran sh(const std::string& line, std::string_view input = "") const
    {
        return runCaptured(Command("/bin/sh", {"-c", "cli=\"$0\"; " + line, TALVORIN_CLI_PATH})
                               .workdir(dir_.path())
                               .deadline(deadline_),
                           dir_.path(), input);
    }

    std::filesystem::path make(const std::string& name, std::string_view content) const
    {
        std::filesystem::create_directories((dir_ / name).parent_path());
        writeBytes(dir_ / name, content);
        return dir_ / name;
    }
    std::string read(const std::string& name) const { return readString(dir_ / name); }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

    ScratchDir dir_;

private:
    std::chrono::milliseconds deadline_;
};

}  // namespace talvorin::testing
