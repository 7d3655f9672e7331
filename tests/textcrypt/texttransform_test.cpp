#include "textcrypt/texttransform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "jobs/filejob.h"
#include "support/scratch.h"

using namespace talvorin;
using namespace talvorin::textcrypt;
using cipher::Direction;
namespace tt = talvorin::testing;
using tt::Bytes;

namespace {

std::vector<std::uint8_t> pw(std::string_view s) { return {s.begin(), s.end()}; }

std::u32string transformed(std::u32string text, std::string_view password, Direction d)
{
    const auto codes = pw(password);
    EXPECT_EQ(transformText(text, codes, d), TextOutcome::Transformed);
    return text;
}

// The bytes of a file holding the text as the original platform wrote it:
// CR LF line ends, one byte per character. Characters beyond 8 bits stand as
// 0xBF, which the text-mode cipher skips like them.
Bytes asCrLfFile(std::u32string_view text)
{
    Bytes out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            out.push_back('\r');
            out.push_back('\n');
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
        } else {
            out.push_back(c < 256 ? static_cast<std::uint8_t>(c) : 0xBF);
        }
    }
    return out;
}

// Texts drawn from printable characters, tabs, the three kinds of line end,
// Latin-1, an emoji and Chinese.
std::u32string randomText(std::size_t units, unsigned seed)
{
    static const std::u32string_view pieces[] = {U"a", U"Z", U" ", U"~", U"!", U"\"", U"\t", U"\n", U"\r\n",
                                                 U"\r", U"\u00E9", U"\U0001F600", U"\u4E2D", U"\u00A0", U"\x7F"};
    std::mt19937 rng(seed);
    std::u32string s;
    while (s.size() < units) {
        const auto r = rng() % 40;
        if (r < 15)
            s += pieces[r];
        else
            s += static_cast<char32_t>(32 + rng() % 95);
    }
    s.resize(units);
    return s;
}

}  // namespace

// Rows printed by tests/textcrypt/text_known_answers.py, which works them
// out from the written key-table and transform rules on its own. The first
// row is also the start of the file fixture "Hello, World!" in
// FileJobTest.KnownAnswers, ciphered on the file path.
TEST(TextKnownAnswers, EncryptAndDecrypt)
{
    struct Row {
        std::string_view password;
        std::u32string_view plain;
        std::u32string_view cipher;
    } rows[] = {
        {"Key", U"Hello, World!",
         U"&0+:SBTfEv+D>"},
        {"Key", U"Hello,\U0000000AWorld!\U0000000D\U0000000ATab\U00000009here\U0000000Dend",
         U"&0+:SB\U0000000A,r0K!\"\U0000000D\U0000000AUVS\U00000009BJi+\U0000000DEx%"},
        {"p\xE4ssw\xF6rd", U"Gr\U000000FC\U000000DFe \U0001F600 \U00004E2D\U00006587 ok\U0000000A!",
         U"C\"\U000000FC\U000000DFO*\U0001F600%\U00004E2D\U00006587:3Q\U0000000Ad"},
        {"~", U" ~ ~ ~ {|}",
         U"TsVWz]b$ip"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(transformed(std::u32string(r.plain), r.password, Direction::Encrypt), r.cipher);
        EXPECT_EQ(transformed(std::u32string(r.cipher), r.password, Direction::Decrypt), r.plain);
    }
}

// The text cipher is the file cipher of the same text with CR LF line ends,
// through the real file job, at lengths around the table's period and up to
// the limit.
TEST(TextTransform, EqualsTheTextModeFileCipherWithCrLfLineEnds)
{
    tt::ScratchDir dir("tlv-text");
    const auto password = pw("Same on every platform");
    const cipher::KeyTable table = cipher::buildKeyTable(password, cipher::Mode::Text);
    const std::u32string texts[] = {
        U"one\ntwo\nthree\n",          U"one\r\ntwo\r\nthree\r\n", U"one\rtwo\rthree\r",
        U"mixed\nends\r\nhere\rand\n\r", U"\n\n\nafter blank lines", U"\r\n",
        randomText(500, 1),             randomText(501, 2),        randomText(1003, 3),
        randomText(20000, 4),
    };
    std::vector<std::u32string> all(std::begin(texts), std::end(texts));
    // Exactly the limit, with line ends of each kind on the way.
    std::u32string full = randomText(16000, 5);
    full.resize(kTextLimit - textPositions(full) + full.size(), U'q');
    ASSERT_EQ(textPositions(full), kTextLimit);
    all.push_back(full);

    for (std::size_t n = 0; n < all.size(); ++n) {
        SCOPED_TRACE(n);
        const std::u32string& plain = all[n];
        const std::u32string enc = transformed(plain, "Same on every platform", Direction::Encrypt);

        const auto file = dir / "text.txt";
        tt::writeBytes(file, asCrLfFile(plain));
        jobs::FileJob job;
        job.file = file;
        job.direction = Direction::Encrypt;
        job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(table));
        ASSERT_TRUE(jobs::runFileJob(job).isOk());
        Bytes onDisk = tt::readBytes(file);
        ASSERT_GE(onDisk.size(), cipher::kTrailerSize);
        onDisk.resize(onDisk.size() - cipher::kTrailerSize);
        EXPECT_EQ(asCrLfFile(enc), onDisk);

        // Decryption likewise matches the cipher over the file's bytes.
        Bytes back = asCrLfFile(enc);
        cipher::KeyStream(table).transformBlocks(back, Direction::Decrypt);
        EXPECT_EQ(asCrLfFile(transformed(enc, "Same on every platform", Direction::Decrypt)), back);
    }
}

