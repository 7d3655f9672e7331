#include "jobs/wipe.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "common/posixfile.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;

namespace {

Status failure(const fs::path& path, std::string_view description)
{
    return Status::error(path.string() + ": " + std::string(description));
}

Status systemFailure(const fs::path& path, int err)
{
    return failure(path, systemErrorText(err));
}

// One buffer of spaces serves for every chunk and for the remainder.
const std::array<char, kWipeChunk>& spaces()
{
    static const std::array<char, kWipeChunk> buf = [] {
        std::array<char, kWipeChunk> b{};
        b.fill(' ');
        return b;
    }();
    return buf;
}

Status refuseHardLinks(const fs::path& path, const struct stat& info)
{
    return failure(path, "THIS FILE HAS " + std::to_string(info.st_nlink) + std::string(kWipeRefusesHardLinks));
}

// Writes `length` spaces from the file's start: length / kWipeChunk chunks,
// then the remainder, telling `progress` after each. False with errno set.
bool overwrite(Env& env, int fd, off_t length, const ProgressHook& progress)
{
    const auto total = static_cast<std::uint64_t>(length);
    if (progress)
        progress(0, total);
    std::uint64_t done = 0;
    while (done < total) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(total - done, kWipeChunk));
        if (!posix::writeFull(env, fd, spaces().data(), piece))
            return false;
        done += piece;
        if (progress)
            progress(done, total);
    }
    return true;
}

// File systems that place rewritten data in new blocks.
constexpr unsigned long kBcachefsMagic = 0xca451a4eUL;
constexpr unsigned long kZfsMagic = 0x2fc12fc1UL;
constexpr unsigned long kNilfsMagic = 0x3434UL;
constexpr unsigned long kF2fsMagic = 0xf2f52010UL;

}  // namespace

Status deleteFile(Env& env, const fs::path& path)
{
    if (env.unlink(path.c_str()) != 0)
        return systemFailure(path, errno);
    return Status::ok();
}

Status renameWithoutReplacing(Env& env, const fs::path& from, const fs::path& to)
{
    if (env.renameNoReplace(from.c_str(), to.c_str()) == 0)
        return Status::ok();
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Status::system(errno);
    // No RENAME_NOREPLACE here: a link refuses an existing name just the same.
    if (env.link(from.c_str(), to.c_str()) != 0) {
        if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
            return Status::system(errno);
        // No hard links either (exFAT, FAT): the name is taken first with an
        // empty file of the caller's own, which the rename then replaces.
        posix::UniqueFd placeholder(
            env.open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!placeholder.valid())
            return Status::system(errno);
        placeholder.reset();
        if (env.rename(from.c_str(), to.c_str()) != 0) {
            const int err = errno;
            (void)env.unlink(to.c_str());
            return Status::system(err);
        }
        return Status::ok();
    }
    if (env.unlink(from.c_str()) != 0) {
        const int err = errno;
        (void)env.unlink(to.c_str());
        return Status::system(err);
    }
    return Status::ok();
}

