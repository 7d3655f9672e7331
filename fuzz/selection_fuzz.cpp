// The selection answer: a full path taken as one file, the default backup
// name, and the Selection a dialog answer becomes.
//
// Input, read two ways. As a path: taken as one file it names that same
// file, and the backup name only ever replaces the end of the file name.
// As a dialog answer (the directory, then the names, one per line): the
// paths join the directory and each name, and the display string is the
// one-line form of exactly that.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "jobs/selection.h"

using namespace talvorin::jobs;

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            s += ' ';
        s += names[i];
    }
    return s;
}

void checkString(std::string_view s)
{
    // A full path taken as one file names that same file.
    if (!s.empty()) {
        const Selection one = Selection::single(std::string(s));
        FUZZ_CHECK(one.names.size() == 1 && !one.multiple());
        FUZZ_CHECK(one.paths().front().lexically_normal()
                   == std::filesystem::path(std::string(s)).lexically_normal());
    }

    // Default backup name: the directory stays, "tlv" replaces at most the
    // last three characters of the file name, never more of it.
    const std::string backup = defaultBackupName(s);
    const auto slash = s.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    FUZZ_CHECK(backup.size() >= nameStart + 3);
    FUZZ_CHECK(backup.compare(backup.size() - 3, 3, "tlv") == 0);
    const std::string_view kept = std::string_view(backup).substr(0, backup.size() - 3);
    FUZZ_CHECK(s.substr(0, kept.size()) == kept && kept.size() >= nameStart);
    const std::string_view dropped = s.substr(kept.size());
    const auto chars = std::count_if(dropped.begin(), dropped.end(), [](char c) { return !continuation(c); });
    FUZZ_CHECK(chars <= 3);
    // Fewer than three characters dropped only when the whole name went.
    FUZZ_CHECK(chars == 3 || kept.size() == nameStart);
    // A cut never splits a character: what is kept ends on a whole one.
    FUZZ_CHECK(dropped.empty() || !continuation(dropped.front()) || kept.size() == nameStart);
}

void checkAnswer(std::string_view s)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto nl = s.find('\n', start);
        parts.emplace_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    const std::string directory = parts.front();
    const std::vector<std::string> names(parts.begin() + 1, parts.end());
    const Selection sel = Selection::of(directory, names);

    FUZZ_CHECK(sel.names == names);
    FUZZ_CHECK(sel.empty() == names.empty() && sel.multiple() == (names.size() > 1));
    const std::string dir = sel.directoryWithSeparator();
    FUZZ_CHECK(dir.empty() || dir.back() == '/');
    const auto paths = sel.paths();
    FUZZ_CHECK(paths.size() == names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        FUZZ_CHECK(paths[i].string() == dir + names[i]);

    const std::string shown = sel.displayString();
    if (names.empty()) {
        FUZZ_CHECK(shown.empty());
        return;
    }
    if (names.size() == 1) {
        FUZZ_CHECK(shown == dir + names.front());
        // A full path and its Selection read back alike.
        if (!names.front().empty() && names.front().find('/') == std::string::npos)
            FUZZ_CHECK(Selection::single(shown) == sel);
    } else {
        // The multiple form: the directory, then every name after one space.
        FUZZ_CHECK(shown == sel.directory + ' ' + joined(names));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    checkString(s);
    checkAnswer(s);
    return 0;
}
