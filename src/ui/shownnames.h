#pragma once

#include <QString>

#include <string_view>

#include "jobs/selection.h"

namespace talvorin::ui {

// How the windows show file names. Only what is shown changes; the
// selection and every name the program uses stay the bytes they are on disk.

// Bytes the system holds (a name, a path, a message that names one) as
// text: what is UTF-8 as its characters, case and all; every byte that is
// not, and every control character, as \xHH. Two names on disk never show
// the same, and nothing shown breaks a line.
QString shownBytes(std::string_view bytes);

// The selected-files string separates its names by single blanks, so a
// name that holds one would read as two: on screen such a name is quoted.
// `name` as shown: in double quotes when it holds white space or a double
// quote (which is then doubled), otherwise as it is.
QString shownName(const QString& name);

// The whole selected-files string, each of its parts (the one path; or the
// directory, then each name) as shownName gives it. For the file label.
QString shownSelection(const jobs::Selection& selection);

// The same for a tooltip or message box, which must stay within the screen:
// past kListedCharacters the remaining names are counted instead of listed
// ("... and 340 more files"). The first name is always listed.
inline constexpr qsizetype kListedCharacters = 600;
QString listedSelection(const jobs::Selection& selection);

// A name in a message, beside its upper-case words: always in double quotes
// (an inner one doubled), the characters as they are on disk.
QString quotedName(std::string_view bytes);
// The selection in a message: as listedSelection, each part quoted, the
// count past kListedCharacters in capitals ("... AND 340 MORE FILES").
QString quotedSelection(const jobs::Selection& selection);

// A report of the file jobs, which names the file it is about first
// ("<path>: NO SUCH FILE OR DIRECTORY", "<path> (NOW <name>): ..."): that
// path quoted, the rest as it is. A report that does not begin with `path`
// is shown as it is.
QString namedMessage(std::string_view path, std::string_view message);

// A short summary for assistive technology, which reads a name whole:
// "3,000 files selected in /dir", or the one file's path.
QString selectionSummary(const jobs::Selection& selection);

}  // namespace talvorin::ui
