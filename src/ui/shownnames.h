#pragma once

#include <QString>

#include "jobs/selection.h"

namespace talvorin::ui {

// How the windows show file names. The selected-files string separates its
// names by single blanks, so a name that holds one would read as two: on
// screen such a name is quoted. Only what is shown changes; the selection
// and every name the program uses stay as they are.

// `name` as shown: in double quotes when it holds white space or a double
// quote (which is then doubled), otherwise as it is.
QString shownName(const QString& name);

// The whole selected-files string, each of its parts (the one path; or the
// directory, then each name) as shownName gives it. For the file label.
QString shownSelection(const jobs::Selection& selection);

// The same for a message box, which must stay within the screen: past
// kListedCharacters the remaining names are counted instead of listed
// ("... and 340 more files"). The first name is always listed.
inline constexpr qsizetype kListedCharacters = 600;
QString listedSelection(const jobs::Selection& selection);

// A short summary for assistive technology, which reads a name whole:
// "3,000 files selected in /dir", or the one file's path.
QString selectionSummary(const jobs::Selection& selection);

}  // namespace talvorin::ui
