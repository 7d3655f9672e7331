#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

namespace talvorin::cli {

// One file's identity beside its index in a list. Sorted, these flat records
// find the files that are one, and take a fraction of the memory a map over
// a hundred thousand names would.
struct FileIdentity {
    dev_t dev;
    ino_t ino;
    std::size_t file;
    bool operator<(const FileIdentity& o) const
    {
        return std::tie(dev, ino, file) < std::tie(o.dev, o.ino, o.file);
    }
};

struct FileList {
    std::vector<std::string> files;
    bool failed = false;  // a directory could not be read to its end
};

// The files a command works on, in the order named. With `recursive`, a
// directory gives the regular files below it, sorted by name; symbolic
// links below it are not followed and each is reported once as skipped, as
// are devices, pipes and sockets. Without it a directory stays in the list,
// for the job to refuse. A file named twice (the same device and inode
// under another spelling or through a symbolic link) is taken once, and the
// repeat is reported. `quiet` keeps these notes to itself; errors still show.
FileList collectFiles(const std::vector<std::string>& named, bool recursive, bool quiet);

}  // namespace talvorin::cli
