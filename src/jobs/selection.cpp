#include "jobs/selection.h"

#include <string>
#include <unordered_map>

namespace talvorin::jobs {

namespace {

// "/docs/" -> "/docs", while a root stays "/".
std::string withoutTrailingSeparators(std::string d)
{
    // The size test keeps the last character, so "//" becomes "/" and an empty string is never
    // popped.
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string Selection::displayString() const
{
    if (names.empty())
        return {};
    if (names.size() == 1)
        return directoryWithSeparator() + names.front();
    std::string s = directory;
    for (const auto& n : names) {
        s += ' ';
        s += n;
    }
    return s;
}

std::string Selection::directoryWithSeparator() const
{
    // An empty directory gets no slash: adding one would turn the relative name "A.C" into "/A.C".
    if (directory.empty() || directory.back() == '/')
        return directory;
    return directory + '/';
}

std::vector<std::filesystem::path> Selection::paths() const
{
    const std::string dir = directoryWithSeparator();
    std::vector<std::filesystem::path> out;
    out.reserve(names.size());
    for (const auto& n : names)
        out.emplace_back(dir + n);
    return out;
}

Selection Selection::single(const std::filesystem::path& file)
{
    const std::string s = file.string();
    if (s.empty())
        return {};
    const auto slash = s.rfind('/');
    if (slash == std::string::npos)
        return Selection{{}, {s}};
    // Keep the root's own '/': "/LETTER.TXT" lies in "/", not in "".
    std::string dir = withoutTrailingSeparators(s.substr(0, slash + 1));
    return Selection{std::move(dir), {s.substr(slash + 1)}};
}

Selection Selection::of(std::string directory, std::vector<std::string> names)
{
    return Selection{withoutTrailingSeparators(std::move(directory)), std::move(names)};
}

std::string defaultBackupName(std::string_view fullPath)
{
    const auto slash = fullPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // Step back over three characters, each a UTF-8 lead byte with its
    // continuation bytes, stopping at the start of the file name.
    std::size_t cut = fullPath.size();
    // For "/d/é.C" (7 bytes, nameStart 3) cut goes 7, 6, 5, then over both bytes of "é" to 3,
    // giving "/d/tlv".
    for (int chars = 0; chars < 3 && cut > nameStart; ++chars) {
        --cut;
        // The bound is tested again here so that malformed bytes, all continuations, cannot carry
        // cut into the directory.
        while (cut > nameStart && isUtf8Continuation(fullPath[cut]))
            --cut;
    }
    std::string out(fullPath.substr(0, cut));
    out += "tlv";
    return out;
}

}  // namespace talvorin::jobs

namespace talvorin::jobs {

Selection renamedSelection(const Selection& selection,
                           const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& renames)
{
    Selection out = selection;
    const std::string dir = selection.directoryWithSeparator();
    // Tens of thousands of files may each have taken a new name: each is
    // found by its hash. The first rename of a file counts.
    std::unordered_map<std::string, const std::filesystem::path*> renamedTo;
    renamedTo.reserve(renames.size());
    for (const auto& [from, to] : renames)
        renamedTo.try_emplace(from.string(), &to);
    for (std::string& name : out.names) {
        const auto found = renamedTo.find(dir + name);
        if (found == renamedTo.end())
            continue;
        const std::string now = found->second->string();
        // Only a name in the same directory fits the selection's form.
        if (now.size() > dir.size() && now.compare(0, dir.size(), dir) == 0 &&
            now.find('/', dir.size()) == std::string::npos)
            name = now.substr(dir.size());
    }
    return out;
}

}  // namespace talvorin::jobs
