/*
 * Brings key files into memory and splits them into key lines. readKeyFile loads a size-limited
 * file into a Secret, and forEachKeyLine walks text, using trimKeyText and passing over blanks and
 * comments. The lines are views into the caller's text, so they last only as long as it does.
 */
#include "age/keytext.h"

#include <cerrno>

#include "common/posixfile.h"

namespace talvorin::age {

std::string_view trimKeyText(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

Status forEachKeyLine(std::string_view text,
                      const std::function<Status(std::string_view line, std::size_t number)>& each)
{
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t nl = text.find('\n');
        const std::string_view line = trimKeyText(text.substr(0, nl));
        // Without a final newline, the last line takes all that remains, and emptying the text
        // here ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (Status s = each(line, number); !s)
            return s;
    }
    return Status::ok();
}

Result<Secret> readKeyFile(const std::filesystem::path& path, std::size_t most, const std::string& tooLarge)
{
    auto in = posix::openRegularInput(path);
    if (!in)
        return in.status();
    if (in.value().info.st_size > static_cast<off_t>(most))
        return failure(Error::BadKey, tooLarge);
    Secret text(static_cast<std::size_t>(in.value().info.st_size));
    const ssize_t n = posix::preadFull(in.value().fd.get(), text.data(), text.size(), 0);
    if (n < 0)
        return Status::system(errno);
    // A file cut short after its size was taken yields fewer bytes, so the size follows what was
    // read.
    text.shrink(static_cast<std::size_t>(n));
    return text;
}

}  // namespace talvorin::age
