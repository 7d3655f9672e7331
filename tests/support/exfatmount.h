#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/shellcommand.h"

namespace talvorin::testing {

// A fresh exFAT disk, as on a memory stick: an image made by mkfs.exfat
// (exfatprogs), on a loop device, mounted through FUSE (exfat-fuse) under
// `dir`. It ignores case, has no hard links and no O_TMPFILE, and gives
// one file other inode numbers under other spellings. Where there is no
// FUSE (or no root to mount it, or no loop device) mounted() stays false and
// `why` says so, for the test to skip; missing tools are a failure, told
// by `failure`, since the set-up installs them.
class ExfatMount {
public:
    explicit ExfatMount(const std::filesystem::path& dir) : image_(dir / "exfat.img"), mnt_(dir / "exfat-mnt")
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why = "no FUSE here (/dev/fuse)";
            return;
        }
        if (::geteuid() != 0) {
            why = "mounting a disk image takes root";
            return;
        }
        std::filesystem::create_directories(mnt_);
        if (!run("truncate -s 32M '" + image_.string() + "' && mkfs.exfat '" + image_.string() + "'")) {
            failure = "mkfs.exfat (exfatprogs) cannot make an exFAT image";
            return;
        }
        device_ = output("losetup -f --show '" + image_.string() + "'");
        if (device_.empty()) {
            why = "no loop device here";
            return;
        }
        mounted_ = run("mount.exfat-fuse '" + device_ + "' '" + mnt_.string() + "'");
        if (!mounted_)
            failure = "mount.exfat-fuse (exfat-fuse) cannot mount the image";
    }
    ~ExfatMount()
    {
        if (mounted_)
            (void)run("umount '" + mnt_.string() + "'");
        if (!device_.empty())
            (void)run("losetup -d '" + device_ + "'");
    }
    ExfatMount(const ExfatMount&) = delete;
    ExfatMount& operator=(const ExfatMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mnt_; }
    std::string why;      // nothing to mount with: skip
    std::string failure;  // the tools failed: fail

private:
    static bool run(const std::string& cmd) { return runQuietly(cmd); }
    static std::string output(const std::string& cmd) { return outputOf(cmd); }

    std::filesystem::path image_, mnt_;
    std::string device_;
    bool mounted_ = false;
};

}  // namespace talvorin::testing
