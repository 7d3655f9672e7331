/*
 * Reads and writes the text header of an age file. The parser walks the bytes once, from the
 * version line through the stanzas to the MAC line, and either returns a full Header, asks for
 * more input or fails. It keeps nothing between calls, so a caller who gets more bytes passes the
 * whole start again. The writing side works in two steps, because the MAC is computed over the
 * text from headerWithoutMac before finishHeader can append it.
 */
#include "age/header.h"

#include <algorithm>

#include "age/encoding.h"

namespace talvorin::age {

namespace {

constexpr std::size_t kColumns = 64;

Status damaged(std::string what)
{
    return failure(Error::Damaged, "malformed header: " + std::move(what));
}

bool isVchar(char c)
{
    return c >= 0x21 && c <= 0x7e;
}

// A stanza or MAC line that has not ended yet must still be on its way to
// one, so that a start that cannot become a header is refused at once
// (and a file is not taken for an age file by its first line alone).
bool lineMayContinue(std::string_view partial)
{
    // The full MAC line is "---", a space and 43 characters, so a partial one may hold any
    // beginning of that but nothing longer.
    if (partial.starts_with("---")) {
        const std::string_view rest = partial.substr(3);
        return rest.empty() || (rest[0] == ' ' && rest.size() <= 1 + 43 &&
                                std::all_of(rest.begin() + 1, rest.end(), isBase64Char));
    }
    // With fewer than three characters seen, both line kinds may still be open: a lone "-" begins
    // either.
    if (!std::string_view("-> ").starts_with(partial.substr(0, 3)) &&
        !std::string_view("---").starts_with(partial.substr(0, 3)))
        return false;
    if (partial.size() <= 3)
        return true;
    const std::string_view args = partial.substr(3);
    // A leading or doubled space would mean an empty argument. One space at the very end is fine
    // here, as the next argument may still arrive.
    if (args[0] == ' ' || args.find("  ") != std::string_view::npos)
        return false;
    return std::all_of(args.begin(), args.end(), [](char c) { return c == ' ' || isVchar(c); });
}

}  // namespace

Result<Header> parseHeader(std::span<const std::uint8_t> bytes, bool endOfInput)
{
    // The view stops at the cap, so a line feed beyond it is never found and the search ends in
    // needMore.
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()),
                               std::min(bytes.size(), kMaxHeaderSize));
    const bool capped = bytes.size() > kMaxHeaderSize;
    Header h;
    // Decides what running out of bytes means. The cap comes first, since more input could not
    // help then; the empty Header has size 0, which tells the caller to read on.
    const auto needMore = [&]() -> Result<Header> {
        if (capped)
            return failure(Error::Unsupported, "the header is larger than 1 MiB");
        if (endOfInput)
            return failure(Error::Damaged, "the file ends inside the header");
        return Header{};
    };

    // The version line.
    const std::size_t prefixSeen = std::min(all.size(), kVersionPrefix.size());
    // Compares only as much as has arrived, so a short first read is not refused while it still
    // agrees with the prefix.
    if (all.substr(0, prefixSeen) != kVersionPrefix.substr(0, prefixSeen))
        return failure(Error::NotAge, "not an age file");
    std::size_t nl = all.find('\n');
    if (nl == std::string_view::npos) {
        // A version line has no reason to be long; anything long is not one.
        if (all.size() > 256)
            return failure(Error::NotAge, "not an age file");
        // Input that ends within the prefix counts as no age file rather than as a truncated one.
        if (all.size() < kVersionPrefix.size() && endOfInput)
            return failure(Error::NotAge, "not an age file");
        const std::string_view version = all.substr(prefixSeen);
        if (!std::all_of(version.begin(), version.end(), isVchar))
            return damaged("the version line");
        return needMore();
    }
    const std::string_view version = all.substr(kVersionPrefix.size(), nl - kVersionPrefix.size());
    if (version != "v1") {
        // A printable version such as "v2" is taken for another format version. "v1" followed by a
        // carriage return is damaged instead, because that character is not printable.
        if (!version.empty() && std::all_of(version.begin(), version.end(), isVchar))
            return failure(Error::Unsupported, "age version " + std::string(version) + " is not supported");
        return damaged("the version line");
    }
    std::size_t pos = nl + 1;

    // Stanzas, then the MAC line.
    for (;;) {
        nl = all.find('\n', pos);
        if (nl == std::string_view::npos) {
            // Any line of ours ends within a stanza's arguments or 64 columns;
            // more is only buffered up to the cap.
            if (!lineMayContinue(all.substr(pos)))
                return damaged("a line that is neither a stanza nor the MAC");
            return needMore();
        }
        const std::string_view line = all.substr(pos, nl - pos);
        if (line.starts_with("---")) {
            if (h.stanzas.empty())
                return damaged("no recipient stanza");
            // 43 characters are the unpadded base64 of 32 bytes.
            if (line.size() != 3 + 1 + 43 || line[3] != ' ')
                return damaged("the MAC line");
            const auto mac = decodeBase64(line.substr(4), false);
            if (!mac || mac->size() != 32)
                return damaged("the MAC line");
            std::copy(mac->begin(), mac->end(), h.mac.begin());
            // pos is the start of the MAC line, so the count takes in its three dashes but not the
            // space after them. This must match what headerWithoutMac returns, or the MAC would
            // not verify.
            h.macCovered = pos + 3;
            h.size = nl + 1;
            return h;
        }
        if (!line.starts_with("-> "))
            return damaged("a line that is neither a stanza nor the MAC");

        Stanza s;
        std::string_view rest = line.substr(3);
        for (;;) {
            const std::size_t sp = rest.find(' ');
            const std::string_view arg = rest.substr(0, sp);
            // Two spaces in a row or one at the end of the line yield an empty argument and are
            // refused here.
            if (arg.empty() || !std::all_of(arg.begin(), arg.end(), isVchar))
                return damaged("a stanza argument");
            // Empty arguments were refused above, so an empty type can only mean that this is the
            // first argument.
            if (s.type.empty())
                s.type = arg;
            else
                s.args.emplace_back(arg);
            if (sp == std::string_view::npos)
                break;
            rest.remove_prefix(sp + 1);
        }
        pos = nl + 1;

        // The body: full 64-column lines, then one shorter line (maybe empty).
        std::string body;
        for (;;) {
            nl = all.find('\n', pos);
            if (nl == std::string_view::npos) {
                // Exactly 64 columns without a line feed is still allowed, as the line feed may
                // come with the next bytes.
                if (all.size() - pos > kColumns)
                    return damaged("a stanza body line longer than 64 columns");
                const std::string_view partial = all.substr(pos);
                if (!std::all_of(partial.begin(), partial.end(), isBase64Char))
                    return damaged("a stanza body that is not base64");
                return needMore();
            }
            const std::string_view bl = all.substr(pos, nl - pos);
            if (bl.size() > kColumns)
                return damaged("a stanza body line longer than 64 columns");
            if (!std::all_of(bl.begin(), bl.end(), isBase64Char))
                return damaged("a stanza body that is not base64");
            body += bl;
            pos = nl + 1;
            // Only a short line ends the body. A body of 48 bytes fills 64 columns, so an empty
            // line must follow it; without that line, the next stanza would be read as base64 and
            // refused.
            if (bl.size() < kColumns)
                break;
        }
        // Decoded as one text after joining, so the check for zero unused bits applies to the end
        // of the body.
        if (!decodeBase64Into(body, false, s.body))
            return damaged("a stanza body that is not canonical base64");
        h.stanzas.push_back(std::move(s));
    }
}

