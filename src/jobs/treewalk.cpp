#include "jobs/treewalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/posixfile.h"
#include "common/status.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The names in the folder open as `dir`, sorted; false with errno set.
bool namesIn(int dir, std::vector<std::string>& names)
{
    // fdopendir takes the descriptor it is given: a copy of it.
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(copy), ::closedir);
    if (!d) {
        const int err = errno;
        ::close(copy);
        errno = err;
        return false;
    }
    errno = 0;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0)
        return false;
    std::sort(names.begin(), names.end());
    return true;
}

bool walkBelow(Env& env, int dir, const fs::path& path, const FolderWalk& walk)
{
    std::vector<std::string> names;
    if (!namesIn(dir, names)) {
        walk.note(path.string() + ": " + systemErrorText(errno), false);
        return false;
    }
    bool complete = true;
    for (const std::string& name : names) {
        const std::string entry = (path / name).string();
        struct stat st{};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            walk.note(entry + ": " + systemErrorText(errno), false);
            complete = false;
        } else if (S_ISLNK(st.st_mode)) {
            walk.note(entry + kLinkSkipped, true);
        } else if (S_ISDIR(st.st_mode)) {
            posix::UniqueFd below(env.openAt(dir, name.c_str(), kFolderFlags, 0));
            const int err = errno;
            struct stat now{};
            if (below.valid()) {
                complete = walkBelow(env, below.get(), path / name, walk) && complete;
            } else if ((err == ELOOP || err == ENOTDIR) && ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(now.st_mode)) {
                // Made a link since it was looked at: still not followed.
                walk.note(entry + kLinkSkipped, true);
            } else {
                walk.note(entry + ": " + systemErrorText(err), false);
                complete = false;
            }
        } else if (S_ISREG(st.st_mode)) {
            walk.file(entry, st);
        } else {
            walk.note(entry + kSpecialSkipped, true);
        }
    }
    return complete;
}

}  // namespace

bool walkFolder(Env& env, const std::string& root, const FolderWalk& walk)
{
    posix::UniqueFd dir(env.openAt(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, 0));
    if (!dir.valid()) {
        walk.note(root + ": " + systemErrorText(errno), false);
        return false;
    }
    return walkBelow(env, dir.get(), root, walk);
}

}  // namespace talvorin::jobs
