/*
 * Builds an ordered list of places for the help file and picks the first that holds a regular
 * file; only findHelpFile touches the disk.
 */
#include "help/core/helplocate.h"

#include <algorithm>
#include <system_error>

namespace talvorin::help {

std::filesystem::path installedDataDirectory()
{
#ifdef TALVORIN_DATA_DIR
    return TALVORIN_DATA_DIR;
#else
    return {};
#endif
}

std::vector<std::filesystem::path> helpFileCandidates(
    const std::filesystem::path& programDirectory,
    const std::filesystem::path& dataDirectory)
{
    std::vector<std::filesystem::path> dirs;
    if (!programDirectory.empty()) {
        dirs.push_back(programDirectory);
        // The program directory ends in a separator; "bin/" has no parent
        // of its own, so step off the empty last element first.
        const auto bin = programDirectory.has_filename() ? programDirectory
                                                         : programDirectory.parent_path();
        // /opt/t/bin/ becomes /opt/t/bin above, then /opt/t/share/talvorin here.
        dirs.push_back(bin.parent_path() / "share" / "talvorin");
    }
    if (!dataDirectory.empty())
        dirs.push_back(dataDirectory);

    std::vector<std::filesystem::path> out;
    for (const auto& dir : dirs) {
        // Normalised by text alone, so two spellings of one place compare equal and the earlier
        // keeps its rank.
        auto p = (dir / kHelpFileName).lexically_normal();
        if (std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(std::move(p));
    }
    return out;
}

std::optional<std::filesystem::path> findHelpFile(
    const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& p : candidates) {
        // With ec, a missing or unreachable path counts as no file instead of throwing, and the
        // search goes on.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec))
            return p;
    }
    return std::nullopt;
}

}  // namespace talvorin::help
