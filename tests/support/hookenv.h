#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "cipher/keytable.h"
#include "common/env.h"
#include "jobs/filejob.h"
#include "support/scratch.h"

namespace talvorin::testing {

// A job on `file` with the key table of `password` in `mode`, through `env`,
// with `backup` when given: what the tests of the job on real disks start from.
inline jobs::FileJob fileJob(const std::filesystem::path& file, const Bytes& password,
                             cipher::Direction direction = cipher::Direction::Encrypt,
                             cipher::Mode mode = cipher::Mode::Full, Env& env = systemEnv(),
                             std::optional<std::filesystem::path> backup = std::nullopt)
{
    jobs::FileJob j;
    j.file = file;
    j.direction = direction;
    j.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(cipher::buildKeyTable(password, mode)));
    j.env = env;
    j.backup = std::move(backup);
    return j;
}

// The real calls, with hooks where another program or the disk is made to
// step in: once before the first fsync (the output's, as it is sealed), once
// before the rename onto `file` (onto anything while `file` is empty), and
// before every rename.
class HookEnv : public SystemEnv {
public:
    std::function<void()> beforeFirstFsync;
    std::function<void()> beforeFinalRename;
    std::filesystem::path file;
    std::function<void(const char* from, const char* to)> beforeEachRename;

    int fsync(int fd) override
    {
        if (beforeFirstFsync)
            std::exchange(beforeFirstFsync, nullptr)();
        return SystemEnv::fsync(fd);
    }
    int rename(const char* from, const char* to) override
    {
        if (beforeEachRename)
            beforeEachRename(from, to);
        if (beforeFinalRename && (file.empty() || to == file.string()))
            std::exchange(beforeFinalRename, nullptr)();
        return SystemEnv::rename(from, to);
    }
};

}  // namespace talvorin::testing
