#include "jobs/selection.h"

namespace talvorin::jobs {

namespace {

std::string_view trimSpaces(std::string_view s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

bool holdsSpace(std::string_view s) { return trimSpaces(s).find(' ') != std::string_view::npos; }

// "/docs/" -> "/docs", while a root stays "/".
std::string withoutTrailingSeparators(std::string d)
{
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

SplitDirectory splitDirectory(std::string_view selected)
{
    SplitDirectory r;
    if (holdsSpace(selected)) {
        const auto sp = selected.find(' ');
        r.directory = std::string(selected.substr(0, sp));
        if (r.directory.empty() || r.directory.back() != '/')
            r.directory += '/';
        r.remaining = std::string(selected.substr(sp + 1));
        r.last = false;
        return r;
    }
    const auto slash = selected.rfind('/');
    const std::size_t p = slash == std::string_view::npos ? 0 : slash + 1;
    r.directory = std::string(selected.substr(0, p));
    r.remaining = std::string(selected.substr(p));
    r.last = true;
    return r;
}

NextName takeNextName(std::string_view remaining)
{
    NextName r;
    if (holdsSpace(remaining)) {
        const auto sp = remaining.find(' ');
        r.name = std::string(remaining.substr(0, sp));
        r.remaining = std::string(remaining.substr(sp + 1));
        r.last = false;
        return r;
    }
    r.name = std::string(remaining);
    r.last = true;
    return r;
}

std::vector<std::string> namesOf(std::string_view selected)
{
    // An empty string selects nothing; iterating it would yield one empty name.
    if (trimSpaces(selected).empty())
        return {};
    std::vector<std::string> names;
    // The single form sets the last flag already, yet its one name is still
    // taken by the first step below, like every other name.
    std::string rest = splitDirectory(selected).remaining;
    for (;;) {
        NextName next = takeNextName(rest);
        names.push_back(std::move(next.name));
        if (next.last)
            break;
        rest = std::move(next.remaining);
    }
    return names;
}

std::string defaultBackupName(std::string_view fullPath)
{
    const auto slash = fullPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // Step back over three characters, each a UTF-8 lead byte with its
    // continuation bytes, stopping at the start of the file name.
    std::size_t cut = fullPath.size();
    for (int chars = 0; chars < 3 && cut > nameStart; ++chars) {
        --cut;
        while (cut > nameStart && isUtf8Continuation(fullPath[cut]))
            --cut;
    }
    std::string out(fullPath.substr(0, cut));
    out += "tlv";
    return out;
}

}  // namespace talvorin::jobs
