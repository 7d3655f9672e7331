#pragma once

#include <filesystem>
#include <vector>

#include "common/status.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

inline constexpr const char* kGivenFilesInSeveralDirectories =
    "THE FILES ARE IN SEVERAL DIRECTORIES. CHOOSE FILES OF ONE DIRECTORY.";

// Files named outside the open dialog (on the command line, dropped from a
// file manager) as the dialog would have returned them: one file gives the
// single form, several files of one directory the multiple form, in the
// order given, each named once. Relative names are taken from
// `currentDirectory`; links are kept as named, not resolved.
// Fails, selecting nothing, when a name does not exist or is a directory
// ("<path>: <system error>") or when the files lie in several directories
// (kGivenFilesInSeveralDirectories); `failed`, where given, then holds the
// path the text begins with (empty for the latter). An empty list gives an
// empty selection.
Result<Selection> selectionOfGivenFiles(const std::vector<std::filesystem::path>& files,
                                        const std::filesystem::path& currentDirectory,
                                        std::filesystem::path* failed = nullptr);

}  // namespace talvorin::jobs
