#include "age/sniff.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "age/age.h"
#include "age/encoding.h"
#include "common/posixfile.h"

namespace talvorin::age {

namespace {

bool headerMayStart(std::span<const std::uint8_t> binary, bool whole)
{
    auto h = parseHeader(binary, whole);
    // Another version, or a header too large to read, is still an age file
    // (that this program cannot open, and says so).
    return h || kindOf(h) == Error::Unsupported;
}

// The binary start that the armor's first lines hold, as far as they go:
// the base64 of whole lines, and of the whole groups of four of a line cut
// short. Null when the lines are not base64.
std::optional<std::vector<std::uint8_t>> armoredStart(std::string_view text)
{
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    text.remove_prefix(kArmorBegin.size());
    if (text.starts_with("\r"))
        text.remove_prefix(1);
    if (!text.starts_with("\n"))
        return text.empty() ? std::optional(std::vector<std::uint8_t>()) : std::nullopt;
    text.remove_prefix(1);
    std::string b64;
    while (!text.empty() && !text.starts_with("-----")) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        b64 += line;
    }
    b64.resize(b64.size() / 4 * 4);
    std::vector<std::uint8_t> out;
    if (!decodeBase64Into(b64, true, out))
        return std::nullopt;
    return out;
}

}  // namespace

Format detectFormat(std::span<const std::uint8_t> start)
{
    const std::string_view s(reinterpret_cast<const char*>(start.data()), start.size());
    if (s.starts_with(kVersionPrefix))
        return Format::Binary;
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && s.substr(first).starts_with(kArmorBegin))
        return Format::Armored;
    return Format::NotAge;
}

Format sniffFormat(std::span<const std::uint8_t> start, bool whole)
{
    switch (detectFormat(start.first(std::min(start.size(), kDetectSize)))) {
    case Format::NotAge:
        return Format::NotAge;
    case Format::Binary:
        return headerMayStart(start, whole) ? Format::Binary : Format::NotAge;
    case Format::Armored: {
        const auto binary = armoredStart(std::string_view(reinterpret_cast<const char*>(start.data()), start.size()));
        return binary && headerMayStart(*binary, false) ? Format::Armored : Format::NotAge;
    }
    }
    return Format::NotAge;
}

KeyKind keyKindOf(const std::filesystem::path& path)
{
    auto in = posix::openRegularInput(path);
    if (!in)
        return KeyKind::Unreadable;
    return keyKindOf(in.value().fd.get(), 0, static_cast<std::uint64_t>(in.value().info.st_size));
}

KeyKind keyKindOf(int fd, off_t base, std::uint64_t length)
{
    std::vector<std::uint8_t> block(kChunkSize);
    std::vector<std::uint8_t> binary;
    ArmorDecoder armor;
    bool armored = false;
    std::uint64_t at = 0;
    // An armored header is a third longer than the header itself.
    while (at < 2 * kMaxHeaderSize && at < length) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - at));
        const ssize_t n = posix::preadFull(fd, block.data(), want, base + static_cast<off_t>(at));
        if (n < 0)
            return KeyKind::Unreadable;
        const bool end = static_cast<std::size_t>(n) < want || at + static_cast<std::uint64_t>(n) >= length;
        const std::span<const std::uint8_t> got(block.data(), static_cast<std::size_t>(n));
        if (at == 0)
            armored = detectFormat(got.first(std::min(got.size(), kDetectSize))) == Format::Armored;
        at += static_cast<std::uint64_t>(n);
        if (armored) {
            if (!armor.update(std::string_view(reinterpret_cast<const char*>(got.data()), got.size()), binary))
                return KeyKind::Unreadable;
        } else {
            binary.insert(binary.end(), got.begin(), got.end());
        }
        Decryptor d;
        auto header = d.readHeader(binary, end);
        if (!header)
            return KeyKind::Unreadable;
        if (header.value() > 0)
            return d.needsPassphrase() ? KeyKind::Passphrase : KeyKind::Identity;
        if (end)
            return KeyKind::Unreadable;
    }
    return KeyKind::Unreadable;
}

Result<std::span<const std::uint8_t>> binaryForm(std::span<const std::uint8_t> file,
                                                  std::vector<std::uint8_t>& storage)
{
    switch (detectFormat(file.first(std::min(file.size(), kDetectSize)))) {
    case Format::NotAge:
        return failure(Error::NotAge, "not an age file");
    case Format::Armored: {
        auto d = dearmor(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        if (!d)
            return d.status();
        storage = std::move(d).value();
        return std::span<const std::uint8_t>(storage);
    }
    case Format::Binary:
        break;
    }
    return file;
}

KeyKind keyKindOf(std::span<const std::uint8_t> file)
{
    std::vector<std::uint8_t> dearmored;
    const auto binary = binaryForm(file, dearmored);
    if (!binary)
        return KeyKind::Unreadable;
    file = binary.value();
    Decryptor d;
    auto header = d.readHeader(file, true);
    if (!header || header.value() == 0)
        return KeyKind::Unreadable;
    return d.needsPassphrase() ? KeyKind::Passphrase : KeyKind::Identity;
}

}  // namespace talvorin::age
