#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/env.h"
#include "common/status.h"
#include "jobs/progresshook.h"

// Deleting and wiping single files. No Qt: the window and the CLI share it.
namespace talvorin::jobs {

// The name a file takes in its own directory while it is overwritten.
inline constexpr std::string_view kWipeName = "DATAWIPE.BFR";
// The overwrite is written in pieces of this many spaces, then the remainder.
inline constexpr std::size_t kWipeChunk = 20000;

inline constexpr std::string_view kWipeRefusesLink =
    "THIS IS A SYMBOLIC LINK. ONLY A FILE ITSELF CAN BE WIPED: SELECT THE FILE IT POINTS TO.";
inline constexpr std::string_view kWipeRefusesOther =
    "THIS IS NOT A REGULAR FILE (A DEVICE, PIPE OR SOCKET). ONLY FILES CAN BE WIPED.";
inline constexpr std::string_view kWipeFileReplaced =
    "THE FILE WAS REPLACED WHILE IT WAS BEING WIPED. NOTHING WAS WRITTEN.";
// After "path: THIS FILE HAS n": every name of the file would be blanked.
inline constexpr std::string_view kWipeRefusesHardLinks =
    " NAMES (HARD LINKS), AND WIPING IT WOULD BLANK IT UNDER EVERY NAME. THE FILE IS NOT WIPED (DELETE "
    "REMOVES THIS NAME ONLY).";
// After "path: DIR/DATAWIPE.BFR": the name the rename needs is taken.
inline constexpr std::string_view kWipeNameTaken =
    " ALREADY EXISTS (LEFT BY AN EARLIER WIPE?) AND IS IN THE WAY: WIPE OR REMOVE IT FIRST. THIS FILE WAS NOT "
    "TOUCHED.";

// Added to the wipe's first question where onCopyOnWriteFileSystem holds.
inline constexpr std::string_view kCopyOnWriteWarning =
    "NOTE: THESE FILES LIE ON A COPY-ON-WRITE FILE SYSTEM, WHICH WRITES THE SPACES TO NEW PLACES ON "
    "THE DISK: THE OLD CONTENTS MAY STAY READABLE THERE.";

// Added where the file system also writes the files' data to its journal
// (ext4 data=journal, or a file marked for it with chattr +j).
inline constexpr std::string_view kJournalledDataWarning =
    "NOTE: THESE FILES LIE ON A FILE SYSTEM THAT ALSO WRITES THEIR DATA TO ITS JOURNAL (DATA JOURNALING): "
    "THE OLD CONTENTS MAY STAY READABLE THERE.";
// Added where a file is kept inside its inode (ext4 inline_data), which the
// journal copies as metadata.
inline constexpr std::string_view kInlineDataWarning =
    "NOTE: SOME OF THESE FILES ARE SO SMALL THAT THE FILE SYSTEM KEEPS THEM IN ITS OWN RECORDS (INLINE DATA), "
    "WHICH ITS JOURNAL COPIES: THE OLD CONTENTS MAY STAY READABLE THERE.";

// Removes `path` through env.unlink: a symbolic link goes as a link and
// what it points to stays. The content is not overwritten.
// Fails with "path: SYSTEM TEXT" and changes nothing.
[[nodiscard]] Status deleteFile(Env& env, const std::filesystem::path& path);

// Wipes one regular file: renames it to kWipeName in its own directory (never
// replacing a file of that name), overwrites every byte with a space in
// place, without truncating, syncs the data to the disk, closes and deletes it.
//
// Refused before anything is touched: a missing file, a symbolic link, a
// directory, anything else that is not a regular file, a file with more
// than one name (hard links: the others would be blanked too), a file the
// user may not write, an existing kWipeName in the directory. Errors carry "path: TEXT" and leave on disk:
//  - up to and including the rename: the file under its own name, unchanged;
//    an existing kWipeName file unchanged;
//  - after the rename (open, write, sync, close, delete): the file as
//    kWipeName, overwritten up to the point of the error.
// A file already called kWipeName (left by a failed wipe) is overwritten
// under that name.
// `progress` is told the spaces written, from 0 once the file is open
// under kWipeName to its length once the last chunk is written (before the
// sync and the delete); a file refused before that is never told.
[[nodiscard]] Status wipeFile(Env& env, const std::filesystem::path& path, const ProgressHook& progress = {});

// A rename of `from` to `to` that never replaces `to`: renameNoReplace, or
// where the file system cannot do that, a hard link and an unlink of
// `from`, or where it has no hard links either, an empty file made under
// `to` (O_EXCL) and renamed over. Fails with Code::System (EEXIST when `to`
// exists), and then `from` is still there and `to` as it was.
Status renameWithoutReplacing(Env& env, const std::filesystem::path& from, const std::filesystem::path& to);

// True when the file system holding `path` (a file or a directory) is known
// to write changed data to new places (copy-on-write or log-structured), so
// that an overwrite in place may leave the old data on the disk. False when
// unknown.
bool onCopyOnWriteFileSystem(const std::filesystem::path& path);

// True when the data written to `path` (a file or a directory) also goes to
// the file system's journal: an ext4 mounted with data=journal (from the
// mount options, or the file system's own defaults where the mount options
// leave it out), or a file whose journal-data flag is set. False when unknown.
bool journalsFileData(const std::filesystem::path& path);

// True when the regular file `path` keeps its data inside its inode
// (FS_INLINE_DATA_FL). False for anything else, or when unknown.
bool holdsInlineData(const std::filesystem::path& path);

// The notes for the wipe's first question about `files`: each way the file
// system is known to keep old content beyond the reach of the overwrite
// (kCopyOnWriteWarning, kJournalledDataWarning, kInlineDataWarning), each
// at most once, in that order. Empty when none is known.
std::vector<std::string_view> wipeWarnings(const std::vector<std::filesystem::path>& files);

}  // namespace talvorin::jobs
