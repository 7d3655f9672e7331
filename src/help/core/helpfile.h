#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin::help {

// Help text is kept as the file's bytes (Windows-1252 codes); the window
// converts to characters only for display.

// Shown in the topic view when the help file cannot be read at opening.
inline constexpr const char* kHelpFileNotFound =
    "HELP FILE NOT FOUND. MAKE SURE IT IS IN THE TALVOREX DIRECTORY.";

enum class LineKind {
    Title,  // first byte 33..127: starts a topic, listed in the contents
    Stop,   // first byte 128..255: ends the topic before it, starts none
    Body,   // first byte 0..32, or an empty line: belongs to the topic above
};

// Classifies a line by its first byte only.
LineKind classifyLine(std::string_view line);

// Splits text into lines. CR LF, LF and a lone CR each end a line, so a file
// edited on any system reads the same. A line end at the very end of the
// text does not start another, empty line. Line ends are not kept.
std::vector<std::string> splitLines(std::string_view bytes);

// A help file parsed from its bytes. Cheap enough to build again every time
// a topic is shown, which is how the window keeps up with an edited file.
class HelpFile {
public:
    static HelpFile parse(std::string_view bytes);

    // The contents list: every title line exactly as read (trailing blanks
    // kept), in file order, duplicates included. Positions count from 0.
    const std::vector<std::string>& titles() const { return titles_; }

    // The text shown for a title: the first title line that, without trailing
    // blanks, equals the title without leading and trailing blanks, then
    // CR LF and each following body line, up to the next title or stop line.
    // The empty title gives the lines before the first title, each preceded
    // by CR LF (empty text when the file starts with a title). A title found
    // nowhere gives nullopt. Blanks are code 32 only.
    std::optional<std::string> topicText(std::string_view title) const;

    // The text for the title at a contents position of this same file, or
    // for the empty title when nothing is selected. A duplicate title shows
    // its first topic. nullopt for a position outside the list. (A window
    // that reads the file again for each topic passes the text of its own
    // list entry to topicText instead, since the file may have changed.)
    std::optional<std::string> topicAt(std::optional<int> position) const;

private:
    std::vector<std::string> lines_;
    std::vector<std::string> titles_;
};

// What reading the help file gave: the bytes read, and whether the read
// reached the end. After a failure the bytes hold what came before it, so
// the contents can still list the titles read.
struct HelpFileRead {
    std::string bytes;
    bool ok = false;
};

// The largest help file read: far above any real manual (the shipped one is
// some 23 KB), and small enough that the window can hold and parse it
// again for every topic shown.
inline constexpr std::size_t kMaxHelpFileSize = std::size_t{1} << 20;

// Reads the whole file at path. Never throws; a missing or unreadable file,
// one that is not a regular file, and one over kMaxHelpFileSize (never read
// past that size; nothing of it is kept) give ok == false.
HelpFileRead readHelpFile(const std::filesystem::path& path);

}  // namespace talvorin::help
