#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace talvorin::testing {

// Whether the file system of `dir` makes anonymous files (O_TMPFILE), so a
// job's output has no name until it is complete.
inline bool anonymousTemps(const std::filesystem::path& dir)
{
    const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace talvorin::testing
