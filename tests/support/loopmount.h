#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace talvorin::testing {

// A fresh file system of `type` (ext4, btrfs ...) in an image file of `size`
// (as truncate takes it), mounted through a loop device under `dir`, made
// with `mkfsOptions` (-O inline_data ...) and mounted with `mountOptions`
// (data=journal ...). Where mkfs is missing or mounting is not allowed,
// mounted() stays false and `why` says so: the test skips itself.
class LoopMount {
public:
    LoopMount(const std::filesystem::path& dir, const std::string& type, const std::string& size,
              const std::string& mkfsOptions = {}, const std::string& mountOptions = {})
        : image_(dir / (type + ".img")), mnt_(dir / (type + "-mnt")), mountOptions_(mountOptions)
    {
        std::filesystem::create_directories(mnt_);
        const std::string make = "truncate -s " + size + " '" + image_.string() + "' && mkfs." + type + " -q " +
                                 mkfsOptions + (type == "btrfs" ? " -f '" : " -F '") + image_.string() +
                                 "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            why = "no mkfs." + type + " here";
            return;
        }
        mount();
    }
    ~LoopMount() { unmount(); }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mount()
    {
        const std::string options = mountOptions_.empty() ? "loop" : "loop," + mountOptions_;
        const std::string cmd =
            "mount -o " + options + " '" + image_.string() + "' '" + mnt_.string() + "' >/dev/null 2>&1";
        mounted_ = std::system(cmd.c_str()) == 0;
        if (!mounted_)
            why = "cannot mount a loop device here";
        return mounted_;
    }
    bool unmount()
    {
        if (mounted_ && ::umount(mnt_.c_str()) == 0)
            mounted_ = false;
        return !mounted_;
    }

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mnt_; }
    const std::filesystem::path& image() const { return image_; }
    std::string why;

private:
    std::filesystem::path image_, mnt_;
    std::string mountOptions_;
    bool mounted_ = false;
};

// A tmpfs with `options` (size=1m ...) mounted at `mnt`, made for it, and
// detached again at the end. Where mounting is not allowed mounted() stays
// false and `why` says so: the test skips itself.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& mnt, const char* options) : mnt_(mnt)
    {
        std::filesystem::create_directories(mnt_);
        mounted_ = ::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted_)
            why = "cannot mount a tmpfs here: " + std::string(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (mounted_)
            ::umount2(mnt_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mnt_; }
    std::string why;

private:
    std::filesystem::path mnt_;
    bool mounted_ = false;
};

}  // namespace talvorin::testing
