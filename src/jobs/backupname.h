#pragma once

#include <filesystem>
#include <string>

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

}  // namespace talvorin::jobs
