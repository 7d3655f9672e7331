// A disk with a volatile write cache, for the power-loss test: serves one
// disk image as the file `disk` of a FUSE mount, for a loop device to sit on.
// What is written stays in memory (the cache) until an fsync of `disk`,
// which the loop device makes of every flush it is given; only then does it
// reach the image. At a cut the power goes: the cache is lost (all of it, or
// the part a command says, written back in no particular order) and nothing
// later reaches the image, though reads still see what was written, so the
// kernel above winds down quietly.
//
//   talvorin_powercut_disk IMAGE MOUNTPOINT
//
// The file `control` takes one command per write:
//   cut KEEP SEED         the power goes now; each 4 KiB of the cache reaches
//                         the image with a chance of KEEP percent (SEED's draw)
//   arm FLUSH KEEP SEED   the same, when the FLUSH-th fsync (counted from the
//                         start) comes, in place of that fsync
// and reads as "flushes F writes W cached C cut 0|1".

#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kDisk = "/disk";
constexpr const char* kControl = "/control";
constexpr off_t kPiece = 4096;

struct Write {
    off_t offset;
    std::vector<char> bytes;
};

struct Disk {
    int image = -1;
    std::vector<char> view;     // what reads see: the image and the cache over it
    std::vector<Write> cache;   // written since the last fsync, in order
    std::uint64_t flushes = 0;
    std::uint64_t writes = 0;
    bool cut = false;
    std::uint64_t armedAt = 0;  // 0: not armed
    unsigned armedKeep = 0;
    unsigned armedSeed = 0;
    // The error of a write to the image, reported by every later fsync.
    int failed = 0;
};

Disk& disk() { return *static_cast<Disk*>(fuse_get_context()->private_data); }

int put(Disk& d, off_t offset, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(d.image, bytes, size, offset);
        if (n <= 0)
            return n < 0 ? errno : EIO;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

// The cache written back, in order: its writes, its 4 KiB pieces kept by chance.
void writeBack(Disk& d, unsigned keep, unsigned seed)
{
    std::mt19937 draw(seed);
    std::uniform_int_distribution<unsigned> percent(0, 99);
    for (const Write& w : d.cache) {
        if (keep >= 100) {
            if (int e = put(d, w.offset, w.bytes.data(), w.bytes.size()); e != 0 && d.failed == 0)
                d.failed = e;
            continue;
        }
        for (off_t at = w.offset; at < w.offset + static_cast<off_t>(w.bytes.size());) {
            const off_t end = std::min<off_t>((at / kPiece + 1) * kPiece, w.offset + static_cast<off_t>(w.bytes.size()));
            if (percent(draw) < keep)
                (void)put(d, at, w.bytes.data() + (at - w.offset), static_cast<std::size_t>(end - at));
            at = end;
        }
    }
    d.cache.clear();
}

void cutPower(Disk& d, unsigned keep, unsigned seed)
{
    if (d.cut)
        return;
    writeBack(d, keep, seed);
    d.cut = true;
}

int doGetattr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else if (std::strcmp(path, kDisk) == 0) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(disk().view.size());
    } else if (std::strcmp(path, kControl) == 0) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
    } else {
        return -ENOENT;
    }
    return 0;
}

int doReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    for (const char* name : {".", "..", kDisk + 1, kControl + 1})
        fill(buf, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int doOpen(const char* path, fuse_file_info* fi)
{
    if (std::strcmp(path, kDisk) != 0 && std::strcmp(path, kControl) != 0)
        return -ENOENT;
    // Every write the loop device makes comes here as it makes it, with no
    // page cache of FUSE's between to hold or merge it.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int doRead(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*)
{
    Disk& d = disk();
    std::string text;
    const char* from = nullptr;
    std::size_t length = 0;
    if (std::strcmp(path, kDisk) == 0) {
        from = d.view.data();
        length = d.view.size();
    } else if (std::strcmp(path, kControl) == 0) {
        text = "flushes " + std::to_string(d.flushes) + " writes " + std::to_string(d.writes) + " cached " +
               std::to_string(d.cache.size()) + " cut " + (d.cut ? "1" : "0") + "\n";
        from = text.data();
        length = text.size();
    } else {
        return -ENOENT;
    }
    if (offset < 0 || static_cast<std::size_t>(offset) >= length)
        return 0;
    const std::size_t n = std::min(size, length - static_cast<std::size_t>(offset));
    std::memcpy(buf, from + offset, n);
    return static_cast<int>(n);
}

int control(Disk& d, const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "cut") {
        unsigned keep = 0, seed = 0;
        if (!(in >> keep >> seed))
            return -EINVAL;
        cutPower(d, keep, seed);
    } else if (verb == "arm") {
        std::uint64_t at = 0;
        unsigned keep = 0, seed = 0;
        if (!(in >> at >> keep >> seed) || at == 0)
            return -EINVAL;
        d.armedAt = at;
        d.armedKeep = keep;
        d.armedSeed = seed;
    } else {
        return -EINVAL;
    }
    return 0;
}

int doWrite(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info*)
{
    Disk& d = disk();
    if (std::strcmp(path, kControl) == 0) {
        const int r = control(d, std::string(buf, size));
        return r < 0 ? r : static_cast<int>(size);
    }
    if (std::strcmp(path, kDisk) != 0)
        return -ENOENT;
    if (offset < 0 || static_cast<std::size_t>(offset) > d.view.size() || size > d.view.size() - static_cast<std::size_t>(offset))
        return -ENOSPC;
    std::memcpy(d.view.data() + offset, buf, size);
    ++d.writes;
    if (!d.cut)
        d.cache.push_back(Write{offset, std::vector<char>(buf, buf + size)});
    return static_cast<int>(size);
}

int doFsync(const char* path, int, fuse_file_info*)
{
    Disk& d = disk();
    if (std::strcmp(path, kDisk) != 0 || d.cut)
        return 0;
    ++d.flushes;
    if (d.armedAt != 0 && d.flushes >= d.armedAt) {
        cutPower(d, d.armedKeep, d.armedSeed);
        return 0;
    }
    writeBack(d, 100, 0);
    return d.failed == 0 ? 0 : -d.failed;
}

int doTruncate(const char* path, off_t size, fuse_file_info*)
{
    if (std::strcmp(path, kControl) == 0)
        return 0;
    return std::strcmp(path, kDisk) == 0 && static_cast<std::size_t>(size) == disk().view.size() ? 0 : -EPERM;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE MOUNTPOINT\n", argv[0]);
        return 2;
    }
    Disk d;
    d.image = ::open(argv[1], O_RDWR | O_CLOEXEC);
    struct stat st{};
    if (d.image < 0 || ::fstat(d.image, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    d.view.resize(static_cast<std::size_t>(st.st_size));
    for (std::size_t at = 0; at < d.view.size();) {
        const ssize_t n = ::pread(d.image, d.view.data() + at, d.view.size() - at, static_cast<off_t>(at));
        if (n <= 0) {
            std::perror(argv[1]);
            return 1;
        }
        at += static_cast<std::size_t>(n);
    }

    fuse_operations ops{};
    ops.getattr = doGetattr;
    ops.readdir = doReaddir;
    ops.open = doOpen;
    ops.read = doRead;
    ops.write = doWrite;
    ops.fsync = doFsync;
    ops.truncate = doTruncate;
    // One thread: the requests are served in the order they come, and the
    // cut falls between two of them.
    char* args[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                    const_cast<char*>("fsname=talvorin-powercut"), argv[2], nullptr};
    return fuse_main(6, args, &ops, &d);
}
