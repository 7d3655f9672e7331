#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace talvorin::help {

inline constexpr const char* kHelpFileName = "talvhlp.txt";

// Where the help file may be, in the order to look: the program directory
// (beside the executable: the build tree or a portable copy), then
// <program directory>/../share/talvorin (an install into a prefix other than
// the configured one, e.g. a relocated or staged install), then the installed
// data directory (<prefix>/share/talvorin). An empty directory is left out,
// and a place already listed is not listed again.
std::vector<std::filesystem::path> helpFileCandidates(
    const std::filesystem::path& programDirectory,
    const std::filesystem::path& dataDirectory);

// The installed data directory this build was configured for
// (<prefix>/share/talvorin); empty in a build that sets none.
std::filesystem::path installedDataDirectory();

// The first candidate that is a regular file (or a link to one). nullopt
// when none is; the window then shows kHelpFileNotFound. Never throws.
std::optional<std::filesystem::path> findHelpFile(
    const std::vector<std::filesystem::path>& candidates);

}  // namespace talvorin::help
