// Strict reading of headers and armor. The cases are built on the testkit's
// X25519 vector, whose file key is known: a header changed on purpose gets a
// correct MAC, so that each row fails for its own reason and no other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "age/agetest.h"
#include "age/encoding.h"
#include "age/primitives.h"

using namespace talvorin;
using namespace talvorin::age;
using namespace talvorin::agetest;

namespace {

constexpr std::string_view kVersion = "age-encryption.org/v1\n";
// One whole stanza: the argument is the ephemeral share, and the body the wrapped file key. Each
// is 32 bytes, written as 43 characters without padding.
constexpr std::string_view kX25519 =
    "-> X25519 TEiF0ypqr+bpvcqXNyCVJpL7OuwPdVwPL7KQEbFDOCc\n"
    "EmECAEcKN+n/Vs9SbWiV+Hu0r+E8R77DdWYyd83nw7U\n";
// This MAC fits only kVersion followed directly by kX25519. Any other header needs withGoodMac, or
// is meant to fail on the MAC.
constexpr std::string_view kMacLine = "--- Vn+54jqiiUCE+WZcEVY3f1sqHjlu/z1LCQ/T7Xm7qI0\n";
// A well-formed scrypt stanza (its body opens with nothing we have).
const std::string kSalt = encodeBase64(Bytes(16, 7), false);
// 32 bytes is the length a wrapped file key must have: 16 bytes of key and a 16-byte tag. The
// length is therefore right, and only opening the body can fail.
const std::string kBody32 = encodeBase64(Bytes(32, 9), false);

// The testkit file's payload (nonce and chunks), after its header.
Bytes payload()
{
    const Bytes bin = dearmor(kTestkitArmor).value();
    // As a string, the binary file can be searched for its MAC line, which is the last line of the
    // header; what follows is the payload.
    const std::string s = text(bin);
    const std::size_t end = s.find(kMacLine) + kMacLine.size();
    return Bytes(bin.begin() + end, bin.end());
}

// stanzas between the version line and "---", with the MAC the file key gives.
Bytes withGoodMac(std::string_view stanzas, std::string_view version = kVersion)
{
    // The MAC covers the header up to and including the three dashes, but not the space after
    // them. That is why the space is added only when the line is put together below.
    const std::string covered = std::string(version) + std::string(stanzas) + "---";
    // The MAC key is derived from the file key with an empty salt and the label "header", as the
    // age format lays down. Another label would make every row here fail as damaged.
    const Secret key = hkdf(bytes(kTestkitFileKey), {}, "header");
    std::uint8_t mac[32];
    hmacSha256(key.bytes(), bytes(covered), mac);
    Bytes f = bytes(covered + " " + encodeBase64(mac, false) + "\n");
    // The old payload still fits a changed header, because its key comes from the file key and the
    // nonce and not from the header text. Rows that expect Error::None rely on this.
    const Bytes p = payload();
    f.insert(f.end(), p.begin(), p.end());
    return f;
}

// Takes the header as it stands, MAC line included, and only adds the payload. It serves the rows
// where the MAC line itself is wrong or where the original MAC must be kept.
Bytes withMacLine(std::string_view header)
{
    Bytes f = bytes(header);
    const Bytes p = payload();
    f.insert(f.end(), p.begin(), p.end());
    return f;
}

// The kind of the first step that failed, or Error::None when the payload came out with the right
// hash, and how often the passphrase was asked for.
struct Outcome {
    Error kind;
    int passphraseAsked;
};

Outcome open(const Bytes& file)
{
    Decryptor dec;
    auto n = dec.readHeader(file, true);
    if (!n)
        return {kindOf(n), 0};
    int asked = 0;
    const PassphraseSource ask = [&] {
        ++asked;
        return std::optional<Secret>(Secret::copyOf(std::string_view("not it")));
    };
    if (Status s = dec.unwrap(identities(kTestkitIdentity), ask); !s)
        return {kindOf(s), asked};
    Bytes out;
    Status s = dec.payload().update(std::span(file).subspan(n.value()), out);
    if (s)
        s = dec.payload().finish(out);
    if (s && sha256Hex(out) != kTestkitPayloadSha256)
        return {Error::BadKey, asked};  // cannot happen: the test would see it
    return {kindOf(s), asked};
}

// The arguments go in unchecked, so a row can leave out, add or misspell any of them.
std::string scrypt(std::string_view args, std::string_view body = kBody32)
{
    return "-> scrypt " + std::string(args) + "\n" + std::string(body) + "\n";
}

}  // namespace

