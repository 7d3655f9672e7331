/*
 * Checks the fixed 24-byte endings that mark a file as encrypted in text or full mode, and how a
 * file's last bytes are judged. One test pins the exact trailer strings; the other runs a table of
 * whole contents through classifyTrailer, handing it the total size and just the tail.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cipher/trailer.h"

using namespace talvorin::cipher;
namespace fs = std::filesystem;

namespace {

// The span borrows the string's storage, so the string must outlive it; a temporary would leave it
// dangling.
std::span<const std::uint8_t> bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}


}  // namespace

TEST(Trailer, TrailersAreTwentyFourBytes)
{
    EXPECT_EQ(kTextTrailer.size(), kTrailerSize);
    EXPECT_EQ(kFullTrailer.size(), kTrailerSize);
    EXPECT_EQ(trailerFor(Mode::Text), "-TEXT METHOD/QZ-TALVORIN");
    EXPECT_EQ(trailerFor(Mode::Full), "-FULL METHOD/QZ-TALVORIN");
}

TEST(Trailer, Classify)
{
    const std::string text(kTextTrailer), full(kFullTrailer);
    std::string changed = full;
    // Index 10 is the O of METHOD, so the length stays 24 and a single byte differs.
    changed[10] = 'X';
    struct Case {
        const char* what;
        std::string content;
        TrailerCheck::Kind kind;
        Mode mode;
        std::string_view message;
    };
    const Case cases[] = {
        {"empty", "", TrailerCheck::Kind::Refused, Mode::Full, kTooShortRefusal},
        {"text trailer alone", text, TrailerCheck::Kind::Accepted, Mode::Text, ""},
        {"full trailer alone", full, TrailerCheck::Kind::Accepted, Mode::Full, ""},
        {"23 bytes", text.substr(1), TrailerCheck::Kind::Refused, Mode::Full, kTooShortRefusal},
        {"one byte + text", "x" + text, TrailerCheck::Kind::Accepted, Mode::Text, ""},
        {"one byte + full", "x" + full, TrailerCheck::Kind::Accepted, Mode::Full, ""},
        {"longer, text", std::string(1000, '\0') + text, TrailerCheck::Kind::Accepted, Mode::Text, ""},
        {"lower case", "x-text method/qz-talvorin", TrailerCheck::Kind::Refused, Mode::Full, kNoTrailerRefusal},
        {"one byte changed", "x" + changed, TrailerCheck::Kind::Refused, Mode::Full, kNoTrailerRefusal},
        {"trailer not last", "x" + full + "y", TrailerCheck::Kind::Refused, Mode::Full, kNoTrailerRefusal},
        {"plain 25 bytes", std::string(25, 'a'), TrailerCheck::Kind::Refused, Mode::Full, kNoTrailerRefusal},
    };
    for (const Case& c : cases) {
        // Asking last() for more than the span holds is undefined, hence the cap: 23 bytes give a
        // 23-byte tail, while 26 bytes give the final 24.
        const auto tail = bytes(c.content).last(std::min<std::size_t>(c.content.size(), kTrailerSize));
        const TrailerCheck r = classifyTrailer(c.content.size(), tail);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // Refused rows carry Mode::Full merely to fill the field, so mode is compared for accepted
        // content alone.
        if (r.accepted()) {
            EXPECT_EQ(r.mode, c.mode) << c.what;
        }
    }
}