Status wipeFile(Env& env, const fs::path& path, const ProgressHook& progress)
{
    // What the name is, decided before anything is opened: opening a device
    // can itself do something, and a link would lead elsewhere.
    struct stat named{};
    if (::lstat(path.c_str(), &named) != 0)
        return systemFailure(path, errno);
    if (S_ISLNK(named.st_mode))
        return failure(path, kWipeRefusesLink);
    if (S_ISDIR(named.st_mode))
        return systemFailure(path, EISDIR);
    if (!S_ISREG(named.st_mode))
        return failure(path, kWipeRefusesOther);
    // Overwriting in place reaches the content under every name.
    if (named.st_nlink > 1)
        return refuseHardLinks(path, named);

    // The file must exist and be readable, as before the rename it always was;
    // a file that may not be written would otherwise be left under the wipe
    // name, untouched.
    auto input = posix::openRegularInput(path, posix::Links::Refuse);
    if (!input)
        return failure(path, input.message());
    const struct stat identity = input.value().info;
    if (Status s = posix::writeRefusal(path, identity); !s)
        return s.prefixed(path.string());

    const fs::path dir = path.parent_path();
    const fs::path wipeName = dir / kWipeName;
    if (path.filename() != kWipeName) {
        if (Status s = renameWithoutReplacing(env, path, wipeName); !s) {
            if (s.errnum() == EEXIST)
                return failure(path, wipeName.string() + std::string(kWipeNameTaken));
            return systemFailure(path, s.errnum());
        }
        // The old name leaves the disk now, not at some later flush.
        posix::syncDirectory(env, dir);
    }

    // From here on an error leaves the file under the wipe name; say so.
    const fs::path shown = path.filename() == kWipeName ? path : fs::path(path.string() + " (NOW " + wipeName.string() + ")");

    // Write into the very file renamed, in place: never truncate, never follow
    // a link or block on a pipe that took the name meanwhile.
    posix::UniqueFd fd(env.open(wipeName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
    if (!fd.valid())
        return systemFailure(shown, errno);
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0)
        return systemFailure(shown, errno);
    if (!S_ISREG(opened.st_mode) || !posix::sameFile(opened, identity))
        return failure(shown, kWipeFileReplaced);
    // A name added since the first look; the fallback rename's own link is gone by now.
    if (opened.st_nlink > 1)
        return refuseHardLinks(shown, opened);

    if (!overwrite(env, fd.get(), opened.st_size, progress))
        return systemFailure(shown, errno);
    // Without this the spaces may sit in the cache and vanish with the delete,
    // leaving the old content on the disk.
    if (env.fdatasync(fd.get()) != 0)
        return systemFailure(shown, errno);
    if (const int err = fd.close(env); err != 0)
        return systemFailure(shown, err);
    if (env.unlink(wipeName.c_str()) != 0)
        return systemFailure(shown, errno);
    posix::syncDirectory(env, dir);
    return Status::ok();
}

bool onCopyOnWriteFileSystem(const fs::path& path)
{
    struct statfs info{};
    const fs::path probe = path.empty() ? fs::path(".") : path;
    if (::statfs(probe.c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case kBcachefsMagic:
    case kZfsMagic:
    case kNilfsMagic:
    case kF2fsMagic:
        return true;
    default:
        return false;
    }
}

namespace {

std::string readSmallFile(const fs::path& path)
{
    std::string text;
    posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid())
        (void)posix::readToEnd(fd.get(), text, 1u << 22);
    return text;
}

bool hasOption(std::string_view options, std::string_view wanted)
{
    while (!options.empty()) {
        const std::size_t end = std::min(options.find_first_of(",\n"), options.size());
        if (options.substr(0, end) == wanted)
            return true;
        options.remove_prefix(std::min(end + 1, options.size()));
    }
    return false;
}

// The file flags of a regular file (chattr's), or 0 when unknown. Nothing
// else is opened: opening a device or a pipe can itself do something.
unsigned fileFlags(const fs::path& path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    int flags = 0;
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return static_cast<unsigned>(flags);
}

// data=journal for the ext4 holding `path`. The mount's super options say it
// when the mount asked for it; a file system made with it as its default
// (tune2fs -o journal_data) shows it only in the full list under /proc/fs/ext4.
bool ext4JournalsData(const fs::path& path)
{
    struct statfs fsInfo{};
    struct stat info{};
    if (::statfs(path.c_str(), &fsInfo) != 0 || static_cast<unsigned long>(fsInfo.f_type) != EXT4_SUPER_MAGIC ||
        ::stat(path.c_str(), &info) != 0)
        return false;
    const std::string device = std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));

    // "36 35 98:0 /root /mnt rw,noatime shared:1 - ext4 /dev/sda1 rw,data=journal"
    const std::string mounts = readSmallFile("/proc/self/mountinfo");
    std::string_view rest = mounts;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        const std::size_t third = second == std::string_view::npos ? second : line.find(' ', second + 1);
        if (third == std::string_view::npos || line.substr(second + 1, third - second - 1) != device)
            continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        const std::size_t superOptions = line.rfind(' ');
        if (superOptions > dash && hasOption(line.substr(superOptions + 1), "data=journal"))
            return true;
    }

    std::error_code ec;
    const fs::path block = fs::read_symlink("/sys/dev/block/" + device, ec);
    if (ec || block.filename().empty())
        return false;
    return hasOption(readSmallFile(fs::path("/proc/fs/ext4") / block.filename() / "options"), "data=journal");
}

}  // namespace

bool journalsFileData(const fs::path& path)
{
    const fs::path probe = path.empty() ? fs::path(".") : path;
    return (fileFlags(probe) & FS_JOURNAL_DATA_FL) != 0 || ext4JournalsData(probe);
}

bool holdsInlineData(const fs::path& path)
{
    return (fileFlags(path) & FS_INLINE_DATA_FL) != 0;
}

std::vector<std::string_view> wipeWarnings(const std::vector<fs::path>& files)
{
    bool copyOnWrite = false;
    bool journal = false;
    bool inlineData = false;
    std::vector<fs::path> directories;
    for (const fs::path& file : files) {
        fs::path dir = file.parent_path();
        if (dir.empty())
            dir = ".";
        if (std::find(directories.begin(), directories.end(), dir) == directories.end()) {
            directories.push_back(dir);
            copyOnWrite = copyOnWrite || onCopyOnWriteFileSystem(dir);
            journal = journal || ext4JournalsData(dir);
        }
        const unsigned flags = fileFlags(file);
        journal = journal || (flags & FS_JOURNAL_DATA_FL) != 0;
        inlineData = inlineData || (flags & FS_INLINE_DATA_FL) != 0;
    }
    std::vector<std::string_view> notes;
    if (copyOnWrite)
        notes.push_back(kCopyOnWriteWarning);
    if (journal)
        notes.push_back(kJournalledDataWarning);
    if (inlineData)
        notes.push_back(kInlineDataWarning);
    return notes;
}

}  // namespace talvorin::jobs
