#include <QString>
#include <gtest/gtest.h>

#include "ui/shownnames.h"
#include "ui/text1252.h"
#include "ui/twips.h"
#include "ui/zerosecret.h"

namespace talvorin::ui {
namespace {

// Rounded to the nearest pixel, halves away from zero, the same way on
// both sides of zero: the trash frame's -60 twips is -4 pixels.
TEST(Twips, RoundToTheNearestPixel)
{
    struct Case { int twips; int px; } cases[] = {
        {0, 0}, {7, 0}, {8, 1}, {15, 1}, {22, 1}, {23, 2}, {-7, 0}, {-8, -1}, {-60, -4},
        {9540, 636}, {1170, 78}, {6735, 449}, {1995, 133},
    };
    for (const auto& c : cases)
        EXPECT_EQ(px(c.twips), c.px) << c.twips;
    EXPECT_EQ(twipRect(6780, -60, 1095, 975), QRect(452, -4, 73, 65));
}

// A name that holds a blank (or other white space, or a quote) is quoted,
// so the one-line selection reads as the files it holds.
TEST(ShownNames, QuoteANameThatCouldReadAsTwo)
{
    struct Case { const char* name; const char* shown; } cases[] = {
        {"c.txt", "c.txt"},
        {"a b.txt", "\"a b.txt\""},
        {" lead.txt", "\" lead.txt\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\".txt", "\"say \"\"hi\"\".txt\""},
        {"q\"uote", "\"q\"\"uote\""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown)) << c.name;

    using jobs::Selection;
    EXPECT_EQ(shownSelection(Selection::of("/docs", {"a b.txt", "c.txt"})), "/docs \"a b.txt\" c.txt");
    EXPECT_EQ(shownSelection(Selection::of("/my docs", {"a", "b"})), "\"/my docs\" a b");
    EXPECT_EQ(shownSelection(Selection::single("/my docs/a b.txt")), "\"/my docs/a b.txt\"");
    EXPECT_EQ(shownSelection(Selection::single("/docs/a.txt")), "/docs/a.txt");
    EXPECT_EQ(shownSelection(Selection{}), "");
    // What is stored and used stays as it was.
    EXPECT_EQ(Selection::of("/docs", {"a b.txt", "c.txt"}).displayString(), "/docs a b.txt c.txt");
}

// A message lists names up to a length, then counts the rest; the first
// name is always listed, and a short list is listed whole.
TEST(ShownNames, AMessageCountsTheNamesPastItsLength)
{
    std::vector<std::string> many;
    for (int i = 0; i < 400; ++i)
        many.push_back("FILE" + std::to_string(1000 + i) + ".TXT");
    const QString listed = listedSelection(jobs::Selection::of("/docs", many));
    EXPECT_LE(listed.size(), kListedCharacters + 30);
    EXPECT_TRUE(listed.startsWith("/docs FILE1000.TXT FILE1001.TXT ")) << listed.toStdString();
    const qsizetype shownCount = listed.count(QStringLiteral(".TXT"));
    EXPECT_TRUE(listed.endsWith(QStringLiteral(" \u2026 and %1 more files").arg(400 - shownCount)))
        << listed.toStdString();

    const std::string longName(kListedCharacters, 'n');
    EXPECT_EQ(listedSelection(jobs::Selection::of("/d", {longName, "b"})),
              QString::fromStdString("/d " + longName) + " \u2026 and 1 more file");
    EXPECT_EQ(listedSelection(jobs::Selection::of("/d", {"a b", "c"})), "/d \"a b\" c");
    EXPECT_EQ(listedSelection(jobs::Selection::single("/d/" + longName + longName)),
              QString::fromStdString("/d/" + longName + longName));
}

// A name in a message is the name on disk: its own case and characters,
// quoted; bytes that are not UTF-8 and control characters as \xHH, so two
// names never show the same.
TEST(ShownNames, AMessageQuotesEachNameAsItIsOnDisk)
{
    struct Case { const char* bytes; const char* shown; const char* quoted; } cases[] = {
        {"/srv/letters/plain.txt", "/srv/letters/plain.txt", "\"/srv/letters/plain.txt\""},
        {"stra\xc3\x9f" "e.txt", "stra\u00dfe.txt", "\"stra\u00dfe.txt\""},
        {"STRASSE.TXT", "STRASSE.TXT", "\"STRASSE.TXT\""},
        {"bad\xff\xfe.txt", "bad\\xFF\\xFE.txt", "\"bad\\xFF\\xFE.txt\""},
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", "\u65e5\u672c.txt", "\"\u65e5\u672c.txt\""},
        {"\xc3\xa9t\xe9", "\u00e9t\\xE9", "\"\u00e9t\\xE9\""},  // UTF-8, then Latin-1
        {"\xc3", "\\xC3", "\"\\xC3\""},                            // cut short
        {"\xed\xb3\xbf", "\\xED\\xB3\\xBF", "\"\\xED\\xB3\\xBF\""},  // a surrogate is no UTF-8
        {"two\nlines\t\x7f", "two\\x0Alines\\x09\\x7F", "\"two\\x0Alines\\x09\\x7F\""},
        {"letter one.txt", "letter one.txt", "\"letter one.txt\""},
        {"say \"hi\".txt", "say \"hi\".txt", "\"say \"\"hi\"\".txt\""},
        {"", "", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownBytes(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
        EXPECT_EQ(quotedName(c.bytes), QString::fromUtf8(c.quoted)) << c.bytes;
    }

    using jobs::Selection;
    EXPECT_EQ(quotedSelection(Selection::single("/srv/letters/plain.txt")), "\"/srv/letters/plain.txt\"");
    EXPECT_EQ(quotedSelection(Selection::of("/my docs", {"a", "b\xff"})), "\"/my docs\" \"a\" \"b\\xFF\"");
    EXPECT_EQ(quotedSelection(Selection{}), "");
    const std::string longName(kListedCharacters, 'n');
    EXPECT_EQ(quotedSelection(Selection::of("/d", {longName, "b"})),
              QString::fromStdString("\"/d\" \"" + longName + "\"") + " \u2026 AND 1 MORE FILE");
    // The file label quotes only what could read as two names.
    EXPECT_EQ(shownSelection(Selection::of("/d", {"b\xff", "c d"})), "/d b\\xFF \"c d\"");

    // A report that begins with the path it names quotes that path.
    EXPECT_EQ(namedMessage("/d/bad\xff", "/d/bad\xff: NO SUCH FILE OR DIRECTORY"),
              "\"/d/bad\\xFF\": NO SUCH FILE OR DIRECTORY");
    EXPECT_EQ(namedMessage("/d/a", "/d/ab: GONE"), "/d/ab: GONE");
    // The wipe's name for the file in the report is quoted as well; only
    // that name, in that file's own directory.
    const struct {
        const char* path;
        const char* message;
        const char* shown;
    } wipeReports[] = {
        {"/my d\xe9/a b", "/my d\xe9/a b (NOW /my d\xe9/DATAWIPE.BFR): WRITE FAILED",
         "\"/my d\\xE9/a b\" (NOW \"/my d\\xE9/DATAWIPE.BFR\"): WRITE FAILED"},
        {"/d/stra\xc3\x9f\x65", "/d/stra\xc3\x9f\x65: /d/DATAWIPE.BFR ALREADY EXISTS",
         "\"/d/stra\u00dfe\": \"/d/DATAWIPE.BFR\" ALREADY EXISTS"},
        {"/d/a", "/d/a: /e/DATAWIPE.BFR ALREADY EXISTS", "\"/d/a\": /e/DATAWIPE.BFR ALREADY EXISTS"},
        {"/d/a", "/d/a (NOW /d/DATAWIPE.BFRX): GONE", "\"/d/a\" (NOW /d/DATAWIPE.BFRX): GONE"},
        {"/d/a", "/d/a: /d/DATAWIPE.BFR", "\"/d/a\": /d/DATAWIPE.BFR"},
    };
    for (const auto& c : wipeReports)
        EXPECT_EQ(namedMessage(c.path, c.message), QString::fromUtf8(c.shown)) << c.message;
    EXPECT_EQ(namedMessage("", "SEVERAL DIRECTORIES"), "SEVERAL DIRECTORIES");
}

TEST(Text1252, EveryByteRoundTripsThroughText)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = fromCp1252(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x9D), QChar(0x009D));
    EXPECT_EQ(toCp1252(text), all);
    EXPECT_FALSE(toCp1252(QString::fromUtf8("caf\xC3\xA9 \xC4\x80")).has_value());  // U+0100
}

TEST(ZeroSecret, EmptiesTheSecretAndSparesOtherCopies)
{
    QString shared = QStringLiteral("secret");
    QString mine = shared;
    zeroSecret(mine);
    EXPECT_TRUE(mine.isEmpty());
    EXPECT_EQ(shared, "secret");
    QByteArray bytes("key");
    zeroSecret(bytes);
    EXPECT_TRUE(bytes.isEmpty());
}

}  // namespace
}  // namespace talvorin::ui
