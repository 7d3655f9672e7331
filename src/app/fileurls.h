#pragma once

#include <QUrl>
#include <string>

namespace talvorin::app {

// The path a local file's URL names, as its bytes on disk: taken from the
// URL's percent-encoded form, since toLocalFile() would decode a name that
// is not UTF-8 into another name ("file:///d/bad%FF" gives "/d/bad\xFF").
// Empty for any other URL. Drops and the platform's file dialogs hand names
// over this way.
std::string localFileBytes(const QUrl& url);

}  // namespace talvorin::app
