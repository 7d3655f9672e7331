#include "cipher/trailer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "cipher/status.h"

namespace talvorin::cipher {

std::string_view trailerFor(Mode mode)
{
    return mode == Mode::Text ? kTextTrailer : kFullTrailer;
}

TrailerCheck classifyTrailer(std::uint64_t length, std::span<const std::uint8_t> tail)
{
    TrailerCheck r;
    // 25, not 24: the trailer alone (an encrypted empty file) is refused too.
    if (length < kTrailerSize + 1 || tail.size() < kTrailerSize) {
        r.message = kTooShortRefusal;
        return r;
    }
    auto last = tail.subspan(tail.size() - kTrailerSize);
    auto equals = [&](std::string_view t) { return std::equal(last.begin(), last.end(), t.begin(), t.end(),
                                                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }); };
    if (equals(kTextTrailer)) {
        r.kind = TrailerCheck::Kind::Accepted;
        r.mode = Mode::Text;
    } else if (equals(kFullTrailer)) {
        r.kind = TrailerCheck::Kind::Accepted;
        r.mode = Mode::Full;
    } else {
        r.message = kNoTrailerRefusal;
    }
    return r;
}

TrailerCheck checkTrailer(const std::filesystem::path& path)
{
    auto failed = [](int err) {
        TrailerCheck r;
        r.kind = TrailerCheck::Kind::Failed;
        r.message = systemErrorText(err);
        return r;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(e);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return failed(EISDIR);
    }
    const auto length = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t tail[kTrailerSize];
    std::size_t got = 0;
    if (length >= kTrailerSize) {
        while (got < kTrailerSize) {
            const ssize_t n = ::pread(fd, tail + got, kTrailerSize - got,
                                      static_cast<off_t>(length - kTrailerSize + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int e = errno;
                ::close(fd);
                return failed(e);
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return classifyTrailer(length, std::span<const std::uint8_t>(tail, got));
}

}  // namespace talvorin::cipher
