#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvorin::jobs {

// The files chosen in one open dialog: one directory and the names in it.
// Names may hold spaces; the one-line display string cannot tell those
// apart, so commands always iterate `names`, never the string.
struct Selection {
    std::string directory;           // as the dialog gave it, no trailing '/' except the root
    std::vector<std::string> names;  // in the dialog's order

    bool empty() const { return names.empty(); }
    bool multiple() const { return names.size() > 1; }

    // Single form: the full path. Multiple form: the directory, then the
    // names, each after one space. Empty when nothing is selected.
    std::string displayString() const;

    // Directory ending in '/' (or empty), as the file commands join it to a name.
    std::string directoryWithSeparator() const;

    std::vector<std::filesystem::path> paths() const;

    // One file given as a full path (or a bare name, relative to the current directory).
    static Selection single(const std::filesystem::path& file);
    static Selection of(std::string directory, std::vector<std::string> names);

    bool operator==(const Selection&) const = default;
};

// The selection after some of its files took new names (each pair: the
// path the selection names, the path that now holds the file), order kept.
// A file now in another directory than the selection's keeps its old name
// there, since one selection holds one directory.
Selection renamedSelection(const Selection& selection,
                           const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& renames);

// The file's path with its last three characters (not bytes) replaced by
// "tlv": /docs/LETTER.TXT gives /docs/LETTER.tlv, /docs/A.C gives /docs/tlv.
// Never reaches into the directory: a name shorter than three characters is
// replaced whole.
std::string defaultBackupName(std::string_view fullPath);

}  // namespace talvorin::jobs
