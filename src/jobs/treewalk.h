#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "common/env.h"

// The regular files below a folder, for a command that takes whole trees.
// The walk goes through directory descriptors: each folder is opened
// relative to the folder that holds it and never through a symbolic link
// (O_NOFOLLOW), and each entry is looked at relative to its folder without
// following one. A folder swapped for a link while the walk goes on is
// skipped as a link, never entered. What it finds is told with that look,
// which the file's job checks against the file it opens: a folder on the way
// swapped since would lead the job's path elsewhere.
namespace talvorin::jobs {

struct FolderWalk {
    // A regular file, by its path (the folder's path as given, then the
    // names) and its look.
    std::function<void(const std::string& path, const struct stat& look)> file;
    // A line to show: a link, device, pipe or socket skipped (`skipped`
    // true, which a quiet command keeps to itself), or an entry or folder
    // that could not be read.
    std::function<void(const std::string& line, bool skipped)> note;
};

inline constexpr const char* kLinkSkipped = ": A SYMBOLIC LINK; SKIPPED";
inline constexpr const char* kSpecialSkipped = ": NOT A REGULAR FILE (A DEVICE, PIPE OR SOCKET); SKIPPED";

// Walks the folder `root` (itself reached as named, through a link too),
// depth first, each folder's entries by name; the folders it opens go
// through `env`. False when part of it could not be read.
bool walkFolder(Env& env, const std::string& root, const FolderWalk& walk);

}  // namespace talvorin::jobs
