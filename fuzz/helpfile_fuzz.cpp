// The help file: plain 8-bit text that anyone can edit, read at every
// opening of the help window and at every topic shown.
//
// Input: the file's bytes. Checked: reading through a path gives the bytes
// back; the lines join back to the text with its line ends made uniform; the
// contents list is exactly the title lines; every listed title shows a topic
// that starts with its first title line and holds only body lines after it;
// and browsing the contents (select, open, "<<", ">>", Back, driven by the
// last bytes of the input) never leaves the list's bounds.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "help/core/helpfile.h"
#include "help/core/helphistory.h"

using namespace talvorin::help;
using talvorin::fuzz::MemFile;

namespace {

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// CR LF and a lone CR become LF; one line end at the very end is dropped.
std::string uniformLineEnds(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::vector<std::string_view> piecesOf(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find("\r\n");
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 2);
    }
}

bool bodyLine(std::string_view line) { return line.empty() || static_cast<unsigned char>(line.front()) <= 32; }

// A topic: its first piece, then body lines only.
void checkTopic(const std::string& text, std::string_view firstLine)
{
    const auto pieces = piecesOf(text);
    FUZZ_CHECK(pieces.front() == firstLine);
    for (std::size_t i = 1; i < pieces.size(); ++i)
        FUZZ_CHECK(bodyLine(pieces[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    {
        const MemFile file(bytes);
        const HelpFileRead read = readHelpFile(file.path());
        FUZZ_CHECK(read.ok && read.bytes == bytes);
    }

    const std::vector<std::string> lines = splitLines(bytes);
    std::string rejoined;
    std::vector<std::string> titleLines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].find_first_of("\r\n") == std::string::npos);
        if (i)
            rejoined += '\n';
        rejoined += lines[i];
        const LineKind kind = classifyLine(lines[i]);
        const int first = lines[i].empty() ? -1 : static_cast<unsigned char>(lines[i].front());
        FUZZ_CHECK((kind == LineKind::Title) == (first >= 33 && first <= 127));
        FUZZ_CHECK((kind == LineKind::Stop) == (first >= 128));
        if (kind == LineKind::Title)
            titleLines.push_back(lines[i]);
    }
    FUZZ_CHECK(rejoined == uniformLineEnds(bytes));

    const HelpFile help = HelpFile::parse(bytes);
    const std::vector<std::string>& titles = help.titles();
    FUZZ_CHECK(titles == titleLines);

    // Each title shows the topic of the first title line that reads alike.
    std::map<std::string_view, std::string_view> firstOf;
    for (const std::string& t : titles)
        firstOf.emplace(trimRight(t), t);
    const int count = static_cast<int>(titles.size());
    for (int i = 0; i < std::min(count, 64); ++i) {
        const auto text = help.topicAt(i);
        FUZZ_CHECK(text.has_value());
        FUZZ_CHECK(*text == help.topicText(titles[static_cast<std::size_t>(i)]));
        checkTopic(*text, firstOf.at(trimRight(titles[static_cast<std::size_t>(i)])));
    }
    FUZZ_CHECK(!help.topicAt(-1) && !help.topicAt(count));

    // Nothing selected: the lines before the first title or stop line.
    const auto preamble = help.topicAt(std::nullopt);
    FUZZ_CHECK(preamble.has_value());
    checkTopic(*preamble, "");
    FUZZ_CHECK(preamble->size() <= size + 2 * lines.size());

    // A title that may be anywhere or nowhere in the file.
    const std::string_view asked = bytes.substr(0, std::min<std::size_t>(size, 40));
    if (const auto found = help.topicText(asked); found && !trimRight(asked).empty()) {
        FUZZ_CHECK(classifyLine(piecesOf(*found).front()) == LineKind::Title);
        FUZZ_CHECK(trimRight(piecesOf(*found).front()).size() <= asked.size());
    }

    // Browsing, from the last bytes of the input.
    HelpHistory history;
    for (int opening = 0; opening < 2; ++opening) {
        HelpNavigator nav(history, count);
        const std::size_t ops = std::min<std::size_t>(size, 48);
        for (std::size_t k = 0; k < ops; ++k) {
            const std::uint8_t b = data[size - 1 - k];
            const int arg = b >> 3;
            bool shows = false;
            switch (b & 7) {
            case 0: nav.select(arg); break;
            case 1: nav.select(std::nullopt); break;
            case 2: shows = nav.open(arg); break;
            case 3: shows = nav.previous(); break;
            case 4: shows = nav.next(); break;
            default: shows = nav.back(); break;
            }
            const auto sel = nav.selection();
            FUZZ_CHECK(!sel || (*sel >= 0 && *sel < count));
            FUZZ_CHECK(nav.backPosition() >= 1 && nav.backPosition() <= HelpHistory::kSize);
            if (shows)
                FUZZ_CHECK(help.topicAt(sel).has_value());
        }
        // The history only ever holds positions of some list.
        for (int n = 1; n <= HelpHistory::kSize; ++n)
            if (const auto e = history.entry(n))
                FUZZ_CHECK(*e >= 0 && *e < count);
    }
    return 0;
}
