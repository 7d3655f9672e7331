#include "help/core/helpfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "common/posixfile.h"

namespace talvorin::help {

namespace {

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s)
{
    s = trimRight(s);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

// Title and stop lines both end a topic: anything whose first code is above 32.
bool endsTopic(std::string_view line)
{
    return !line.empty() && static_cast<unsigned char>(line.front()) > 32;
}

}  // namespace

LineKind classifyLine(std::string_view line)
{
    if (line.empty())
        return LineKind::Body;
    // Unsigned, since a plain char may be negative and codes from 128 up would then count as Body.
    const unsigned char c = static_cast<unsigned char>(line.front());
    if (c <= 32)
        return LineKind::Body;
    return c <= 127 ? LineKind::Title : LineKind::Stop;
}

std::vector<std::string> splitLines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(bytes.substr(start, i - start));
            ++i;
            // CR LF counts as one end: "a\r\n\nb" gives "a", "" and "b".
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n')
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return lines;
}

HelpFile HelpFile::parse(std::string_view bytes)
{
    HelpFile f;
    f.lines_ = splitLines(bytes);
    for (const std::string& line : f.lines_)
        if (classifyLine(line) == LineKind::Title)
            f.titles_.push_back(line);
    return f;
}

std::optional<std::string> HelpFile::topicText(std::string_view title) const
{
    // Title lines are trimmed on the right only, as a leading blank makes a line Body.
    const std::string_view wanted = trim(title);
    std::size_t next = 0;
    std::string text;
    if (!wanted.empty()) {
        // Only a title line can match a title; a stop line never starts a topic.
        while (next < lines_.size()
               && (classifyLine(lines_[next]) != LineKind::Title || trimRight(lines_[next]) != wanted))
            ++next;
        if (next == lines_.size())
            return std::nullopt;
        text = lines_[next++];
    }
    // With the empty title next is still 0, so this collects the lines before the first title or
    // stop line.
    for (; next < lines_.size() && !endsTopic(lines_[next]); ++next) {
        text += "\r\n";
        text += lines_[next];
    }
    return text;
}

std::optional<std::string> HelpFile::topicAt(std::optional<int> position) const
{
    if (!position)
        return topicText({});
    if (*position < 0 || static_cast<std::size_t>(*position) >= titles_.size())
        return std::nullopt;
    // Looked up by text, so with titles A, B, A position 2 shows the topic of position 0.
    return topicText(titles_[static_cast<std::size_t>(*position)]);
}

HelpFileRead readHelpFile(const std::filesystem::path& path)
{
    HelpFileRead r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return r;
    // A device or a pipe could be endless, or block the window.
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxHelpFileSize) {
        ::close(fd);
        return r;
    }
    try {
        r.bytes.reserve(static_cast<std::size_t>(info.st_size));
        if (posix::readToEnd(fd, r.bytes, kMaxHelpFileSize + 1)) {
            // The file grew past the limit while it was read.
            if (r.bytes.size() > kMaxHelpFileSize)
                r.bytes.clear();
            else
                r.ok = true;
        }
    } catch (const std::bad_alloc&) {
        r = HelpFileRead{};
    }
    ::close(fd);
    return r;
}

}  // namespace talvorin::help
