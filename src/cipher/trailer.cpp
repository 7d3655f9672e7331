#include "cipher/trailer.h"

#include <cerrno>

#include <algorithm>

#include "common/posixfile.h"
#include "common/status.h"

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
    auto failed = [](std::string text) {
        TrailerCheck r;
        r.kind = TrailerCheck::Kind::Failed;
        r.message = std::move(text);
        return r;
    };
    // A FIFO or device named by the user must neither hang the check nor be read.
    auto in = posix::openRegularInput(path);
    if (!in)
        return failed(in.message());
    const auto length = static_cast<std::uint64_t>(in.value().info.st_size);
    std::uint8_t tail[kTrailerSize];
    ssize_t got = 0;
    if (length >= kTrailerSize) {
        got = posix::preadFull(in.value().fd.get(), tail, kTrailerSize, static_cast<off_t>(length - kTrailerSize));
        if (got < 0)
            return failed(systemErrorText(errno));
    }
    return classifyTrailer(length, std::span<const std::uint8_t>(tail, static_cast<std::size_t>(got)));
}

}  // namespace talvorin::cipher
