#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace talvorin::jobs {

// What the name tests ask of the file system. The job asks the system;
// tests put one here that folds case the way such a disk does.
class NameProbe {
public:
    virtual ~NameProbe() = default;
    // lstat(2): false when nothing answers to the path.
    virtual bool lstat(const std::filesystem::path& path, struct stat& st) const;
    // True when reading the directory shows an entry spelled exactly `name`.
    virtual bool listsExactly(const std::filesystem::path& dir, const std::string& name) const;
};

const NameProbe& systemNames();

// Whether two paths may name one file. Beyond equal paths and hard links,
// names in one directory that differ only in case are tested both ways:
// they are distinct when the file system finds one and not the other, or
// lists both; when it finds both under one entry (a disk that ignores
// case), or finds neither, they count as the same. Inode numbers are not
// trusted for this: some such file systems do not keep them across spellings.
bool mayNameSameFile(const std::filesystem::path& a, const std::filesystem::path& b,
                     const NameProbe& probe = systemNames());

// The file name that mayNameSameFile compares across case: two paths that
// are not links to one file may name the same file only when these agree,
// so it can index many names without asking the file system.
std::string foldedFileName(const std::filesystem::path& p);

}  // namespace talvorin::jobs
