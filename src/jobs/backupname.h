#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jobs/selection.h"

namespace talvorin::jobs {

// What the backup dialogue learns about a name the user typed.
struct BackupNameCheck {
    enum class Kind {
        Usable,          // no file there, or an empty one
        ExistsNonEmpty,  // ask before the job replaces it
        Unusable,        // `message` says why, in upper case
    };
    Kind kind = Kind::Unusable;
    std::filesystem::path resolved;  // the name made absolute
    std::string message;
};

// Tests a backup name for `file` without writing anything. A relative name
// refers to the file's own directory.
BackupNameCheck checkBackupName(const std::string& name, const std::filesystem::path& file);

// Whether keeping `file`'s backup under its default name would replace a
// non-empty file: one there, or one a symbolic link there points to (the
// job replaces the link, which the user may have made for a reason). Names
// the job refuses anyway (the file itself, a directory) and unusable ones
// are not taken: the job says why.
bool defaultBackupNameTaken(const std::filesystem::path& file);

// A non-empty file under the default backup name of files of a selection:
// keeping their backups would replace it, so the user is asked first.
struct TakenBackupName {
    std::filesystem::path backup;    // the default name, as the job builds it
    std::vector<std::size_t> files;  // indexes into the selection's names, in order
};

// For a selection of several files, each of which keeps its default backup
// name: the names already taken by a non-empty file, in the order of the
// first file using each, one entry per name however many files share it.
// Nothing for a single file, whose name was confirmed when it was chosen.
// Names the job refuses anyway (the file itself, a directory) are left out.
std::vector<TakenBackupName> takenDefaultBackupNames(const Selection& selection);
// The same from what was found before: `taken(i)` says whether the default
// name of the selection's file i is taken (defaultBackupNameTaken), and is
// asked only of the first file using each name.
std::vector<TakenBackupName> takenDefaultBackupNames(const Selection& selection,
                                                     const std::function<bool(std::size_t)>& taken);

}  // namespace talvorin::jobs
