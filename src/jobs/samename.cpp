/*
 * Decides whether two paths may lead to one file, asking the file system through a NameProbe.
 * mayNameSameFile goes from the cheapest test to the dearest: equal text, then one inode, then
 * names equal but for case in one directory, and only for two found names the directory's listing.
 */
#include "jobs/samename.h"

#include <dirent.h>

#include <memory>

#include "common/posixfile.h"
#include "common/status.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;

bool NameProbe::lstat(const fs::path& path, struct stat& st) const
{
    return ::lstat(path.c_str(), &st) == 0;
}

bool NameProbe::listsExactly(const fs::path& dir, const std::string& name) const
{
    // An empty path, the parent of a bare name, is read as the current directory.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d)
        return false;
    while (const dirent* e = ::readdir(d.get()))
        if (name == e->d_name)
            return true;
    return false;
}

const NameProbe& systemNames()
{
    static const NameProbe probe;
    return probe;
}

namespace {

fs::path absoluteNormal(const fs::path& p)
{
    // When no absolute form can be had, the path is compared as given.
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

bool sameDirectory(const fs::path& a, const fs::path& b, const NameProbe& probe)
{
    if (a == b)
        return true;
    struct stat sa{}, sb{};
    return probe.lstat(a, sa) && probe.lstat(b, sb) && posix::sameFile(sa, sb);
}

}  // namespace

std::string foldedFileName(const fs::path& p)
{
    return toUpperAscii(absoluteNormal(p).filename().string());
}

bool mayNameSameFile(const fs::path& a, const fs::path& b, const NameProbe& probe)
{
    const fs::path pa = absoluteNormal(a);
    const fs::path pb = absoluteNormal(b);
    if (pa == pb)
        return true;
    struct stat sa{}, sb{};
    const bool foundA = probe.lstat(pa, sa);
    const bool foundB = probe.lstat(pb, sb);
    if (foundA && foundB && posix::sameFile(sa, sb))
        return true;
    const std::string na = pa.filename().string();
    const std::string nb = pb.filename().string();
    if (toUpperAscii(na) != toUpperAscii(nb) || !sameDirectory(pa.parent_path(), pb.parent_path(), probe))
        return false;
    // With A.TXT and a.txt both found, two listed entries make two files; if only A.TXT is listed,
    // it answered for both spellings. A directory that cannot be read lists neither, so the names
    // count as the same.
    if (foundA && foundB)
        return !(probe.listsExactly(pa.parent_path(), na) && probe.listsExactly(pb.parent_path(), nb));
    return foundA == foundB;  // found under one spelling only: told apart
}

}  // namespace talvorin::jobs
