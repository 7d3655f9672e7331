#include "age/identityfile.h"

#include <cerrno>

#include "age/x25519.h"
#include "common/posixfile.h"

namespace talvorin::age {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

Result<IdentityList> parseIdentityFile(std::string_view text)
{
    IdentityList ids;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#')
            continue;
        auto id = X25519Identity::parse(line);
        if (!id)
            return failure(Error::BadKey,
                           "line " + std::to_string(lineNo) + " of the identity file is not an age identity");
        ids.push_back(std::make_shared<const X25519Identity>(std::move(id).value()));
    }
    if (ids.empty())
        return failure(Error::BadKey, "the identity file holds no identity");
    return ids;
}

Result<IdentityList> loadIdentityFile(const std::filesystem::path& path)
{
    auto in = posix::openRegularInput(path);
    if (!in)
        return in.status();
    // It holds secrets: read into locked memory, wiped after.
    constexpr off_t kMost = 1 << 20;
    if (in.value().info.st_size > kMost)
        return failure(Error::BadKey, "NOT AN AGE IDENTITY FILE (OVER 1 MiB)");
    Secret text(static_cast<std::size_t>(in.value().info.st_size));
    const ssize_t n = posix::preadFull(in.value().fd.get(), text.data(), text.size(), 0);
    if (n < 0)
        return Status::system(errno);
    text.shrink(static_cast<std::size_t>(n));
    auto ids = parseIdentityFile(text.view());
    if (!ids)
        return ids.status().withText("NOT AN AGE IDENTITY FILE (" + toUpperAscii(ids.message()) + ")");
    return ids;
}

}  // namespace talvorin::age