// A line end keeps its own form and the text around it ciphers the same
// whatever form it has, so a clipboard that changed its line ends on the
// way still decrypts.
TEST(TextTransform, LineEndsKeepTheirFormAndCountTheSame)
{
    const std::u32string lf = U"first line\nsecond\n\nlast";
    const std::u32string crlf = U"first line\r\nsecond\r\n\r\nlast";
    const std::u32string cr = U"first line\rsecond\r\rlast";
    const std::u32string encLf = transformed(lf, "ends", Direction::Encrypt);
    const std::u32string encCrLf = transformed(crlf, "ends", Direction::Encrypt);
    const std::u32string encCr = transformed(cr, "ends", Direction::Encrypt);
    auto withCrLf = [](std::u32string s, std::u32string_view from) {
        for (std::size_t at = 0; (at = s.find(from, at)) != s.npos; at += 2)
            s.replace(at, from.size(), U"\r\n");
        return s;
    };
    EXPECT_EQ(withCrLf(encLf, U"\n"), encCrLf);
    EXPECT_EQ(withCrLf(encCr, U"\r"), encCrLf);
    // Ciphertext that crossed to CR LF decrypts to the LF text's words.
    EXPECT_EQ(transformed(withCrLf(encLf, U"\n"), "ends", Direction::Decrypt), crlf);
    for (std::size_t i = 0; i < lf.size(); ++i) {
        if (lf[i] == U'\n') {
            EXPECT_EQ(encLf[i], U'\n') << i;
        }
    }
}

TEST(TextTransform, RoundTripsBothWaysAndRepeats)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::u32string plain = randomText(seed * 97, seed);
        for (auto [first, second] : {std::pair{Direction::Encrypt, Direction::Decrypt},
                                     std::pair{Direction::Decrypt, Direction::Encrypt}}) {
            const std::u32string once = transformed(plain, "r\xE9und trip", first);
            EXPECT_EQ(transformed(plain, "r\xE9und trip", first), once) << "same text, same ciphertext";
            EXPECT_EQ(transformed(once, "r\xE9und trip", second), plain) << seed;
            ASSERT_EQ(once.size(), plain.size());
            for (std::size_t i = 0; i < plain.size(); ++i) {
                const bool printable = plain[i] >= 32 && plain[i] <= 126;
                if (printable) {
                    ASSERT_TRUE(once[i] >= 32 && once[i] <= 126);
                } else {
                    ASSERT_EQ(once[i], plain[i]) << "only 32..126 change";
                }
            }
        }
    }
}

