#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/shellcommand.h"

namespace talvorin::testing {

// A fresh ext4 image of `size` (as truncate reads it) in 4 KiB blocks, its
// inode tables and journal written out now: otherwise the kernel writes them
// lazily while a test cuts the power under it.
inline bool makeExt4Image(const std::filesystem::path& image, const std::string& size)
{
    return runQuietly("truncate -s " + size + " '" + image.string() + "' && mkfs.ext4 -q -F -b 4096 -E "
                      "lazy_itable_init=0,lazy_journal_init=0 '" + image.string() + "'");
}

// An ext4 disk whose power a test can cut. The image (made beforehand) is
// served by talvorin_powercut_disk through FUSE; a loop device sits on it,
// mounted under `dir`. Everything written reaches the image only once
// flushed, until cut() or an armed flush loses what is not. Where the
// system has no way to build it (no root, FUSE, loop device, or the tool was
// built without libfuse3), mounted() stays false and `why` says so, for the
// test to skip; the tools failing is a `failure`.
class PowerCutMount {
public:
    PowerCutMount(const std::filesystem::path& image, const std::filesystem::path& dir)
        : fuse_(dir / "fuse"), mnt_(dir / "mnt"), log_(dir / "disk.log")
    {
        if (::geteuid() != 0) {
            why = "a loop device over a FUSE file takes root";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why = "no FUSE here (/dev/fuse)";
            return;
        }
        if (std::string(TALVORIN_POWERCUT_DISK_PATH).empty()) {
            why = "the tests were built without libfuse3 (libfuse3-dev), so without the power-cut disk";
            return;
        }
        std::filesystem::create_directories(fuse_);
        std::filesystem::create_directories(mnt_);
        daemon_ = Process::start(Command(TALVORIN_POWERCUT_DISK_PATH, {image.string(), fuse_.string()})
                                     .err(Stream::file(log_))
                                     .deadline(std::chrono::minutes(5)));
        if (!daemon_) {
            failure = daemon_.error();
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(fuse_ / "disk")) {
            if (daemon_.ended() || std::chrono::steady_clock::now() > until) {
                why = "cannot mount a FUSE file system here: " + log();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        fuseMounted_ = true;
        // Buffered: the loop device writes through the file and turns each
        // flush it is given into an fsync of it.
        device_ = output("losetup -f --show --direct-io=off '" + (fuse_ / "disk").string() + "'");
        if (device_.empty()) {
            why = "no loop device here";
            return;
        }
        mounted_ = run("mount -t ext4 '" + device_ + "' '" + mnt_.string() + "'");
        if (!mounted_)
            failure = "cannot mount the image as ext4 through " + device_;
    }
    ~PowerCutMount() { shutDown(); }
    PowerCutMount(const PowerCutMount&) = delete;
    PowerCutMount& operator=(const PowerCutMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mnt_; }
    std::string why;      // nothing to build it with: skip
    std::string failure;  // the tools failed: fail

    struct Counts {
        std::uint64_t flushes = 0;
        bool cut = false;
    };
    Counts counts() const
    {
        std::ifstream in(fuse_ / "control");
        std::string word;
        Counts c;
        std::uint64_t n = 0;
        while (in >> word >> n) {
            if (word == "flushes")
                c.flushes = n;
            else if (word == "cut")
                c.cut = n != 0;
        }
        return c;
    }

    // The power goes now: of the writes not yet flushed, each 4 KiB reaches
    // the image with a chance of `keepPercent`; nothing later does.
    bool cut(unsigned keepPercent, unsigned seed) const
    {
        return command("cut " + std::to_string(keepPercent) + " " + std::to_string(seed));
    }
    // The same, when the disk is given its `flush`-th flush (counted from
    // the start), in place of that flush.
    bool arm(std::uint64_t flush, unsigned keepPercent, unsigned seed) const
    {
        return command("arm " + std::to_string(flush) + " " + std::to_string(keepPercent) + " " +
                       std::to_string(seed));
    }

    // What the FUSE program said: nothing, unless something went wrong.
    std::string log() const
    {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Unmounts (detaching, if something still holds it), lets the loop
    // device go and ends the FUSE program, leaving the image as the disk
    // left it. True when all went as it should, the program silent.
    bool shutDown()
    {
        const bool running = fuseMounted_;
        bool clean = true;
        if (mounted_ && ::umount(mnt_.c_str()) != 0) {
            clean = false;
            (void)::umount2(mnt_.c_str(), MNT_DETACH);
        }
        mounted_ = false;
        if (!device_.empty() && !run("losetup -d '" + device_ + "'"))
            clean = false;
        device_.clear();
        daemon_.stop();
        if (fuseMounted_ && std::filesystem::exists(fuse_ / "disk")) {
            clean = false;
            (void)::umount2(fuse_.c_str(), MNT_DETACH);
        }
        fuseMounted_ = false;
        return clean && (!running || log().empty());
    }

private:
    bool command(const std::string& line) const
    {
        std::ofstream out(fuse_ / "control");
        out << line << std::flush;
        return static_cast<bool>(out);
    }
    static bool run(const std::string& cmd) { return runQuietly(cmd); }
    static std::string output(const std::string& cmd) { return outputOf(cmd); }

    std::filesystem::path fuse_, mnt_, log_;
    Process daemon_;
    std::string device_;
    bool fuseMounted_ = false;
    bool mounted_ = false;
};

}  // namespace talvorin::testing
