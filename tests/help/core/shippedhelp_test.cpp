/*
 * Checks the text of the help file that ships with the program instead of the code that reads it.
 * Before each test the fixture reads the file's bytes and parses them; one test walks the raw
 * bytes, the others work on the parsed topics. The content tests are tables of rows: a title is
 * turned into a list position, the position into the topic's text, and that text is searched for a
 * phrase. Renaming a topic or rewording a phrase in the help file therefore means changing the
 * matching rows here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "help/core/helpfile.h"

using namespace talvorin::help;

// The help file shipped with the program, read as the window reads it.
class ShippedHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        read_ = readHelpFile(TALVORIN_HELP_FILE);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use read_
        // and file_ without checking the read again.
        ASSERT_TRUE(read_.ok) << TALVORIN_HELP_FILE;
        file_ = HelpFile::parse(read_.bytes);
    }

    // The position of the topic with exactly this title, or -1.
    int find(const std::string& title) const
    {
        // The comparison is exact, including case and blanks, and the first match wins. Callers
        // assert that the result is not negative before they use it as a position.
        const auto& t = file_.titles();
        const auto it = std::find(t.begin(), t.end(), title);
        return it == t.end() ? -1 : static_cast<int>(it - t.begin());
    }

    // The raw bytes are kept beside the parsed file because the line-end test has to see each CR
    // and LF as stored.
    HelpFileRead read_;
    HelpFile file_;
};

// Plain ASCII with CR LF line ends, so it reads the same in any editor and
// through the Windows-1252 codec.
TEST_F(ShippedHelp, IsPrintableAsciiWithCrLf)
{
    const std::string& b = read_.bytes;
    ASSERT_FALSE(b.empty());
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Plain char may be signed: byte 0xE9 would then be reported as -23 instead of 233.
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c == '\r') {
            // A CR looks ahead and an LF looks back, so a pair is checked from both sides. The
            // bounds test comes first, so a CR as the last byte fails without reading past the
            // end.
            ASSERT_TRUE(i + 1 < b.size() && b[i + 1] == '\n') << "lone CR at byte " << i;
        } else if (c == '\n') {
            ASSERT_TRUE(i > 0 && b[i - 1] == '\r') << "bare LF at byte " << i;
        } else {
            // Tabs fail here too, since 9 is below 32.
            ASSERT_TRUE(c >= 32 && c <= 126) << "byte " << int(c) << " at " << i;
        }
    }
    EXPECT_TRUE(b.ends_with("\r\n"));
}

// Every listed title shows its own topic: no duplicate hides another, and
// each topic has a body. Lines fit the topic view and titles the list.
TEST_F(ShippedHelp, EveryTitleShowsItsOwnTopic)
{
    const auto& titles = file_.titles();
    // Without a minimum, a file that parsed to no topics would pass the loop below without
    // checking anything.
    ASSERT_GE(titles.size(), 20u);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string& title = titles[i];
        SCOPED_TRACE(title);
        EXPECT_LE(title.size(), 40u);
        EXPECT_NE(title.back(), ' ');
        const auto text = file_.topicAt(static_cast<int>(i));
        ASSERT_TRUE(text);
        // The blank after the line end is the start of a body line, so a title followed directly
        // by another title fails.
        EXPECT_TRUE(text->starts_with(title + "\r\n ")) << "no body";
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(titles[j], title) << "duplicate title";
        std::size_t start = 0;
        while (start <= text->size()) {
            // On the last line find returns npos, which min turns into the text's size; start then
            // moves past the size and the loop ends. For "AB\r\n c", size 6, the lines run from 0
            // to 2 and from 4 to 6, then start is 8.
            const std::size_t end = std::min(text->find("\r\n", start), text->size());
            EXPECT_LE(end - start, 62u) << text->substr(start, end - start);
            start = end + 2;
        }
    }
    // Back before anything was seen shows the preamble: it says what to do.
    const auto preamble = file_.topicAt(std::nullopt);
    ASSERT_TRUE(preamble);
    EXPECT_NE(preamble->find("Contents"), std::string::npos);
}

// Each command and option of the main window, by its caption, is explained
// under a topic that names it.
TEST_F(ShippedHelp, EveryMainWindowCommandHasATopic)
{
    struct Case {
        const char* caption;
        const char* title;
    };
    // The search is case-sensitive, so "ENCRYPT" and "Encrypt" need a row each. A topic's text
    // begins with its title line, so a caption may be found there or in the body.
    const Case cases[] = {
        {"OPEN", "OPEN (Open File, New File)"},
        {"Open File", "OPEN (Open File, New File)"},
        {"New File", "OPEN (Open File, New File)"},
        {"CLOSE", "CLOSE (Close File)"},
        {"Close File", "CLOSE (Close File)"},
        {"SAVE", "SAVE"},
        {"Delete File", "Delete File and the TRASH can"},
        {"TRASH", "Delete File and the TRASH can"},
        {"Exit Talvorin", "Exit Talvorin"},
        {"ENCRYPT", "ENCRYPT (Encrypt)"},
        {"Encrypt", "ENCRYPT (Encrypt)"},
        {"DECRYPT", "DECRYPT (Decrypt)"},
        {"Decrypt", "DECRYPT (Decrypt)"},
        {"Encrypt Clipboard", "Encrypt and Decrypt Clipboard"},
        {"Decrypt Clipboard", "Encrypt and Decrypt Clipboard"},
        {"Encrypt Selected Text", "Encrypt and Decrypt Selected Text"},
        {"Decrypt Selected Text", "Encrypt and Decrypt Selected Text"},
        {"DATA WIPE", "DATA WIPE (Data Wipe)"},
        {"Data Wipe", "DATA WIPE (Data Wipe)"},
        {"FULL MODE", "FULL MODE and TEXT MODE"},
        {"Full mode", "FULL MODE and TEXT MODE"},
        {"TEXT MODE", "FULL MODE and TEXT MODE"},
        {"Text Mode", "FULL MODE and TEXT MODE"},
        {"SHARE CPU", "SHARE CPU (Share CPU)"},
        {"Share CPU", "SHARE CPU (Share CPU)"},
        {"BACKUP FILE", "BACKUP FILE (Backup File)"},
        {"Backup File", "BACKUP FILE (Backup File)"},
        {"PAD ON", "PAD ON and PAD OFF: the notepad"},
        {"PAD OFF", "PAD ON and PAD OFF: the notepad"},
        {"HELP", "Using this help"},
        {"Encrypt as age File", "Strong mode: age files"},
        {"Encrypt Selected Text as age Text", "Strong mode: age files"},
        {"Encrypt Clipboard as age Text", "Strong mode: age files"},
        {"age Identity File...", "Strong mode: age files"},
        {"age Identity File...", "age recipients and identities"},
        {"age Recipients...", "age recipients and identities"},
        {"Convert to age File", "Moving legacy files to age"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const int at = find(c.title);
        // A missing title ends the whole test, while a missing caption below is only noted and the
        // remaining rows still run.
        ASSERT_GE(at, 0) << "no topic titled " << c.title;
        const auto text = file_.topicAt(at);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(c.caption), std::string::npos);
    }
}

// The topics a careful user needs before trusting the program with data.
TEST_F(ShippedHelp, HonestTopicsArePresent)
{
    struct Case {
        const char* title;
        // The phrase must stand on one line of the topic: a line break inside it, as after
        // rewrapping a paragraph, stops it from being found.
        const char* mentions;
    };
    const Case cases[] = {
        {"How strong is the encryption?", "authenticated encryption"},
        // The way to real protection comes first.
        {"Quick start: encrypt a file", "For real protection use the age mode"},
        {"Quick start: encrypt a file", "Encrypt as age File"},
        {"age recipients and identities", "never shown"},
        {"age recipients and identities", "passphrase, naming the file"},
        {"How strong is the encryption?", "tampering"},
        {"What a data wipe cannot promise", "btrfs"},
        {"What a data wipe cannot promise", "Snapshots"},
        {"What a data wipe cannot promise", "SSD"},
        {"What a data wipe cannot promise", "Backups and other copies"},
        {"A wrong password", "not detected"},
        {"The encrypted file format", "-FULL METHOD/QZ-TALVORIN"},
        {"The encrypted file format", "-TEXT METHOD/QZ-TALVORIN"},
        {"What happens to the file on disk", "SEtemp.bfr"},
        {"DATA WIPE (Data Wipe)", "DATAWIPE.BFR"},
        {"The command-line tool talvorin-cli", "talvorin-cli encrypt"},
        {"The command-line tool talvorin-cli", "talvorin-cli decrypt"},
        {"talvorin-cli text and wipe", "talvorin-cli text encrypt|decrypt"},
        {"talvorin-cli text and wipe", "talvorin-cli wipe [--yes]"},
        {"talvorin-cli text and wipe", "--password-file"},
        {"talvorin-cli text and wipe", "--yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const int at = find(c.title);
        ASSERT_GE(at, 0);
        EXPECT_NE(file_.topicAt(at)->find(c.mentions), std::string::npos) << c.mentions;
    }
}