// A code point outside 32..126 takes one position whatever its size: an
// emoji, a Chinese character, a surrogate pair in UTF-16, a lone surrogate.
TEST(TextTransform, EveryOtherCodePointIsOnePosition)
{
    struct Case {
        std::u32string_view text;
        std::size_t positions;
    } cases[] = {
        {U"", 0},         {U"a", 1},     {U"\n", 2},          {U"\r", 2},         {U"\r\n", 2},
        {U"\n\r", 4},     {U"\r\r\n", 4}, {U"\U0001F600", 1}, {U"\u4E2D\u6587", 2}, {U"a\U0001F600\r\nb", 5},
        {U"\t\x7F\xE9", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textPositions(std::span(c.text.data(), c.text.size())), c.positions)
            << std::string(c.text.begin(), c.text.end());

    // The printable characters after an emoji move as after any one code.
    EXPECT_EQ(transformed(U"\U0001F600abc", "k", Direction::Encrypt).substr(1),
              transformed(U"\xE9" U"abc", "k", Direction::Encrypt).substr(1));

    // UTF-16: the pair is one position, and the result matches the UTF-32 one.
    std::u16string utf16 = u"x\U0001F600y\u4E2Dz\r\n\xD800w";  // ends with a lone surrogate, then w
    EXPECT_EQ(textPositions(std::span<const char16_t>(utf16)), 9u);
    const std::u16string plain16 = utf16;
    ASSERT_EQ(transformText(std::span<char16_t>(utf16), pw("k"), Direction::Encrypt), TextOutcome::Transformed);
    const std::u32string enc32 = transformed(U"x\U0001F600y\u4E2Dz\r\n\xFFFDw", "k", Direction::Encrypt);
    auto u16 = [&](std::size_t i) { return static_cast<char16_t>(enc32[i]); };
    const std::u16string expect16 = {u16(0), 0xD83D, 0xDE00, u16(2), 0x4E2D, u16(4), u'\r', u'\n', 0xD800, u16(8)};
    EXPECT_EQ(utf16, expect16);
    ASSERT_EQ(transformText(std::span<char16_t>(utf16), pw("k"), Direction::Decrypt), TextOutcome::Transformed);
    EXPECT_EQ(utf16, plain16);
}

// The limit counts positions: line ends twice, an emoji once. A refused text
// is left exactly as it was.
TEST(TextTransform, LimitAndRefusals)
{
    auto repeat = [](std::u32string_view unit, std::size_t n, std::u32string_view tail = U"") {
        std::u32string s;
        for (std::size_t i = 0; i < n; ++i)
            s += unit;
        return s + std::u32string(tail);
    };
    struct Case {
        const char* name;
        std::u32string text;
        TextOutcome outcome;
    } cases[] = {
        {"32000 letters", repeat(U"a", 32000), TextOutcome::Transformed},
        {"32001 letters", repeat(U"a", 32001), TextOutcome::TooLong},
        {"31998 letters and CR LF", repeat(U"a", 31998, U"\r\n"), TextOutcome::Transformed},
        {"31999 letters and LF", repeat(U"a", 31999, U"\n"), TextOutcome::TooLong},
        {"31999 letters and a lone CR", repeat(U"a", 31999, U"\r"), TextOutcome::TooLong},
        {"16000 LF", repeat(U"\n", 16000), TextOutcome::Transformed},
        {"16000 LF and a letter", repeat(U"\n", 16000, U"a"), TextOutcome::TooLong},
        {"32000 emoji", repeat(U"\U0001F600", 32000), TextOutcome::Transformed},
        {"32001 emoji", repeat(U"\U0001F600", 32001), TextOutcome::TooLong},
        {"empty", U"", TextOutcome::Empty},
        {"far over", repeat(U"ab\n", 100000), TextOutcome::TooLong},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u32string before = c.text;
        const auto password = pw("limit");
        EXPECT_EQ(transformText(c.text, password, Direction::Encrypt), c.outcome);
        if (c.outcome != TextOutcome::Transformed) {
            EXPECT_EQ(c.text, before);
        } else if (before.find(U'a') != before.npos) {
            EXPECT_NE(c.text, before);
        }
        // UTF-16 counts the same: an emoji is two units but one position.
        std::u16string utf16;
        for (char32_t cp : before) {
            if (cp > 0xFFFF) {
                utf16 += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                utf16 += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                utf16 += static_cast<char16_t>(cp);
            }
        }
        EXPECT_EQ(transformText(std::span<char16_t>(utf16), password, Direction::Encrypt), c.outcome);
    }
    EXPECT_EQ(refusalMessage(TextOutcome::TooLong),
              "SELECTED TEXT IS OVER 32,000 CHARACTERS. EACH LINE END COUNTS AS TWO CHARACTERS (CR LF).");
    EXPECT_EQ(refusalMessage(TextOutcome::Empty), "NO TEXT CURRENTLY SELECTED.");
    EXPECT_EQ(refusalMessage(TextOutcome::Transformed), "");
}
