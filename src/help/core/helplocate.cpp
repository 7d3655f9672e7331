#include "help/core/helplocate.h"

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
    std::vector<std::filesystem::path> out;
    for (const auto& dir : {programDirectory, dataDirectory})
        if (!dir.empty())
            out.push_back(dir / kHelpFileName);
    return out;
}

std::optional<std::filesystem::path> findHelpFile(
    const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& p : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec))
            return p;
    }
    return std::nullopt;
}

}  // namespace talvorin::help
