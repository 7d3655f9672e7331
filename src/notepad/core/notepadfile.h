#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/env.h"
#include "common/status.h"

// The notepad's files, as bytes: no line-end or character-set conversion.
namespace talvorin::notepad {

// The editor holds less than this many bytes; a file of this length or more
// is too large to load.
inline constexpr std::size_t kSizeLimit = 32000;

struct LoadedFile {
    bool tooLarge = false;  // then `bytes` is empty
    std::string bytes;
};

// Reads the whole of `path`. Needs only read access. A name that does not
// exist is created through `env`, empty (never through a symbolic link),
// and loads as an empty file. Fails with the upper-case system description on any error,
// and with posix::kNotRegularFile for a directory, FIFO or device.
Result<LoadedFile> loadFile(Env& env, const std::filesystem::path& path);

// The length of an existing file, 0 when the name does not exist yet; the
// save asks before it replaces a file that holds something.
Result<std::uint64_t> existingLength(const std::filesystem::path& path);

// Replaces the content of `path` by `bytes` without ever leaving it half
// written: a temporary file in the same directory (created exclusively, no
// link followed) gets the bytes, the original's owner, ACL, extended
// attributes and permissions (posix::adoptAttributes), and reaches the disk
// before it is renamed over the name. A symbolic link keeps pointing at the
// file it names, which is the one replaced. A file the user may not write
// is refused (EACCES) by posix::writeRefusal, as by the file job, and so is
// one in a folder marked append-only or immutable (posix::frozenFolderRefusal). On
// failure the old file is untouched and the temporary file is gone; the
// status holds the upper-case system description. Every write, sync and
// rename, chown, chmod and attribute goes through `env`.
Status saveFile(Env& env, const std::filesystem::path& path, std::string_view bytes);

}  // namespace talvorin::notepad