std::string encodeStanza(const Stanza& s)
{
    std::string out = "-> " + s.type;
    for (const std::string& a : s.args)
        out += ' ' + a;
    out += '\n';
    const std::string b64 = encodeBase64(s.body, false);
    // Full lines, then a shorter one, empty when the body fills its last line.
    for (std::size_t i = 0;; i += kColumns) {
        // A 32-byte body gives 43 characters and one line. A 48-byte body gives 64, so the loop
        // runs again and writes the empty line that parseHeader needs to see the end.
        const std::string_view line = std::string_view(b64).substr(std::min(i, b64.size()), kColumns);
        out += line;
        out += '\n';
        if (line.size() < kColumns)
            break;
    }
    return out;
}

std::string headerWithoutMac(std::span<const Stanza> stanzas)
{
    std::string out(kVersionLine);
    for (const Stanza& s : stanzas)
        out += encodeStanza(s);
    // No space here: the MAC covers the dashes only, and finishHeader adds the space with the MAC.
    out += "---";
    return out;
}

std::string finishHeader(std::string withoutMac, const std::array<std::uint8_t, 32>& mac)
{
    withoutMac += ' ';
    withoutMac += encodeBase64(mac, false);
    withoutMac += '\n';
    return withoutMac;
}

}  // namespace talvorin::age
