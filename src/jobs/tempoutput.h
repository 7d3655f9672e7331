#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>

#include "common/env.h"
#include "common/posixfile.h"
#include "common/status.h"

// The temporary-name protocol of the file job. The output is written to a
// file of the job's own: an anonymous one (O_TMPFILE) that takes the name
// "SEtemp.bfr" in the file's directory only once it is complete, or, where
// the file system has none, "SEtemp.bfr" itself, held with a lock for the
// job's life. A temp file nobody holds is stale and is removed; one held by
// another job makes this job wait a moment at the end, or (named temp) fail
// at once with a message saying so. Before the output takes the file's name
// the job checks that "SEtemp.bfr" still is its own file.
//
// Failures carry the text shown after "<path>: ", Code::System for a
// system call's, Code::Busy while another job holds the name.
namespace talvorin::jobs {

inline constexpr const char* kTempName = "SEtemp.bfr";

// Whether `a` and `b` spell the same name when case is ignored.
bool equalsIgnoringCase(const std::string& a, std::string_view b);

// Removes the regular files of the caller's own in `dir` whose names start
// with `prefix` and that no job holds locked: what a job killed meanwhile
// left under a temporary name of its own, which every running job holds
// locked. Best effort; what cannot be removed stays.
void removeStaleTemps(Env& env, const std::filesystem::path& dir, std::string_view prefix);

// The directories in which a command has made room for the temp name
// (TempOutput::makeRoomForName), so that it makes it once in each. Safe to
// share between threads.
class TempNameRooms {
public:
    bool made(const std::filesystem::path& dir) const;
    void add(const std::filesystem::path& dir);

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> dirs_;
};

class TempOutput {
public:
    // The output for `file`, a regular file's resolved path; nothing is
    // made until create().
    TempOutput(Env& env, const std::filesystem::path& file);
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const std::filesystem::path& path() const { return temp_; }

    // Refuses a file that is itself named (in any case, where the disk
    // ignores it) as the temp file.
    static Status refuseFileName(const std::filesystem::path& file);

    // Refuses, before anything is written, a temp name that cannot be used
    // for `input`: another spelling of the file itself, a folder, another
    // file answering to the name on a disk that ignores case.
    Status checkName(const struct stat& input) const;

    // Makes the output file, locked, open for writing. An anonymous output
    // is made with `bits` (less the umask): no other user can reach it before
    // it has a name, and bits that already match need no change later. A
    // named one is made private.
    Status create(mode_t bits = 0600);
    int fd() const { return out_.get(); }
    // Whether the output made is an anonymous file, still without a name.
    bool anonymous() const { return out_.valid() && !named_; }

    // Makes sure the directory has room for the temp name, which an
    // anonymous output takes only at the end: the disk may be full by then
    // with other files' outputs. Fails (ENOSPC) when it has none now.
    // Another job finds the name held, as a named output's, meanwhile.
    Status makeRoomForName();

    // Gives a complete anonymous output the temp name, waiting (with
    // `yield` between looks) while another job holds the name; a named
    // output has it already.
    Status takeName(const std::function<void()>& yield);

    // Renames the output over `file` once the temp name is checked to be
    // the job's own output still. On success the output is handed over.
    // Fails with Code::Failed when another program replaced the temp file
    // (left alone, and the text lacks its final full stop so the caller may
    // add to it), or Code::System when the rename fails (the output is then
    // still there, for remove()).
    // Without `overwrite` an existing `file` is left alone and the rename
    // fails with EEXIST.
    Status replace(const std::filesystem::path& file, bool overwrite = true);

    // Removes the job's own output, and its name if it still names it.
    // False when that name could not be removed: the output stays there.
    bool remove();

private:
    Status clearStale();
    bool heldByAnother() const;
    Status heldRefusal() const;
    Status folderRefusal() const;
    Status foreignRefusal() const;
    // Whether "SEtemp.bfr" is the output.
    bool namesOutput() const;

    Env& env_;
    std::filesystem::path temp_;
    posix::UniqueFd out_;  // the output, locked for the job's life
    struct stat outInfo_{};
    bool named_ = false;   // out_ is the file under temp_
};

}  // namespace talvorin::jobs
