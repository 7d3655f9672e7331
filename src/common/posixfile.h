#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"
#include "common/status.h"

// Small POSIX file pieces shared by the file jobs, the notepad's files and
// the recognition of file formats. The lowest ones (UniqueFd::close, the
// full reads and writes) keep the system's own shape, as Env does, since
// they stand in for single calls in tight loops; everything above them
// reports through Status.
namespace talvorin::posix {

inline constexpr std::string_view kNotRegularFile = "THIS IS NOT A REGULAR FILE.";

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    // Closes, ignoring the outcome: for descriptors only read from, or
    // given up after an error that is already being reported.
    void reset() noexcept;
    // Closes through `env` and returns the close's errno, 0 on success: a
    // failed close of a written file can be the first sign that its data did
    // not reach the disk. The descriptor is gone either way.
    [[nodiscard]] int close(Env& env) noexcept;
    // The same through the system's own calls.
    [[nodiscard]] int close() noexcept;

private:
    int fd_ = -1;
};

// Reads until `len` bytes are in or the file ends, retrying interrupted
// reads. Returns the bytes read, or -1 with errno set.
ssize_t readFull(int fd, void* buf, std::size_t len);
// The same from a position, without moving the file offset.
ssize_t preadFull(int fd, void* buf, std::size_t len, off_t offset);

// Appends to `out` what `fd` holds from its offset to its end, or until
// `out` holds `limit` bytes (the rest is left unread), retrying interrupted
// reads. False with errno set when a read failed; `out` keeps what came.
[[nodiscard]] bool readToEnd(int fd, std::string& out, std::size_t limit = SIZE_MAX);

// Writes all `len` bytes through `env`, retrying short and interrupted
// writes. False with errno set on failure.
[[nodiscard]] bool writeFull(Env& env, int fd, const void* buf, std::size_t len);
// The same for text, through the system's own calls: for standard output
// and the terminal.
[[nodiscard]] bool writeFull(int fd, std::string_view text);

// Syncs a directory so that renames and new names in it are on disk. Best
// effort: some file systems cannot sync a directory, and callers use it
// only after the change itself has succeeded. An empty path is ".".
void syncDirectory(Env& env, const std::filesystem::path& dir);

bool sameFile(const struct stat& a, const struct stat& b);

// Grows the process's descriptor table to hold `count` descriptors (at most
// the soft limit). The table grows by doubling as descriptors are opened,
// and while other threads run each growth stalls them all for a kernel
// grace period, tens of milliseconds here; grown while the process has one
// thread, it costs nothing. Best effort: nothing is reported.
void reserveDescriptors(int count);

// The retry counts, one home for each kind.
// A loop making a fresh name for a new file (the notepad's save, the CLI's
// outputs and spool) gives up after this many taken names.
inline constexpr int kFreshNameAttempts = 100;
// Fewer where a loss is another job's doing and the caller has a way out:
// the backup's fresh names (a million per process, and a copy when no link
// can be made) and the temporary name's look-then-act steps (which refuse
// the file while another job holds the name).
inline constexpr int kRaceAttempts = 8;

struct CreatedFile {
    UniqueFd fd;
    std::filesystem::path path;
};

// A new file, open for writing with `mode`, under the first of up to
// `attempts` names from `nextName` that does not exist yet. O_EXCL|O_NOFOLLOW:
// an entry already there, a planted symbolic link among them, is never
// opened. Fails with the system's text: of EEXIST when every name was taken.
Result<CreatedFile> createUnique(Env& env, const std::function<std::filesystem::path()>& nextName, mode_t mode,
                                 int attempts);

// Makes the file `path`, which must not exist yet (a symbolic link there is
// not followed), with `bytes` in it and the permission bits `mode`, synced
// with its directory. Never over an existing file. Through `env` for every
// change; on failure nothing is left under the name. Fails with
// Code::System.
Status writeNewFile(Env& env, const std::filesystem::path& path, std::string_view bytes, mode_t mode);