// Where a broken stanza stands beside the good X25519 one, a reader that skipped the broken one
// would open the file and return Error::None. The row then fails, so a lenient reader cannot pass
// unnoticed.
TEST(AgeStrictHeader, EachRuleOfTheHeader)
{
    const std::string x(kX25519);
    // Exactly one full line. A body goes on after a full line and ends with a shorter one, which
    // may be empty, so 64 columns need one more line while 65 are too many.
    const std::string a64(64, 'A');
    // Base64 counts as non-canonical when its unused last bits are not zero. In "AB" the two
    // characters carry 12 bits for one byte, and the B leaves 0001 in the four spare ones. The
    // X25519 share ending in d instead of c, and the MAC ending in 1 instead of 0, each set one
    // spare bit the same way.
    struct Case {
        const char* what;  // the testkit vector it follows, where there is one
        Bytes file;
        Error kind;
    } cases[] = {
        {"the testkit file itself (x25519)", withMacLine(std::string(kVersion) + x + std::string(kMacLine)), Error::None},
        {"unknown stanzas are ignored (x25519_grease)", withGoodMac("-> grease-x y z\n\n" + x), Error::None},
        {"a 64-column body ends with an empty line", withGoodMac("-> grease\n" + a64 + "\n\n" + x), Error::None},
        {"argument characters are any VCHAR (stanza_valid_characters)",
         withGoodMac("-> !#$%&'*+-.^_`|~{}0aZ\n\n" + x), Error::None},
        {"another version (version_unsupported)", withGoodMac(x, "age-encryption.org/v1234\n"), Error::Unsupported},
        {"CR LF line ends (header_crlf)",
         withMacLine("age-encryption.org/v1\r\n-> X25519 TEiF0ypqr+bpvcqXNyCVJpL7OuwPdVwPL7KQEbFDOCc\r\n"
                     "EmECAEcKN+n/Vs9SbWiV+Hu0r+E8R77DdWYyd83nw7U\r\n"
                     "--- Vn+54jqiiUCE+WZcEVY3f1sqHjlu/z1LCQ/T7Xm7qI0\r\n"),
         Error::Damaged},
        {"a CR inside a body line (stanza_spurious_cr)", withGoodMac("-> grease\nAAAA\r\n" + x), Error::Damaged},
        {"no stanza", withGoodMac(""), Error::Damaged},
        {"a line that is no stanza (stanza_bad_start)", withGoodMac("->X25519 a\n\n" + x), Error::Damaged},
        {"no arguments (stanza_no_arguments)", withGoodMac("->\n\n" + x), Error::Damaged},
        {"an empty type", withGoodMac("-> \n\n" + x), Error::Damaged},
        {"an empty argument (stanza_empty_argument)", withGoodMac("-> grease  x\n\n" + x), Error::Damaged},
        {"a trailing space", withGoodMac("-> grease \n\n" + x), Error::Damaged},
        {"a control character in an argument", withGoodMac("-> gre\x7f" "ase\n\n" + x), Error::Damaged},
        {"a body line of 65 columns (stanza_long_line)", withGoodMac("-> grease\n" + a64 + "A\n" + x), Error::Damaged},
        {"a 64-column body without its final line", withGoodMac("-> grease\n" + a64 + "\n" + x), Error::Damaged},
        {"two short lines (stanza_multiple_short_lines)", withGoodMac("-> grease\nAAAA\nAAAA\n" + x), Error::Damaged},
        {"no body line (stanza_missing_body)", withGoodMac(x + "-> grease\n"), Error::Damaged},
        {"a body with padding (stanza_base64_padding)", withGoodMac("-> grease\nAA==\n" + x), Error::Damaged},
        {"non-canonical body (stanza_not_canonical)", withGoodMac("-> grease\nAB\n" + x), Error::Damaged},
        {"a body of one character", withGoodMac("-> grease\nA\n" + x), Error::Damaged},
        {"a character outside base64 (stanza_invalid_character)", withGoodMac("-> grease\nAA*A\n" + x),
         Error::Damaged},
        {"X25519 with an extra argument (x25519_extra_argument)",
         withGoodMac("-> X25519 TEiF0ypqr+bpvcqXNyCVJpL7OuwPdVwPL7KQEbFDOCc x\nEmECAEcKN+n/Vs9SbWiV+Hu0r+E8R77DdWYyd83nw7U\n"),
         Error::Damaged},
        {"X25519 share of 31 bytes", withGoodMac("-> X25519 " + encodeBase64(Bytes(31, 1), false) + "\n" + kBody32 + "\n" + x),
         Error::Damaged},
        {"X25519 share not canonical",
         withGoodMac("-> X25519 TEiF0ypqr+bpvcqXNyCVJpL7OuwPdVwPL7KQEbFDOCd\nEmECAEcKN+n/Vs9SbWiV+Hu0r+E8R77DdWYyd83nw7U\n"),
         Error::Damaged},
        {"X25519 body of 33 bytes",
         withGoodMac("-> X25519 TEiF0ypqr+bpvcqXNyCVJpL7OuwPdVwPL7KQEbFDOCc\n" + encodeBase64(Bytes(33, 1), false) + "\n" + x),
         Error::Damaged},
        {"a low-order share", withGoodMac("-> X25519 " + encodeBase64(Bytes(32, 0), false) + "\n" + kBody32 + "\n" + x),
         Error::Damaged},
        // The MAC line.
        {"a wrong MAC (hmac_bad)", withMacLine(std::string(kVersion) + x + "--- " + encodeBase64(Bytes(32, 5), false) + "\n"),
         Error::Damaged},
        {"a changed header under the old MAC", withMacLine(std::string(kVersion) + "-> grease\n\n" + x + std::string(kMacLine)),
         Error::Damaged},
        {"no space (hmac_no_space)", withMacLine(std::string(kVersion) + x + "---Vn+54jqiiUCE+WZcEVY3f1sqHjlu/z1LCQ/T7Xm7qI0\n"),
         Error::Damaged},
        {"two spaces (hmac_extra_space)",
         withMacLine(std::string(kVersion) + x + "---  Vn+54jqiiUCE+WZcEVY3f1sqHjlu/z1LCQ/T7Xm7qI0\n"), Error::Damaged},
        {"a trailing space (hmac_trailing_space)",
         withMacLine(std::string(kVersion) + x + "--- Vn+54jqiiUCE+WZcEVY3f1sqHjlu/z1LCQ/T7Xm7qI0 \n"), Error::Damaged},
        {"truncated (hmac_truncated)", withMacLine(std::string(kVersion) + x + "--- Vn+54jqiiUCE+WZcEVY3f1sqHjlu/z1LCQ/T7Xm7qI\n"),
         Error::Damaged},
        {"not canonical (hmac_not_canonical)",
         withMacLine(std::string(kVersion) + x + "--- Vn+54jqiiUCE+WZcEVY3f1sqHjlu/z1LCQ/T7Xm7qI1\n"), Error::Damaged},
        {"missing (hmac_missing)", withMacLine(std::string(kVersion) + x + "---\n"), Error::Damaged},
        {"garbage (hmac_garbage)", withMacLine(std::string(kVersion) + x + "--- hello world, this is not base64, no!!\n"),
         Error::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the kind is compared, and with EXPECT, so one wrong row does not hide the others.
        EXPECT_EQ(open(c.file).kind, c.kind);
    }
}

// A scrypt stanza must be the only one in the header, so it is refused both before and after an
// X25519 stanza that would open the file.
TEST(AgeStrictHeader, ScryptStanzas)
{
    const std::string x(kX25519);
    struct Case {
        const char* what;
        // Stanzas only: the version line, MAC and payload are added in the loop below.
        std::string stanzas;
        // Damaged is for a work factor that is not a plain decimal number, Unsupported for one
        // that is well written but too large. 99999999999999999999 does not fit in 64 bits and
        // must still count as too large. The salt ending in Bx differs from kSalt's Bw only in a
        // spare bit.
        Error kind;
    } cases[] = {
        // Well-formed: it is tried, and the passphrase does not open it.
        {"a well-formed stanza", scrypt(kSalt + " 10"), Error::NoMatch},
        {"beside X25519 (scrypt_and_x25519)", scrypt(kSalt + " 10") + x, Error::Damaged},
        {"after X25519", x + scrypt(kSalt + " 10"), Error::Damaged},
        {"twice (scrypt_double)", scrypt(kSalt + " 10") + scrypt(kSalt + " 10"), Error::Damaged},
        {"an extra argument (scrypt_extra_argument)", scrypt(kSalt + " 10 x"), Error::Damaged},
        {"no work factor (scrypt_work_factor_missing)", scrypt(kSalt), Error::Damaged},
        {"no salt (scrypt_salt_missing)", scrypt("10"), Error::Damaged},
        {"a short salt (scrypt_salt_short)", scrypt(encodeBase64(Bytes(15, 7), false) + " 10"), Error::Damaged},
        {"a long salt (scrypt_salt_long)", scrypt(encodeBase64(Bytes(17, 7), false) + " 10"), Error::Damaged},
        {"a salt not canonical (scrypt_not_canonical_salt)", scrypt("BwcHBwcHBwcHBwcHBwcHBx 10"), Error::Damaged},
        {"a body of 33 bytes (scrypt_long_file_key)", scrypt(kSalt + " 10", encodeBase64(Bytes(33, 1), false)),
         Error::Damaged},
        {"a body not canonical (scrypt_not_canonical_body)", scrypt(kSalt + " 10", kBody32.substr(0, 42) + "R"),
         Error::Damaged},
        {"a leading zero (scrypt_work_factor_leading_zero_decimal)", scrypt(kSalt + " 010"), Error::Damaged},
        {"octal (scrypt_work_factor_leading_zero_octal)", scrypt(kSalt + " 012"), Error::Damaged},
        {"zero (scrypt_work_factor_zero)", scrypt(kSalt + " 0"), Error::Damaged},
        {"a plus (scrypt_work_factor_leading_plus)", scrypt(kSalt + " +10"), Error::Damaged},
        {"negative (scrypt_work_factor_negative)", scrypt(kSalt + " -10"), Error::Damaged},
        {"hex (scrypt_work_factor_hex)", scrypt(kSalt + " 0xa"), Error::Damaged},
        {"trailing garbage (scrypt_work_factor_trailing_garbage)", scrypt(kSalt + " 10a"), Error::Damaged},
        {"2^23 (scrypt_work_factor_23)", scrypt(kSalt + " 23"), Error::Unsupported},
        {"overflowing (scrypt_work_factor_overflow)", scrypt(kSalt + " 99999999999999999999"), Error::Unsupported},
        // Case matters: this is some other stanza, ignored.
        {"upper case (scrypt_uppercase)", "-> Scrypt " + kSalt + " 10\n" + kBody32 + "\n" + x, Error::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = open(withGoodMac(c.stanzas));
        EXPECT_EQ(o.kind, c.kind);
        // Only a stanza that may be worked on asks; a refused one never does.
        EXPECT_EQ(o.passphraseAsked, c.kind == Error::NoMatch ? 1 : 0);
    }
}

TEST(AgeStrictHeader, ReadingAStartThatGrows)
{
    const Bytes file = withMacLine(std::string(kVersion) + std::string(kX25519) + std::string(kMacLine));
    const std::size_t whole = file.size() - payload().size() + 16;
    for (std::size_t have = 0; have <= whole; ++have) {
        Decryptor dec;
        auto n = dec.readHeader(std::span(file).first(have), false);
        ASSERT_TRUE(n) << have << ": " << n.message();
        EXPECT_EQ(n.value(), have == whole ? whole : 0u) << have;
    }
    // Some starts are refused before the header could end.
    Decryptor dec;
    EXPECT_EQ(kindOf(dec.readHeader(bytes("age-encryption.org/v1\nhello\n"), false)), Error::Damaged);
    EXPECT_EQ(kindOf(dec.readHeader(bytes("PK\x03\x04"), false)), Error::NotAge);
    EXPECT_EQ(kindOf(dec.readHeader(bytes("age-encryption.org/v1\n-> a\n" + std::string(65, 'A')), false)),
              Error::Damaged);
    const std::string huge = "age-encryption.org/v1\n-> big\n" + std::string(kMaxHeaderSize, 'A');
    EXPECT_EQ(kindOf(dec.readHeader(bytes(huge), false)), Error::Damaged);  // past 64 columns
    std::string manyLines = "age-encryption.org/v1\n";
    while (manyLines.size() <= kMaxHeaderSize)
        manyLines += "-> grease\n\n";
    EXPECT_EQ(kindOf(dec.readHeader(bytes(manyLines), false)), Error::Unsupported);
}

TEST(AgeStrictArmor, BeyondTheTestkit)
{
    const std::string a(kTestkitArmor);
    const auto replace = [&](std::string_view from, std::string_view to) {
        std::string s = a;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
        Error kind;
    } cases[] = {
        {"lower-case label (armor_lowercase)", replace("AGE ENCRYPTED FILE-----\nYWdl", "age encrypted file-----\nYWdl"),
         Error::NotAge},
        {"another label (armor_wrong_type)", replace("BEGIN AGE ENCRYPTED FILE", "BEGIN AGE ENCRYPTED FILES"),
         Error::NotAge},
        {"garbage before (armor_garbage_leading)", "garbage\n" + a, Error::NotAge},
        {"no end line (armor_no_end_line)", a.substr(0, a.find("-----END")), Error::Damaged},
        {"another end label", replace("END AGE ENCRYPTED FILE", "END PGP MESSAGE"), Error::Damaged},
        {"headers after the begin line (armor_headers)", replace("-----\nYWdl", "-----\nComment: hi\n\nYWdl"),
         Error::Damaged},
        {"no padding (armor_no_padding)", replace("x+2Y=\n", "x+2Y\n"), Error::Damaged},
        {"padding not canonical (armor_not_canonical)", replace("x+2Y=\n", "x+2Z=\n"), Error::Damaged},
        {"a checksum line (armor_pgp_checksum)", replace("x+2Y=\n", "x+2Y=\n=Wy6o\n"), Error::Damaged},
        {"a long line (armor_long_line)", replace("Y3FY\nTnlD", "Y3FYTnlD\n"), Error::Damaged},
        {"a character outside base64 (armor_invalid_character_payload)", replace("x+2Y=", "x*2Y="),
         Error::Damaged},
        {"a line of 64 with padding, then more", replace("vqpS\nyPC8", "vq==\nyPC8"), Error::Damaged},
        {"a lone CR line end", replace("Y3FY\n", "Y3FY\r"), Error::Damaged},
        {"empty", "", Error::NotAge},
        {"only whitespace", " \n\t\n", Error::NotAge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = dearmor(c.text);
        ASSERT_FALSE(out);
        EXPECT_EQ(kindOf(out), c.kind) << out.message();
    }
}
