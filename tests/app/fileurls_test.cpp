#include <QString>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/fileurls.h"

namespace talvorin::testing {
namespace {

// Drops and the platform's dialogs hand names over as URLs, a byte that is
// not UTF-8 percent-encoded: the path is those bytes, whatever they are.
TEST(FileUrls, ALocalFileUrlGivesItsPathsBytes)
{
    const struct {
        const char* url;
        std::string bytes;  // empty: no local file
    } cases[] = {
        {"file:///d/bad%FF%FE.txt", "/d/bad\xff\xfe.txt"},
        {"file:///d/%E9t%E9.txt", "/d/\xe9t\xe9.txt"},                  // Latin-1
        {"file:///d/%ED%A0%80", "/d/\xed\xa0\x80"},                     // an encoded surrogate
        {"file:///d/caf%C3%A9%20x", "/d/caf\xc3\xa9 x"},                // UTF-8, a blank
        {"file:///d/a%25b%23c%3Fd%5Ce", "/d/a%b#c?d\\e"},               // what a URL itself uses
        {"file:///", "/"},
        {"https://example.org/a.txt", ""},
        {"d/a.txt", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::localFileBytes(QUrl::fromEncoded(c.url)), c.bytes) << c.url;
    // One made from text is that text's UTF-8.
    EXPECT_EQ(app::localFileBytes(QUrl::fromLocalFile(QString::fromUtf8("/d/caf\xc3\xa9 #1%.txt"))),
              "/d/caf\xc3\xa9 #1%.txt");
}

}  // namespace
}  // namespace talvorin::testing