struct InputFile {
    UniqueFd fd;
    struct stat info{};
};

enum class Links { Follow, Refuse };

// Opens an existing file for reading and refuses anything but a regular
// file, before reading a byte: a directory fails with EISDIR's text, a FIFO,
// socket or device with kNotRegularFile. Such a file is refused from its
// name, before any open, and a FIFO put in its place meanwhile cannot hang
// the open (it is opened non-blocking). With Links::Refuse a symbolic link fails (ELOOP).
// Errors carry the upper-case system text alone; callers add the path. The
// open goes through `env`.
Result<InputFile> openRegularInput(const std::filesystem::path& path, Links links = Links::Follow,
                                   Env& env = systemEnv());

// The file a path names: the path itself, or for a symbolic link the
// absolute path of the file it finally points to (which must exist).
Result<std::filesystem::path> resolveLinkTarget(const std::filesystem::path& path);

// Gives `to` every extended attribute of `from`, the access control list
// (system.posix_acl_access) among them, as the file system stores it; an ACL
// that `to` inherited from its directory is removed when `from` has none.
// A file system without extended attributes has nothing to copy. Fails with
// Code::System: for an attribute that cannot be set, with a text that names
// it. On failure `to` may hold some of them: a caller that cannot keep them
// all must not put `to` in place, since without its ACL entries it could be
// open to more users than `from`.
Status copyExtendedAttributes(Env& env, int from, int to);

// Makes the new file `to` stand in for the old file `from` (whose fstat is
// `old`): its owner and group, access control list, extended attributes and
// permission bits, in that order, and then syncs `to` so that its data and
// these reach the disk before any name points at it. Every file that is to
// replace or keep a user's file (the job's output, a copied backup, a saved
// notepad file) goes through here, so a private file stays private.
// Another user's owner can only be kept with privilege: EPERM, or a file
// system without owners, leaves `to` the caller's, as any new file would be.
// The group is then still kept where the caller belongs to it; where it
// cannot be, `to` loses the group's permission bits rather than hand them
// to the caller's group.
// Fails with copyExtendedAttributes's failure, or Code::System for a chmod
// or sync; `to` must then not take the old file's place. With `sync` false
// the caller makes `to` durable itself (with others, in one sync).
Status adoptAttributes(Env& env, int from, const struct stat& old, int to, bool sync = true);

// The one rule for whether the program may change the user's file `path`
// (whose stat is `st`): the user must be allowed to write it, and a file
// without any write bit counts as read-only for root too, since such a file
// was protected on purpose. Ok, or Code::System with EACCES (or what access
// check itself failed with).
Status writeRefusal(const std::filesystem::path& path, const struct stat& st);

// Refuses a folder whose entries cannot be renamed or removed, one marked
// append-only or immutable (chattr +a, +i; read with FS_IOC_GETFLAGS): a
// file made in it to replace another would stay under its temporary name.
// Code::Failed with a text naming the folder ("THE FOLDER <dir> IS
// APPEND-ONLY: ..."); a file system without such flags refuses nothing.
Status frozenFolderRefusal(const std::filesystem::path& dir);

// The same for the file open as `fd`, which then cannot be replaced.
Status frozenFileRefusal(int fd);

// What tells one file format from another: the file's length, its first
// bytes and its last bytes (each at most kProbeBytes, fewer in a short file;
// the two overlap in a file shorter than twice that).
inline constexpr std::size_t kProbeBytes = 64;
struct FileProbe {
    std::uint64_t length = 0;
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;
};

// Reads the probe of a regular file, refusing others as openRegularInput
// does. Errors carry the upper-case system text alone.
Result<FileProbe> probeFile(const std::filesystem::path& path);
// The probe of the `length` bytes of an open file that start at `base`.
Result<FileProbe> probeDescriptor(int fd, std::uint64_t length, off_t base = 0);

}  // namespace talvorin::posix
