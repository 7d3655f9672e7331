/*
 * Turns binary into age's text armor and back, for input cut at any point. The encoder holds back
 * fewer than 48 bytes between calls, until finish() writes them and the end line. The decoder
 * gathers one line at a time and moves from Leading through Begin and Body to Trailing, with
 * Failed as a dead end. Its finish() must follow the last update(), as only there does a missing
 * end line show.
 */
#include "age/armor.h"

#include <algorithm>

#include "age/encoding.h"

namespace talvorin::age {

namespace {

// 48 bytes make exactly 64 base64 characters, so a full line needs no padding.
constexpr std::size_t kLineBytes = 48;
constexpr std::size_t kLineChars = 64;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::uint64_t armoredSize(std::uint64_t n)
{
    // For 100 bytes: 147 / 48 = 3 lines, 102 / 3 * 4 = 136 characters and 3 line feeds, so 139
    // between the marker lines.
    const std::uint64_t lines = (n + kLineBytes - 1) / kLineBytes;
    return kArmorBegin.size() + 1 + (n + 2) / 3 * 4 + lines + kArmorEnd.size() + 1;
}

void ArmorEncoder::begin(std::string& out)
{
    if (!begun_) {
        begun_ = true;
        out += kArmorBegin;
        out += '\n';
    }
}

void ArmorEncoder::update(std::span<const std::uint8_t> binary, std::string& out)
{
    begin(out);
    // Held bytes must go out first to keep the order. With 4 held and 100 new, 44 complete the
    // line, 48 make the next and 8 are held.
    if (!pending_.empty()) {
        const std::size_t take = std::min(binary.size(), kLineBytes - pending_.size());
        pending_.insert(pending_.end(), binary.begin(), binary.begin() + take);
        binary = binary.subspan(take);
        if (pending_.size() < kLineBytes)
            return;
        appendBase64(pending_, true, out);
        out += '\n';
        pending_.clear();
    }
    while (binary.size() >= kLineBytes) {
        appendBase64(binary.first(kLineBytes), true, out);
        out += '\n';
        binary = binary.subspan(kLineBytes);
    }
    pending_.assign(binary.begin(), binary.end());
}

void ArmorEncoder::finish(std::string& out)
{
    begin(out);
    if (!pending_.empty()) {
        appendBase64(pending_, true, out);
        out += '\n';
        pending_.clear();
    }
    out += kArmorEnd;
    out += '\n';
}

std::string armor(std::span<const std::uint8_t> binary)
{
    std::string out;
    out.reserve(armoredSize(binary.size()));
    ArmorEncoder e;
    e.update(binary, out);
    e.finish(out);
    return out;
}

// The failure sticks: later calls report Damaged, whatever kind was given first.
Status ArmorDecoder::fail(Error kind, std::string what)
{
    state_ = State::Failed;
    line_.clear();
    return failure(kind, "malformed armor: " + std::move(what));
}

Status ArmorDecoder::line(std::string_view l, std::vector<std::uint8_t>& out)
{
    if (state_ == State::Begin) {
        if (l != kArmorBegin)
            return fail(Error::NotAge, "no begin line");
        state_ = State::Body;
        return Status::ok();
    }
    // Tested before the length rules and sawShort_, neither of which applies to the end line.
    if (l == kArmorEnd) {
        if (!sawAny_)
            return fail(Error::Damaged, "no data");
        state_ = State::Trailing;
        return Status::ok();
    }
    // A 64-character line ending in '=' holds only 46 or 47 bytes, so it counts as short too.
    if (sawShort_)
        return fail(Error::Damaged, "a short line before the last");
    if (l.empty() || l.size() > kLineChars || l.size() % 4 != 0)
        return fail(Error::Damaged, "a line of the wrong length");
    // Padding ends the data: only the end line may follow.
    if (l.size() < kLineChars || l.back() == '=')
        sawShort_ = true;
    if (!decodeBase64Into(l, true, out))
        return fail(Error::Damaged, "base64 that is not canonical");
    sawAny_ = true;
    return Status::ok();
}

// Lines decoded before a fault are already in out when the error returns.
Status ArmorDecoder::update(std::string_view text, std::vector<std::uint8_t>& out)
{
    while (!text.empty()) {
        switch (state_) {
        case State::Failed:
            return failure(Error::Damaged, "malformed armor");
        case State::Leading:
            while (!text.empty() && isSpace(text.front()))
                text.remove_prefix(1);
            // The character is left in text, as it belongs to the begin line.
            if (!text.empty())
                state_ = State::Begin;
            break;
        case State::Trailing:
            for (char c : text)
                if (!isSpace(c))
                    return fail(Error::Damaged, "data after the end line");
            return Status::ok();
        case State::Begin:
        case State::Body: {
            const std::size_t nl = text.find('\n');
            const std::string_view part = text.substr(0, nl);
            // The longest line is a full base64 line with its CR.
            if (line_.size() + part.size() > kLineChars + 1)
                return fail(state_ == State::Begin ? Error::NotAge : Error::Damaged, "a line too long");
            if (nl == std::string_view::npos) {
                // The check above comes first, so line_ stays within 65 characters however long
                // the input runs without a line feed.
                line_ += part;
                return Status::ok();
            }
            text.remove_prefix(nl + 1);
            // A whole line in this piece is read where it lies.
            std::string_view l = part;
            if (!line_.empty()) {
                line_ += part;
                l = line_;
            }
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            Status s = line(l, out);
            // l may point into line_, so this has to wait until line() is done.
            line_.clear();
            if (!s)
                return s;
            break;
        }
        }
    }
    return Status::ok();
}

Status ArmorDecoder::finish(std::vector<std::uint8_t>& out)
{
    if (state_ == State::Failed)
        return failure(Error::Damaged, "malformed armor");
    // The end line may close the file without a line feed.
    if ((state_ == State::Body || state_ == State::Begin) && !line_.empty()) {
        std::string l = std::move(line_);
        line_.clear();
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        // Any other leftover is dropped, and the checks below report the missing begin or end
        // line.
        if (state_ == State::Body && l == kArmorEnd) {
            Status s = line(l, out);
            if (!s)
                return s;
        }
    }
    if (state_ == State::Leading || state_ == State::Begin)
        return fail(Error::NotAge, "no begin line");
    if (state_ != State::Trailing)
        return fail(Error::Damaged, "no end line");
    return Status::ok();
}

Result<std::vector<std::uint8_t>> dearmor(std::string_view text)
{
    std::vector<std::uint8_t> out;
    // Four characters give at most three bytes: 1000 characters reserve 750.
    out.reserve(text.size() / 4 * 3);
    ArmorDecoder d;
    Status s = d.update(text, out);
    if (s)
        s = d.finish(out);
    if (!s)
        return s;
    return out;
}

}  // namespace talvorin::age
