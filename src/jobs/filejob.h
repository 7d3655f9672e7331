#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cipher/keytable.h"
#include "common/env.h"
#include "common/status.h"

namespace talvorin::jobs {

inline constexpr const char* kTempName = "SEtemp.bfr";

// Called between blocks of a sharing job (at most every 32000 bytes), so the
// caller can keep its window alive. Never called by the plain variant.
using YieldHook = std::function<void()>;

struct FileJob {
    std::filesystem::path file;
    cipher::Direction direction = cipher::Direction::Encrypt;
    cipher::KeyTable table;  // its mode also picks the trailer
    // Keep the input under this name instead of deleting it. An empty path
    // means the file's default backup name.
    std::optional<std::filesystem::path> backup;
    YieldHook yield;  // empty: plain variant
    // The calls that change the disk; a test puts one here that fails.
    std::reference_wrapper<Env> env = systemEnv();
};

// Encrypts or decrypts one file in place through "SEtemp.bfr" in its
// directory. On success the file holds the output (and the backup, if asked,
// the input). On failure the input is untouched under its own name or, if
// only the last rename failed, kept under the backup name with the complete
// output left in the temp file; the message says which. The message reads
// "<path>: <SYSTEM DESCRIPTION>[ ...]".
Status runFileJob(const FileJob& job);

}  // namespace talvorin::jobs
