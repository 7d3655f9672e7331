// The age library: known answers, round trips at the chunk edges, streaming
// in any split, keys and identity files, and every kind of tampering failing
// with its own error kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "age/agetest.h"
#include "age/encoding.h"
#include "age/identityfile.h"
#include "age/primitives.h"

using namespace talvorin;
using namespace talvorin::age;
using namespace talvorin::agetest;

namespace {

// Exercises the age library end to end: known answers first, then round trips, size predictions,
// key parsing, format detection and tampering. Encrypting runs through an Encryptor's header and
// payload, or through encryptBuffer in one call. Decrypting runs readHeader, then unwrap, then
// payload update and finish, in that order, or goes through this wrapper, which hands the whole
// buffer to decryptBuffer. Failures are compared by error kind, not by message. The tests share
// only constants and helpers, except for the tampering fixture, which makes a fresh key and file
// for each of its tests.
Result<Bytes> decrypt(std::span<const std::uint8_t> file, std::span<const std::shared_ptr<const Identity>> ids,
                      const PassphraseSource& pass = {})
{
    return decryptBuffer(file, ids, pass);
}

// Gives two lower-case digits per byte, in order, and an empty string for an empty span, so a
// result can be compared with a published answer as text.
std::string hex(std::span<const std::uint8_t> b)
{
    std::string s;
    // Room for two digits and the NUL that snprintf adds; c is unsigned, so "%02x" cannot give
    // more than two digits.
    char buf[3];
    for (auto c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

}  // namespace

// ---- Known answers ----

TEST(AgeKnownAnswers, Hkdf)
{
    // RFC 5869, appendix A.1: the first 32 bytes of its OKM.
    const Bytes ikm(22, 0x0b);
    const Bytes salt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // None of these ten bytes is zero, so building the string from a plain literal loses nothing.
    // A zero byte would end it early.
    const std::string info = "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9";
    // HKDF output of a shorter length is a prefix of the longer one, which is why 32 bytes can be
    // checked against a vector that lists 42.
    EXPECT_EQ(hex(hkdf(ikm, salt, info).bytes()), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
}

TEST(AgeKnownAnswers, Bech32)
{
    // BIP 173's valid and invalid examples.
    EXPECT_TRUE(decodeBech32("A12UEL5L"));
    EXPECT_TRUE(decodeBech32("a12uel5l"));
    // The data part here runs through all 32 characters of the alphabet, so a wrong entry in the
    // decoding table shows up.
    EXPECT_TRUE(decodeBech32("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw"));
    EXPECT_FALSE(decodeBech32("A1G7SGD8"));   // checksum over the upper-case HRP
    EXPECT_FALSE(decodeBech32("a12UEL5L"));   // mixed case
    EXPECT_FALSE(decodeBech32("pzry9x0s0muk"));  // no separator
    EXPECT_FALSE(decodeBech32("1pzry9x0s0muk"));  // empty HRP
    EXPECT_FALSE(decodeBech32("x1b4n0q5v"));  // invalid data character
    // With no data there are still six checksum characters: "a", the separator "1", then "2uel5l".
    EXPECT_EQ(encodeBech32("a", {}), "a12uel5l");
}

TEST(AgeKnownAnswers, SpecX25519KeyPair)
{
    // age.md, "The X25519 recipient type": the example identity and recipient.
    auto id = X25519Identity::parse("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
    ASSERT_TRUE(id) << id.message();
    // The recipient is computed from the secret key, so this checks the curve arithmetic as well
    // as the text encoding.
    EXPECT_EQ(id.value().recipient().toString(), "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
    // Identities print in upper case and recipients in lower case; the text has to come back
    // exactly as it was parsed.
    EXPECT_EQ(id.value().toString().view(),
              "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
    auto r = X25519Recipient::parse("age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), id.value().recipient());
}

// The testkit's armored vectors (c2sp.org/CCTV/age, the vector of each NAME),
// each decrypted with the testkit identity. Success rows check the payload's
// SHA-256 from the vector.
struct TestkitArmorCase {
    // Shown through SCOPED_TRACE, so a failing row can be told from the others in the one loop.
    const char* name;
    std::string file;
    const char* payloadSha256;  // null: "armor failure"
};

std::vector<TestkitArmorCase> testkitArmorCases()
{
    // The rows derive from this one good vector where a small edit is enough. Those that need a
    // different body are spelled out in full.
    const std::string a(kTestkitArmor);
    // Changes the first occurrence only, in a copy. If the pattern is not there, find gives npos
    // and std::string::replace throws, so a row cannot silently test the unaltered vector.
    const auto replace = [&](std::string_view from, std::string_view to) {
        std::string s = a;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    std::string crlf;
    for (char c : a)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Used as a C string from here on, so the constant has to end in a NUL.
    const char* ok = kTestkitPayloadSha256.data();
    // Rows with a hash must open, rows with null must fail. Around the armor, blank space is
    // accepted, and so are CR LF endings and a missing last line feed. Inside it, stray spaces,
    // empty lines, a short line before the last one and a line break within the padding are
    // refused. The full last line matters because there no shorter line announces the end of the
    // body.
    return {
        {"armor", a, ok},
        {"armor_crlf", crlf, ok},  // the "armor" vector with every line ending in CR LF
        {"armor_whitespace_outside", "\n   \t\n" + a + "\n   \t\n", ok},
        {"armor_no_eol", a.substr(0, a.size() - 1), ok},
        {"armor_full_last_line",
         "-----BEGIN AGE ENCRYPTED FILE-----\n"
         "YWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IFgyNTUxOSBURWlGMHlwcXIrYnB2Y3FY\n"
         "TnlDVkpwTDdPdXdQZFZ3UEw3S1FFYkZET0NjCkVtRUNBRWNLTituL1ZzOVNiV2lW\n"
         "K0h1MHIrRThSNzdEZFdZeWQ4M253N1UKLS0tIFZuKzU0anFpaVVDRStXWmNFVlkz\n"
         "ZjFzcUhqbHUvejFMQ1EvVDdYbTdxSTAK7s9ix86RtDMnTmjU8vkTTLdMW3bj4iHS\n"
         "YS3WWUtZB5wJqKgEe8kpsp0iOnD2CNG4DVKBC0Z7SAcCFb8xdwV9CRavSEE7OU1c\n"
         "-----END AGE ENCRYPTED FILE-----\n",
         "724a112a2cac139a4fca3ea0f799f2e5ccd1d0db46af654dee40567bff16ee33"},
        {"armor_whitespace_begin", replace("-----BEGIN AGE ENCRYPTED FILE-----", "----- BEGIN AGE ENCRYPTED FILE -----"),
         nullptr},
        {"armor_whitespace_eol", replace("vqpS\n", "vqpS \n"), nullptr},
        {"armor_empty_line_begin", replace("-----\nYWdl", "-----\n\nYWdl"), nullptr},
        {"armor_whitespace_last_line", replace("x+2Y=\n", "x+2Y= \n"), nullptr},
        {"armor_whitespace_line_start", replace("\nZjFz", "\n ZjFz"), nullptr},
        {"armor_empty_line_end", replace("x+2Y=\n", "x+2Y=\n\n"), nullptr},
        {"armor_eol_between_padding",
         "-----BEGIN AGE ENCRYPTED FILE-----\n"
         "YWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IFgyNTUxOSBURWlGMHlwcXIrYnB2Y3FY\n"
         "TnlDVkpwTDdPdXdQZFZ3UEw3S1FFYkZET0NjCkVtRUNBRWNLTituL1ZzOVNiV2lW\n"
         "K0h1MHIrRThSNzdEZFdZeWQ4M253N1UKLS0tIFZuKzU0anFpaVVDRStXWmNFVlkz\n"
         "ZjFzcUhqbHUvejFMQ1EvVDdYbTdxSTAK7s9ix86RtDMnTmjU8vkTTLdMW2ewwwqo\n"
         "mNlxYv6gMOKyDNzgiw=\n=\n"
         "-----END AGE ENCRYPTED FILE-----\n",
         nullptr},
        {"armor_garbage_trailing", a + "garbage\n", nullptr},
        {"armor_whitespace_end", replace("-----END AGE ENCRYPTED FILE-----", "----- END AGE ENCRYPTED FILE -----"),
         nullptr},
        {"armor_short_line",
         "-----BEGIN AGE ENCRYPTED FILE-----\n"
         "YWdlLWVuY3J5cHRp\n"
         "b24ub3JnL3YxCi0+IFgyNTUxOSBURWlGMHlwcXIrYnB2Y3FYTnlDVkpwTDdPdXdQ\n"
         "ZFZ3UEw3S1FFYkZET0NjCkVtRUNBRWNLTituL1ZzOVNiV2lWK0h1MHIrRThSNzdE\n"
         "ZFdZeWQ4M253N1UKLS0tIFZuKzU0anFpaVVDRStXWmNFVlkzZjFzcUhqbHUvejFM\n"
         "Q1EvVDdYbTdxSTAK7s9ix86RtDMnTmjU8vkTTLdMW/73vqpSyPC8DpksHoMx+2Y=\n"
         "-----END AGE ENCRYPTED FILE-----\n",
         nullptr},
    };
}

TEST(AgeKnownAnswers, TestkitArmoredVectors)
{
    const auto ids = identities(kTestkitIdentity);
    for (const auto& c : testkitArmorCases()) {
        // Names the vector in any failure below, including the ASSERTs, which end the whole test
        // at the first bad row.
        SCOPED_TRACE(c.name);
        auto out = decrypt(bytes(c.file), ids);
        if (c.payloadSha256) {
            ASSERT_TRUE(out) << out.message();
            EXPECT_EQ(sha256Hex(out.value()), c.payloadSha256);
        } else {
            ASSERT_FALSE(out);
            // A begin line that is not one does not make an age file at all.
            EXPECT_EQ(kindOf(out), c.file.starts_with("----- BEGIN") ? Error::NotAge : Error::Damaged)
                << out.message();
        }
    }
}

TEST(AgeKnownAnswers, TestkitArmorReencodesToTheSameText)
{
    auto bin = dearmor(kTestkitArmor);
    ASSERT_TRUE(bin);
    // Equal text means the encoder uses the same line length, padding and line endings as the
    // vector, not merely something the decoder accepts.
    EXPECT_EQ(armor(bin.value()), kTestkitArmor);
    EXPECT_EQ(armoredSize(bin.value().size()), kTestkitArmor.size());
}

// ---- Round trips ----

const std::size_t kSizes[] = {0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1, 3 * kChunkSize + 5};

TEST(AgeRoundTrip, RecipientsAtEveryChunkEdge)
{
    // Two identities, so that each file carries two stanzas and the reader has to find the one
    // that fits its key, first or second.
    const X25519Identity a = X25519Identity::generate(), b = X25519Identity::generate();
    const RecipientList rs = recipients(a.recipient(), b.recipient());
    for (std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        const Bytes plain = randomBytes(n);
        // A new Encryptor for each file; its payload stream runs from the first chunk to finish
        // and is not used again.
        auto enc = Encryptor::forRecipients(rs);
        ASSERT_TRUE(enc);
        // Asked for before any payload is sealed and compared with the real length at the end, so
        // the prediction cannot lean on what was written.
        const std::uint64_t predicted = enc.value().encryptedSize(n);
        // The header goes in first, since update and finish append the sealed chunks to whatever
        // the buffer already holds.
        Bytes file(enc.value().header().begin(), enc.value().header().end());
        enc.value().payload().update(plain, file);
        // Needed even when n is 0: an empty plaintext still gets one final chunk, which is just a
        // 16-byte tag.
        enc.value().payload().finish(file);
        EXPECT_EQ(file.size(), predicted);
        // Either recipient opens it.
        for (const X25519Identity* id : {&a, &b}) {
            auto out = decrypt(file, identities(*id));
            ASSERT_TRUE(out) << out.message();
            EXPECT_EQ(out.value(), plain);
        }
    }
}

TEST(AgeRoundTrip, PassphraseAtEveryChunkEdge)
{
    // Any UTF-8 passphrase, the default work factor once, a small one otherwise.
    const std::string pass = "Pässwörd ☃ 🗝";
    for (std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        const Bytes plain = randomBytes(n);
        // The work factor is the base-2 logarithm of scrypt's cost, so 10 means 1,024 and 18 means
        // 262,144. The default runs for one size only, as it is 256 times slower than the small
        // one.
        auto file = encryptBuffer(plain, pass, n == 1 ? kDefaultWorkFactor : 10);
        ASSERT_TRUE(file);
        if (n == 1) {
            // The factor is the last argument on the scrypt stanza's line, so a space before it
            // and a line feed after it pin down the whole number.
            EXPECT_NE(text(file.value()).find(" 18\n"), std::string::npos);
        }
        // There are no identities here; the key has to come from the passphrase source alone.
        auto out = decrypt(file.value(), {}, passphrase(pass));
        ASSERT_TRUE(out) << out.message();
        EXPECT_EQ(out.value(), plain);
    }
}

TEST(AgeRoundTrip, AnySplitOfInputGivesTheSameStream)
{
    // Feeding one byte, odd pieces or everything at once must not change
    // what comes out, nor the plaintext the decoder releases.
    const X25519Identity id = X25519Identity::generate();
    const RecipientList r = recipients(id.recipient());
    // Two full chunks and 777 bytes, so the stream passes two chunk edges and ends in a partial
    // chunk.
    const Bytes plain = randomBytes(2 * kChunkSize + 777);
    // kChunkSize + 16 is one sealed chunk, which lines up with the edges when decrypting but not
    // when encrypting. 1 << 20 is more than the whole file, so it means everything at once.
    const std::vector<std::size_t> splits = {1, 7, 4096, kChunkSize - 1, kChunkSize, kChunkSize + 16, 1 << 20};
    for (std::size_t step : splits) {
        SCOPED_TRACE(step);
        auto enc = Encryptor::forRecipients(r);
        ASSERT_TRUE(enc);
        Bytes file(enc.value().header().begin(), enc.value().header().end());
        for (std::size_t at = 0; at < plain.size(); at += step)
            enc.value().payload().update(std::span(plain).subspan(at, std::min(step, plain.size() - at)), file);
        enc.value().payload().finish(file);

        Decryptor dec;
        std::size_t hdr = 0;
        // Offers the header one byte longer each time. With false as the second argument more
        // input may follow, so an incomplete header gives 0 instead of an error, and the first
        // nonzero result is where the sealed chunks begin.
        for (std::size_t have = 1; hdr == 0; ++have) {
            auto n = dec.readHeader(std::span(file).first(have), false);
            ASSERT_TRUE(n) << n.message();
            hdr = n.value();
        }
        // Has to come before payload() is used, since the chunks are opened with a key that
        // unwrapping yields.
        ASSERT_TRUE(dec.unwrap(identities(id), {}));
        Bytes out;
        for (std::size_t at = hdr; at < file.size(); at += step)
            ASSERT_TRUE(dec.payload().update(std::span(file).subspan(at, std::min(step, file.size() - at)), out));
        // The end of the input is only known here, so this is what tells a complete stream from
        // one that stopped early.
        ASSERT_TRUE(dec.payload().finish(out));
        EXPECT_EQ(out, plain);
    }
}

TEST(AgeRoundTrip, ArmorInAnySplit)
{
    // 48 bytes make one full line of 64 base64 characters. So 47 fills the line with one "=" at
    // its end, 48 fills it exactly, and 49 leaves one byte for a second line of two characters and
    // "==".
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{47}, std::size_t{48}, std::size_t{49},
                          std::size_t{100000}}) {
        const Bytes data = randomBytes(n);
        for (std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{48}, std::size_t{1000}}) {
            SCOPED_TRACE(std::to_string(n) + " by " + std::to_string(step));
            // The encoder has to carry bytes over between calls: a step of 1 or 5 does not end on
            // a 3-byte base64 group each time, and 1000 does not end on a 48-byte line.
            ArmorEncoder e;
            std::string text;
            for (std::size_t at = 0; at < n; at += step)
                e.update(std::span(data).subspan(at, std::min(step, n - at)), text);
            e.finish(text);
            EXPECT_EQ(text, armor(data));
            // Also checked for n = 0, where the encoder writes an armor without contents.
            EXPECT_EQ(text.size(), armoredSize(n));
            if (n == 0)
                continue;  // no armor holds nothing; no age file is empty
            ArmorDecoder d;
            Bytes back;
            for (std::size_t at = 0; at < text.size(); at += step)
                ASSERT_TRUE(d.update(std::string_view(text).substr(at, step), back));
            // The decoder may take the text as good only after finish, because a missing end line
            // cannot be noticed before.
            ASSERT_TRUE(d.finish(back));
            EXPECT_EQ(back, data);
        }
    }
}

TEST(AgeRoundTrip, ArmoredFileDecryptsDetected)
{
    const std::string pass = "armored";
    const Bytes plain = randomBytes(70000);
    auto file = encryptBuffer(plain, pass, 10);
    ASSERT_TRUE(file);
    // Armor is a layer around the finished binary file, so any age file can be wrapped afterwards
    // without its key.
    const std::string armored = armor(file.value());
    EXPECT_EQ(detectFormat(bytes(armored)), Format::Armored);
    // The armored bytes go in as they are; nothing tells decrypt which of the two forms it has
    // been given.
    auto out = decrypt(bytes(armored), {}, passphrase(pass));
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(out.value(), plain);
}

TEST(AgeChunks, EachChunkSealsAndOpensOnItsOwn)
{
    // Chunks taken one by one seal in any order, as threads would, to the
    // same bytes as the stream; each opens alone as the chunk it was taken
    // as, and as no other.
    const X25519Identity id = X25519Identity::generate();
    const Bytes plain = randomBytes(3 * kChunkSize + 10);
    auto enc = Encryptor::forRecipients(recipients(id.recipient()));
    ASSERT_TRUE(enc);
    const Bytes header(enc.value().header().begin(), enc.value().header().end());

    std::vector<ChunkTask> tasks;
    for (std::size_t i = 0; i < 4; ++i) {
        // With i = 3 only 10 bytes are left, so n drops from kChunkSize to 10.
        const std::size_t from = i * kChunkSize, n = std::min(kChunkSize, plain.size() - from);
        // The order of the take calls gives each chunk its number, and the flag marks the last
        // one. These calls must therefore run in file order, even though the sealing need not.
        tasks.push_back(enc.value().payload().take(std::span(plain).subspan(from, n), i == 3));
    }
    Bytes file = header;
    // The buffer gets its full size first, since seal writes through a bare pointer and cannot
    // grow it.
    file.resize(header.size() + sealedPayloadSize(plain.size()));
    // Every chunk before the last one has the same sealed size, so chunk i's place follows from i
    // alone, whichever is sealed first.
    for (int i : {3, 1, 0, 2})
        enc.value().payload().seal(tasks[i], file.data() + header.size() + i * kSealedChunkSize);
    auto whole = decrypt(file, identities(id));
    ASSERT_TRUE(whole) << whole.message();
    EXPECT_EQ(whole.value(), plain);

    Decryptor dec;
    auto n = dec.readHeader(file, true);
    ASSERT_TRUE(n);
    ASSERT_TRUE(dec.unwrap(identities(id), {}));
    // The offset from readHeader skips the payload nonce too, so chunk 0 starts at the beginning
    // of this span.
    const auto sealed = std::span(file).subspan(n.value());
    // Chunk 3 is the short one: 10 bytes of data and a 16-byte tag, so 26 bytes instead of a full
    // sealed chunk.
    const auto chunk = [&](std::size_t i) {
        return sealed.subspan(i * kSealedChunkSize, std::min(kSealedChunkSize, sealed.size() - i * kSealedChunkSize));
    };
    // The decoder numbers chunks by the order of the take calls as well. These three become 0, 1
    // and 2: the first has the wrong bytes for its number, the second is right, and the third has
    // the right number but a false last mark.
    ChunkTask open0 = dec.payload().take(chunk(1), false);  // taken as chunk 0
    ChunkTask open1 = dec.payload().take(chunk(1), false);
    ChunkTask open2 = dec.payload().take(chunk(2), true);  // not the last
    Bytes out(kChunkSize);
    EXPECT_TRUE(dec.payload().open(open1, out.data()));
    // Compared directly after open1, because the two opens below are given the same buffer.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + kChunkSize));
    EXPECT_FALSE(dec.payload().open(open0, out.data()));
    EXPECT_FALSE(dec.payload().open(open2, out.data()));
}

TEST(AgeSizes, PredictedBeforeTheFirstByte)
{
    // Each chunk costs a 16-byte tag, and there is at least one chunk, even for nothing.
    EXPECT_EQ(sealedPayloadSize(0), 16u);
    EXPECT_EQ(sealedPayloadSize(1), 17u);
    // An exact multiple gets no empty chunk after it; the full chunk is itself the last. One byte
    // more starts a second chunk and so adds a second tag.
    EXPECT_EQ(sealedPayloadSize(kChunkSize), kChunkSize + 16);
    EXPECT_EQ(sealedPayloadSize(kChunkSize + 1), kChunkSize + 1 + 32);
    // 1 GiB is 16,384 chunks of 64 KiB, hence as many tags. The 64-bit type keeps the sum right
    // for sizes beyond 32 bits.
    EXPECT_EQ(sealedPayloadSize(std::uint64_t{1} << 30), (std::uint64_t{1} << 30) + 16 * 16384);
    // And back, for every size around the chunk edges; the sizes no
    // encoder writes have no plaintext size.
    for (std::uint64_t n = 0; n < 3 * kChunkSize + 40; n += n % kChunkSize < 40 || n % kChunkSize > kChunkSize - 40 ? 1 : 997)
        EXPECT_EQ(openedPayloadSize(sealedPayloadSize(n)), n) << n;
    // One byte less than a tag, so not even an empty payload.
    EXPECT_EQ(openedPayloadSize(15), std::nullopt);
    // A full chunk followed by 15 bytes: the rest is too short to hold a tag.
    EXPECT_EQ(openedPayloadSize(kSealedChunkSize + 15), std::nullopt);
    // A full chunk followed by a lone tag would be an empty last chunk. The encoder would have
    // marked the full chunk as last instead.
    EXPECT_EQ(openedPayloadSize(kSealedChunkSize + 16), std::nullopt);
}

TEST(AgeSizes, AHeaderTheReaderRefusesIsNeverWritten)
{
    // An X25519 stanza takes 98 bytes: 10,699 of them make a header just
    // under 1 MiB, which reads back; one more, and it is refused unwritten.
    const X25519Identity id = X25519Identity::generate();
    RecipientList many(10699, std::make_shared<const X25519Recipient>(id.recipient()));
    auto fits = encryptBuffer(bytes("to many"), many);
    ASSERT_TRUE(fits) << fits.message();
    EXPECT_LE(text(fits.value()).find("\n---") + 48, kMaxHeaderSize);
    auto back = decrypt(fits.value(), identities(id));
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(back.value(), bytes("to many"));

    // Now the stanzas alone take 10,700 * 98 = 1,048,600 bytes, which is over 1 MiB.
    many.push_back(many.front());
    auto over = Encryptor::forRecipients(many);
    EXPECT_EQ(kindOf(over), Error::Unsupported) << over.message();
}

// ---- Keys and identity files ----

TEST(AgeKeys, IdentityFilesAsKeygenWritesThem)
{
    const X25519Identity a = X25519Identity::generate(), b = X25519Identity::generate();
    // Without a time argument the current time is written, so only the start of the year can be
    // checked.
    EXPECT_EQ(std::string(identityFileText(a).view()).find("# created: 20"), 0u);
    const Secret file = identityFileText(a, "2026-12-20T12:00:00Z");
    const std::string t(file.view());
    // 33 characters: 11 for "# created: ", 20 for the time, the line feed, and the "#" that opens
    // the next line.
    EXPECT_EQ(t.substr(0, 33), "# created: 2026-12-20T12:00:00Z\n#");
    EXPECT_NE(t.find("# public key: " + a.recipient().toString() + "\n"), std::string::npos);

    // Comments, blank lines, CRLF, lower case, two keys.
    std::string lower(b.toString().view());
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string both = t + "\r\n   \n# another\r\n" + lower + "\r\n";
    auto ids = parseIdentityFile(both);
    ASSERT_TRUE(ids) << ids.message();
    ASSERT_EQ(ids.value().size(), 2u);
    // The keys come back in the order they stand in the file.
    EXPECT_EQ(ids.value()[0]->recipientText(), a.recipient().toString());
    EXPECT_EQ(ids.value()[1]->recipientText(), b.recipient().toString());
}

TEST(AgeKeys, MalformedKeysAndFilesAreRefused)
{
    const std::string good(X25519Identity::generate().toString().view());
    // The changed character sits past the 16-character prefix, in the data part. Swapping in Q or
    // P makes it differ for sure and keeps it within the Bech32 alphabet, so it is the checksum
    // that must catch it. The last row shows that one bad line spoils the file, even after a good
    // key.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"only comments", "# created: now\n\n"},
        {"a recipient instead", "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj\n"},
        {"a changed character", good.substr(0, 20) + (good[20] == 'Q' ? "P" : "Q") + good.substr(21) + "\n"},
        {"a good key then junk", good + "\njunk\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ids = parseIdentityFile(c.file);
        ASSERT_FALSE(ids);
        EXPECT_EQ(kindOf(ids), Error::BadKey);
    }
    EXPECT_EQ(kindOf(X25519Recipient::parse("age1qqqq")), Error::BadKey);
    // A secret key where a recipient belongs is refused, not quietly turned into its public half.
    EXPECT_EQ(kindOf(X25519Recipient::parse(good)), Error::BadKey);
    // A prefix and separator with nothing behind them, not even a checksum.
    EXPECT_EQ(kindOf(X25519Identity::parse("AGE-SECRET-KEY-1")), Error::BadKey);
    // A low-order point cannot be encrypted to (X25519 would give all zeros).
    const X25519Recipient zero(std::array<std::uint8_t, 32>{});
    EXPECT_EQ(kindOf(Encryptor::forRecipients(recipients(zero))), Error::BadKey);
    EXPECT_EQ(kindOf(Encryptor::forPassphrase("")), Error::BadKey);
}

TEST(AgeDetect, FromTheFirstBytes)
{
    // Only the start is looked at: version 2 still counts as Binary, so that a later step can
    // report it as unsupported. Blank space may come before an armor's begin line. The row with a
    // zero byte gives its length, as the literal alone would end at once.
    struct Case {
        std::string start;
        Format format;
    } cases[] = {
        {"age-encryption.org/v1\n-> X25519", Format::Binary},
        {"age-encryption.org/v2\n", Format::Binary},
        {"-----BEGIN AGE ENCRYPTED FILE-----\nYWdl", Format::Armored},
        {" \r\n\t-----BEGIN AGE ENCRYPTED FILE-----\r\n", Format::Armored},
        {"-----BEGIN PGP MESSAGE-----\n", Format::NotAge},
        {"age-encryption.org", Format::NotAge},
        {"", Format::NotAge},
        {std::string("\x00\x01\x02", 3), Format::NotAge},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectFormat(bytes(c.start)), c.format) << c.start;
}

TEST(AgeDetect, AHeaderThatParsesNotAFirstLineAlone)
{
    // What the file formats' recognition sees: the first 64 bytes of a file
    // (or all of a shorter one). A start that cannot become a header is no
    // age file, whatever its first line says.
    const X25519Identity id = X25519Identity::generate();
    const Bytes binary = encryptBuffer(bytes("x"), recipients(id.recipient())).value();
    const std::string armored = armor(binary);
    // substr stops at the end of a shorter text, so small files pass through whole.
    const auto first64 = [](std::string_view s) { return bytes(s.substr(0, 64)); };
    const std::string b64 = encodeBase64(bytes("age-encryption.org/v1\n-> X25519 AAAAA"), true);
    const std::string notAge = encodeBase64(bytes("This is not what an age file holds at all."), true);
    // The whole flag decides about a start that ends early. Cut short, it passes if some
    // continuation could make it a header; whole, it has to be complete already. So the version
    // line alone is refused when whole, while a stanza line that stops in the middle is fine as a
    // prefix. "-- " fails even as a prefix, as it can become neither "->" nor "---".
    struct Case {
        const char* what;
        Bytes start;
        bool whole;
        Format format;
    } cases[] = {
        {"a binary file", first64(text(binary)), false, Format::Binary},
        {"a binary file, whole", binary, true, Format::Binary},
        {"an armored file", first64(armored), false, Format::Armored},
        {"an armored file with CR LF", bytes("-----BEGIN AGE ENCRYPTED FILE-----\r\n" + b64), false, Format::Armored},
        {"another version", bytes("age-encryption.org/v2\n-> X25519 abc\n"), false, Format::Binary},
        {"a stanza line cut short", bytes("age-encryption.org/v1\n-> X25519 TEiF0y"), false, Format::Binary},
        {"a text whose first line is the version line",
         first64("age-encryption.org/v1\nis the first line of every age file.\n"), false, Format::NotAge},
        {"the version line alone, whole", bytes("age-encryption.org/v1\n"), true, Format::NotAge},
        {"a line cut short that is no stanza", bytes("age-encryption.org/v1\n-- "), false, Format::NotAge},
        {"an empty argument", bytes("age-encryption.org/v1\n-> X25519  abc"), false, Format::NotAge},
        {"a body that is not base64", bytes("age-encryption.org/v1\n-> X25519 abc\nnot base64!"), false,
         Format::NotAge},
        {"a version line with a CR", bytes("age-encryption.org/v1\r"), false, Format::NotAge},
        {"an armor of something else", bytes("-----BEGIN AGE ENCRYPTED FILE-----\n" + notAge), false,
         Format::NotAge},
        {"an armor begin line, then words", bytes("-----BEGIN AGE ENCRYPTED FILE-----\nhello, world"), false,
         Format::NotAge},
        {"plain text", bytes("hello\n"), true, Format::NotAge},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniffFormat(c.start, c.whole), c.format) << c.what;
}

// What text in memory is opened with, as the text commands ask before any
// secret: binary or armored, read from the header alone.
TEST(AgeDetect, WhatABufferIsOpenedWith)
{
    const X25519Identity id = X25519Identity::generate();
    const Bytes toId = encryptBuffer(bytes("x"), recipients(id.recipient())).value();
    const Bytes withPass = encryptBuffer(bytes("x"), "pass", 10).value();
    Bytes cut = toId;
    // The version line takes 22 bytes with its line feed, so 20 leaves it unfinished.
    cut.resize(20);
    // Damaged input and plain text give the same kind, Unreadable, as neither tells what to ask
    // the user for.
    const struct {
        const char* what;
        Bytes file;
        KeyKind kind;
    } cases[] = {
        {"to a recipient", toId, KeyKind::Identity},
        {"with a passphrase", withPass, KeyKind::Passphrase},
        {"armored, to a recipient", bytes(armor(toId)), KeyKind::Identity},
        {"armored, with a passphrase", bytes("\r\n" + armor(withPass)), KeyKind::Passphrase},
        {"a header cut short", cut, KeyKind::Unreadable},
        {"an armor that is damaged", bytes(armor(withPass).substr(0, 60)), KeyKind::Unreadable},
        {"plain text", bytes("hello\n"), KeyKind::Unreadable},
        {"nothing", Bytes(), KeyKind::Unreadable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyKindOf(std::span<const std::uint8_t>(c.file)), c.kind) << c.what;
}

// ---- Tampering ----

class AgeTampering : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three chunks: two full ones and a last one of 100 bytes, so that a first, a middle and a
        // final chunk can each be damaged.
        plain_ = randomBytes(2 * kChunkSize + 100);
        file_ = encryptBuffer(plain_, recipients(id_.recipient())).value();
        headerSize_ = std::string_view(reinterpret_cast<const char*>(file_.data()), file_.size()).find("\n---") + 48;
    }

    // Decrypts in a stream, collecting what the decoder released on the way.
    Status open(const Bytes& file, Bytes& released)
    {
        Decryptor dec;
        // The true says that this is the whole file, so a header cut short is an error here and
        // not a request for more bytes.
        auto n = dec.readHeader(file, true);
        if (!n)
            return n.status();
        if (Status s = dec.unwrap(identities(id_), {}); !s)
            return s;
        // Even when this fails, released keeps the chunks opened before the bad one, which is what
        // the callers look at.
        if (Status s = dec.payload().update(std::span(file).subspan(n.value()), released); !s)
            return s;
        return dec.payload().finish(released);
    }

    // googletest builds a new fixture object for each test, so each one gets its own key.
    X25519Identity id_ = X25519Identity::generate();
    Bytes plain_, file_;
    std::size_t headerSize_ = 0;  // through the MAC line
};

TEST_F(AgeTampering, EveryChangeFailsWithItsKind)
{
    const std::string head(file_.begin(), file_.begin() + headerSize_);
    // Ten characters into the share, well away from its last character, whose two low bits carry
    // no data.
    const std::size_t stanzaArg = head.find("X25519 ") + 7 + 10;
    const std::size_t stanzaBody = head.find('\n', stanzaArg) + 10;
    const std::size_t mac = head.find("--- ") + 4 + 10;
    const std::size_t payload = headerSize_ + 16;
    // Another base64 character, so that the header still parses.
    const auto otherChar = [](std::uint8_t c) -> std::uint8_t { return c == 'A' ? 'B' : 'A'; };
    // The kind depends on how far the reader gets. The MAC key is derived from the file key, so a
    // changed stanza that still parses fails to yield that key before any MAC can be checked, and
    // the result is NoMatch. With the stanza intact, a changed MAC or chunk is Damaged.
    struct Case {
        const char* what;
        std::size_t at;
        int how;  // 0: flip the low bit; 1: another base64 character; 2: a character outside base64
        Error kind;
    } cases[] = {
        {"version line, its prefix", 2, 0, Error::NotAge},
        {"version line, its version", 20, 0, Error::Unsupported},
        {"version line, its line feed", 21, 0, Error::Damaged},
        // A changed stanza is a stanza for someone else.
        {"stanza type", head.find("X25519"), 0, Error::NoMatch},
        {"stanza share", stanzaArg, 1, Error::NoMatch},
        {"stanza body", stanzaBody, 1, Error::NoMatch},
        {"stanza body, not base64", stanzaBody, 2, Error::Damaged},
        {"MAC", mac, 1, Error::Damaged},
        {"MAC line mark", head.find("--- ") + 1, 0, Error::Damaged},
        {"payload nonce", headerSize_ + 3, 0, Error::Damaged},
        {"chunk 0", payload + 5, 0, Error::Damaged},
        {"chunk 0 tag", payload + kSealedChunkSize - 1, 0, Error::Damaged},
        {"chunk 1", payload + kSealedChunkSize + 100, 0, Error::Damaged},
        {"final chunk", file_.size() - 50, 0, Error::Damaged},
        {"final chunk tag", file_.size() - 1, 0, Error::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = file_;
        // For example, flipping the low bit turns the version's '1' into '0', which still reads as
        // a version, but an unsupported one.
        f[c.at] = c.how == 0 ? f[c.at] ^ 0x01 : c.how == 1 ? otherChar(f[c.at]) : '!';
        Bytes released;
        const Status s = open(f, released);
        ASSERT_FALSE(s);
        EXPECT_EQ(kindOf(s), c.kind) << s.message();
        // Only verified chunks were released: a prefix, whole chunks.
        EXPECT_EQ(released.size() % kChunkSize, 0u);
        // With chunk 1 damaged, chunk 0 may already be out. Comparing against the start of plain_
        // shows that nothing altered came with it.
        EXPECT_TRUE(std::equal(released.begin(), released.end(), plain_.begin()));
    }
}

TEST_F(AgeTampering, TruncationAtAndAroundEveryChunkBoundary)
{
    const std::size_t payload = headerSize_ + 16;
    std::vector<std::size_t> cuts = {0, 10, headerSize_ - 1, headerSize_, headerSize_ + 8, payload, payload + 1,
                                     payload + 15, payload + 16};
    // The distances reach one byte further than the 16-byte tag, so cuts fall within a tag and
    // among the first bytes of the next chunk. A cut between chunks leaves only intact ones, and
    // it shows because the last of them was not sealed as final.
    for (std::size_t k = 1; payload + k * kSealedChunkSize < file_.size(); ++k)
        for (long d : {-17, -16, -1, 0, 1, 15, 16, 17})
            cuts.push_back(payload + k * kSealedChunkSize + d);
    cuts.push_back(file_.size() - 1);
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        Bytes f(file_.begin(), file_.begin() + cut);
        Bytes released;
        const Status s = open(f, released);
        ASSERT_FALSE(s);
        // A start too short to hold the version prefix cannot be recognised as age at all;
        // anything longer is an age file that breaks off.
        EXPECT_EQ(kindOf(s), cut < kVersionPrefix.size() ? Error::NotAge : Error::Damaged) << s.message();
        EXPECT_TRUE(std::equal(released.begin(), released.end(), plain_.begin()));
    }
}

TEST_F(AgeTampering, AppendedBytes)
{
    // A few more bytes make the 116-byte final chunk longer, so its tag is no longer where the
    // reader looks. A whole sealed chunk's worth fills it up to full size and leaves a rest behind
    // it, so it is not even read as the last one.
    for (std::size_t extra : {std::size_t{1}, std::size_t{16}, std::size_t{17}, kSealedChunkSize}) {
        SCOPED_TRACE(extra);
        Bytes f = file_;
        const Bytes more = randomBytes(extra);
        f.insert(f.end(), more.begin(), more.end());
        Bytes released;
        const Status s = open(f, released);
        ASSERT_FALSE(s);
        EXPECT_EQ(kindOf(s), Error::Damaged) << s.message();
    }
}

TEST(AgeWrongKeys, WrongPassphraseOrKeyIsNoMatch)
{
    const Bytes plain = bytes("Pay Alice 100 EUR");
    auto pfile = encryptBuffer(plain, "right", 10);
    ASSERT_TRUE(pfile);
    const X25519Identity id = X25519Identity::generate(), other = X25519Identity::generate();
    auto kfile = encryptBuffer(plain, recipients(id.recipient()));
    ASSERT_TRUE(kfile);
    const IdentityList others = identities(other);

    EXPECT_EQ(kindOf(decrypt(pfile.value(), {}, passphrase("wrong"))), Error::NoMatch);
    // The trailing space counts: passphrases are not trimmed.
    EXPECT_EQ(kindOf(decrypt(pfile.value(), {}, passphrase("right "))), Error::NoMatch);
    // Keys of the wrong sort count as no match too: identities for a passphrase file here, and a
    // passphrase for a recipient's file below.
    EXPECT_EQ(kindOf(decrypt(pfile.value(), others)), Error::NoMatch);
    EXPECT_EQ(kindOf(decrypt(kfile.value(), others, passphrase("right"))), Error::NoMatch);
    EXPECT_EQ(kindOf(decrypt(kfile.value(), {})), Error::NoMatch);
    // A source that returns no passphrase means the user gave up, which is kept apart from a wrong
    // one.
    EXPECT_EQ(kindOf(decrypt(pfile.value(), {}, [] { return std::optional<Secret>(); })), Error::Cancelled);
    EXPECT_EQ(kindOf(decrypt(bytes("plain text"), others)), Error::NotAge);

    // A wrong passphrase may be followed by the right one on the same file.
    Decryptor dec;
    auto n = dec.readHeader(pfile.value(), true);
    ASSERT_TRUE(n);
    // A failed attempt leaves the parsed header in place, so the next call can try again without
    // another readHeader.
    EXPECT_EQ(kindOf(dec.unwrapWithPassphrase("wrong")), Error::NoMatch);
    ASSERT_TRUE(dec.unwrapWithPassphrase("right"));
    Bytes out;
    ASSERT_TRUE(dec.payload().update(std::span(pfile.value()).subspan(n.value()), out));
    ASSERT_TRUE(dec.payload().finish(out));
    EXPECT_EQ(out, plain);
}
