/*
 * Turns a list of given paths into one Selection by making each absolute, asking the system about
 * it and splitting it into directory and name, and gives up on the whole list at the first path
 * that does not fit.
 */
#include "jobs/givenfiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace talvorin::jobs {

Result<Selection> selectionOfGivenFiles(const std::vector<std::filesystem::path>& files,
                                        const std::filesystem::path& currentDirectory,
                                        std::filesystem::path* failed)
{
    const auto fail = [failed](const std::filesystem::path& path, int err) {
        if (failed)
            *failed = path;
        return Status::error(path.string() + ": " + systemErrorText(err));
    };
    std::string directory;
    std::vector<std::string> names;
    for (const auto& given : files) {
        // An absolute path replaces `currentDirectory` in the join. Dots are folded by text alone:
        // /docs/./A and /docs/x/../A both become /docs/A.
        const std::filesystem::path full = (currentDirectory / given).lexically_normal();
        struct stat st {};
        // stat follows links, so a link to a folder is refused and a dangling one fails.
        if (::stat(full.c_str(), &st) != 0)
            return fail(full, errno);
        if (S_ISDIR(st.st_mode))
            return fail(full, EISDIR);
        const std::string dir = full.parent_path().string();
        if (names.empty())
            directory = dir;
        else if (dir != directory)
            return Status::error(kGivenFilesInSeveralDirectories);
        std::string name = full.filename().string();
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    if (names.empty())
        return Selection{};
    return Selection::of(std::move(directory), std::move(names));
}

}  // namespace talvorin::jobs
