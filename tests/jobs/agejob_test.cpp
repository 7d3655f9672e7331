// age files through the file job: round trips of every size that meets a
// chunk or piece boundary, and every kind of damage failing the file with
// the input as it was and nothing beside it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "age/age.h"
#include "cipher/trailer.h"
#include "common/memorybudget.h"
#include "common/workers.h"
#include "jobs/filecommands.h"
#include "jobs/filejob.h"
#include "support/expected.h"
#include "support/inplaceforms.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using talvorin::Status;
using namespace talvorin::jobs;
using namespace talvorin::testing;
namespace age = talvorin::age;
using talvorin::cipher::Direction;
using talvorin::cipher::Mode;

namespace {

// The work factor is the base 2 logarithm of scrypt's cost: 1,024 here against 262,144 for 2^18,
// 256 times less, which keeps the many derivations in these tests short.
constexpr int kFastWorkFactor = 10;  // new files' 2^18 is checked against the real client
constexpr std::size_t kChunk = 64 * 1024;
// A chunk of plain text is stored with a 16-byte tag after it, so sealed chunks start 65,552 bytes
// apart.
constexpr std::size_t kSealed = kChunk + 16;

const Bytes kPassphrase = bytesOf("correct horse \xc3\xa9t\xc3\xa9 battery");

class AgeJobTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }

    // The passphrase is not among these options; run() takes it separately. Decryption uses the
    // default without armor for armored files too.
    KeyOptions passphraseOptions(bool armor = false) const
    {
        KeyOptions o;
        o.armor = armor;
        o.workFactor = kFastWorkFactor;
        return o;
    }

    // The age passphrase given apart from the password.
    KeyOptions ownPassphraseOptions() const
    {
        KeyOptions o = passphraseOptions();
        o.passphrase = std::make_shared<age::Secret>(age::Secret::copyOf(kPassphrase));
        return o;
    }

    // Prepares a new key for each call. An empty password leaves the key to the recipients or
    // identities in the options.
    Status run(const fs::path& file, Direction d, std::span<const std::uint8_t> password, const KeyOptions& o,
               YieldHook yield = {})
    {
        FileJob job;
        job.file = file;
        job.direction = d;
        job.key = ageFormat().prepareKey(password, o);
        job.yield = std::move(yield);
        return runFileJob(job);
    }

    // The file holds `before` and is alone in its directory.
    void expectUntouched(const fs::path& file, const Bytes& before)
    {
        EXPECT_EQ(readBytes(file), before);
        // Needs the file to be the one entry in the scratch directory, so a test that writes a
        // second file there cannot use this.
        EXPECT_EQ(entriesOf(scratch.path()), std::vector<std::string>{file.filename().string()});
    }

    ScratchDir scratch{"talvorin-agejob"};
};

// The two limits do not line up: 1,024,000 bytes are 15 chunks and 40,960 bytes, so the first
// piece ends inside the 16th chunk. 16 chunks run 24,576 bytes into the second piece, and the last
// size, 2,621,447 bytes, needs three pieces.
TEST_F(AgeJobTest, RoundTripsAtEveryBoundary)
{
    const fs::path f = scratch / "data.bin";
    // Pieces of the job are 1,024,000 bytes, chunks 65,536.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk,
                             std::size_t{1024000}, std::size_t{1024001}, 16 * kChunk, 40 * kChunk + 7}) {
        for (bool armor : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (armor ? " armored" : " binary"));
            const Bytes plain = randomBytes(size, static_cast<unsigned>(size));
            writeBytes(f, plain);
            ASSERT_TRUE(run(f, Direction::Encrypt, kPassphrase, passphraseOptions(armor)));
            const Bytes sealed = readBytes(f);
            ASSERT_EQ(age::detectFormat(sealed), armor ? age::Format::Armored : age::Format::Binary);
            // Any age client reads it: the library's own whole-buffer reader here.
            auto opened = age::decryptBuffer(sealed, {}, [] {
                return std::optional<age::Secret>(age::Secret::copyOf(kPassphrase));
            });
            ASSERT_TRUE(opened) << opened.message();
            EXPECT_EQ(opened.value(), plain);
            ASSERT_TRUE(run(f, Direction::Decrypt, kPassphrase, passphraseOptions()));
            EXPECT_EQ(readBytes(f), plain);
            EXPECT_EQ(entriesOf(scratch.path()), std::vector<std::string>{"data.bin"});
        }
    }
}

TEST_F(AgeJobTest, RecipientsAndIdentities)
{
    const fs::path f = scratch / "r.txt";
    const auto mine = std::make_shared<const age::X25519Identity>(age::X25519Identity::generate());
    const auto other = std::make_shared<const age::X25519Identity>(age::X25519Identity::generate());
    KeyOptions enc;
    enc.recipients = {std::make_shared<const age::X25519Recipient>(age::X25519Identity::generate().recipient()),
                      std::make_shared<const age::X25519Recipient>(mine->recipient())};
    const Bytes plain = randomBytes(3 * kChunk + 5, 7);
    writeBytes(f, plain);
    ASSERT_TRUE(run(f, Direction::Encrypt, {}, enc));
    const Bytes sealed = readBytes(f);

    auto ids = std::make_shared<age::IdentityList>();
    ids->push_back(other);
    KeyOptions wrong;
    wrong.identities = ids;
    const Status refused = run(f, Direction::Decrypt, kPassphrase, wrong);
    EXPECT_EQ(refused.code(), Status::Code::WrongKey) << refused.message();
    expectUntouched(f, sealed);

    ids->push_back(mine);
    ASSERT_TRUE(run(f, Direction::Decrypt, {}, wrong));
    EXPECT_EQ(readBytes(f), plain);
}

// Files on many threads (the command line's --jobs) take their scrypt's
// memory from the budget: no more run at once than it holds, and every
// encryption and decryption of a passphrase file asks it; a file to a
// recipient never does.
TEST_F(AgeJobTest, PassphraseFilesOnManyThreadsShareTheScryptBudget)
{
    constexpr std::size_t kFiles = 8;
    const std::uint64_t each = std::uint64_t{128} * 8 << kFastWorkFactor;
    talvorin::MemoryBudget budget(2 * each, 16);
    KeyOptions o = passphraseOptions();
    o.scryptBudget = &budget;
    std::vector<Bytes> plain;
    for (std::size_t i = 0; i < kFiles; ++i) {
        plain.push_back(randomBytes(100 + i, static_cast<unsigned>(i)));
        writeBytes(scratch / std::to_string(i), plain.back());
    }
    for (const Direction d : {Direction::Encrypt, Direction::Decrypt}) {
        std::vector<Status> results(kFiles, Status::ok());
        talvorin::parallelFor(kFiles, kFiles, 1,
                              [&](std::size_t i) { results[i] = run(scratch / std::to_string(i), d, kPassphrase, o); });
        for (const Status& s : results)
            EXPECT_TRUE(s) << s.message();
    }
    for (std::size_t i = 0; i < kFiles; ++i)
        EXPECT_EQ(readBytes(scratch / std::to_string(i)), plain[i]);
    EXPECT_EQ(budget.admitted(), 2 * kFiles);
    EXPECT_LE(budget.mostHeld(), 2u);

    KeyOptions toKey;
    toKey.recipients = {std::make_shared<const age::X25519Recipient>(age::X25519Identity::generate().recipient())};
    toKey.scryptBudget = &budget;
    ASSERT_TRUE(run(scratch / "0", Direction::Encrypt, {}, toKey));
    EXPECT_EQ(budget.admitted(), 2 * kFiles);
}

TEST_F(AgeJobTest, EncryptionNeedsAPassphraseOrARecipient)
{
    const fs::path f = scratch / "p.txt";
    writeBytes(f, bytesOf("plain"));
    const Status s = run(f, Direction::Encrypt, {}, passphraseOptions());
    EXPECT_FALSE(s);
    expectUntouched(f, bytesOf("plain"));
}

TEST_F(AgeJobTest, AHeaderNoReaderTakesIsRefusedBeforeTheFileChanges)
{
    // 10,700 X25519 stanzas of 98 bytes pass the 1 MiB that every reader
    // stops at, this one's included: such a file could never be opened.
    const fs::path f = scratch / "many.txt";
    writeBytes(f, bytesOf("for everyone"));
    KeyOptions o;
    o.recipients.assign(10700, std::make_shared<const age::X25519Recipient>(age::X25519Identity::generate().recipient()));
    const Status s = run(f, Direction::Encrypt, {}, o);
    EXPECT_FALSE(s);
    EXPECT_NE(s.message().find("OVER THE 1 MIB THAT AGE READS. NOTHING WAS CHANGED."), std::string::npos) << s.message();
    expectUntouched(f, bytesOf("for everyone"));
}

TEST_F(AgeJobTest, TheSharingJobYieldsThroughTheKeyDerivation)
{
    const fs::path f = scratch / "y.txt";
    writeBytes(f, bytesOf("some text"));
    KeyOptions o = passphraseOptions();
    // Factor 15 costs 32 times the fast one, to give the derivation time to yield more than once;
    // nine bytes of data add next to no work.
    o.workFactor = 15;
    int yields = 0;
    ASSERT_TRUE(run(f, Direction::Encrypt, kPassphrase, o, [&] { ++yields; }));
    EXPECT_GT(yields, 1);
}

// Each change fails the file, the input as it was and nothing beside it.
TEST_F(AgeJobTest, EveryDamageFailsTheFileAsItWas)
{
    const fs::path f = scratch / "t.bin";
    const Bytes plain = randomBytes(3 * kChunk + 100, 3);
    writeBytes(f, plain);
    ASSERT_TRUE(run(f, Direction::Encrypt, kPassphrase, passphraseOptions()));
    const Bytes good = readBytes(f);
    const std::string text(good.begin(), good.end());
    const std::size_t stanza = text.find("-> scrypt");
    // The five bytes skipped are the line feed, three dashes and a blank, so this is the first
    // character of the MAC.
    const std::size_t mac = text.find("\n--- ") + 5;
    const std::size_t payload = text.find('\n', mac) + 1 + 16;  // after the payload nonce
    // Pins the layout that the offsets below rest on: 3 * 65,536 + 100 = 196,708 bytes of plain
    // text make four chunks, whose tags add 64 bytes.
    ASSERT_EQ(good.size(), payload + plain.size() + 4 * 16);

    struct Case {
        std::string what;
        Bytes file;
        Status::Code code;  // Ok: any failure
    };
    std::vector<Case> cases;
    auto flipped = [&](std::size_t at) {
        Bytes b = good;
        b[at] ^= 0x01;
        return b;
    };
    // Byte 20 is the 1 that ends the version line; it becomes 0. The code stays open for the
    // header cases before the MAC, because a changed character may no longer be valid base64, or
    // the stanza may fail to open just as it does with a wrong passphrase.
    cases.push_back({"version line", flipped(20), Status::Code::Ok});
    cases.push_back({"stanza type", flipped(stanza + 4), Status::Code::Ok});
    cases.push_back({"stanza salt", flipped(stanza + 10), Status::Code::Ok});
    cases.push_back({"stanza body", flipped(text.find('\n', stanza) + 3), Status::Code::Ok});
    cases.push_back({"MAC", flipped(mac + 3), Status::Code::Damaged});
    // The nonce lies outside the header MAC, but the payload key is derived from it, so the damage
    // shows when the first chunk is opened.
    cases.push_back({"payload nonce", flipped(payload - 3), Status::Code::Damaged});
    for (std::size_t chunk = 0; chunk < 4; ++chunk) {
        cases.push_back({"chunk " + std::to_string(chunk), flipped(payload + chunk * kSealed + 9),
                         Status::Code::Damaged});
        // The last byte of a sealed chunk belongs to its tag. The fourth chunk is just 116 bytes
        // long, so min brings its end back to the end of the file.
        cases.push_back({"tag of chunk " + std::to_string(chunk),
                         flipped(std::min(good.size(), payload + (chunk + 1) * kSealed) - 1), Status::Code::Damaged});
    }
    for (std::size_t boundary = 0; boundary <= 3; ++boundary) {
        for (int delta : {-1, 0, 1}) {
            // Adding 1 before the cast keeps a negative delta out of it. Boundary 0 leaves a nonce
            // one byte short, then no chunk at all, then a chunk of one byte. A cut right at a
            // later boundary leaves whole chunks with good tags, but the last of them was not
            // sealed as the final one.
            const std::size_t at = payload + boundary * kSealed + static_cast<std::size_t>(delta + 1) - 1;
            if (at >= good.size())
                continue;
            cases.push_back({"cut at " + std::to_string(at), Bytes(good.begin(), good.begin() + at),
                             Status::Code::Damaged});
        }
    }
    cases.push_back({"cut in the header", Bytes(good.begin(), good.begin() + mac), Status::Code::Ok});
    cases.push_back({"cut before the last byte", Bytes(good.begin(), good.end() - 1), Status::Code::Damaged});
    for (std::string_view extra : {std::string_view("\n"), std::string_view("x"), std::string_view(
                                                                                       "0123456789abcdef")}) {
        // The added bytes are read as part of the short last chunk, so even a lone line feed makes
        // its tag fail.
        Bytes b = good;
        b.insert(b.end(), extra.begin(), extra.end());
        cases.push_back({"appended " + std::to_string(extra.size()), b, Status::Code::Damaged});
    }
    {
        Bytes b = good;  // a whole chunk again, as if the file had grown by one
        // The last 116 bytes are the final chunk, 100 bytes and its tag, so this number goes with
        // the plain size above. The copy of chunk 0 put before it is genuine, but a chunk is
        // sealed under its number, so it cannot open as number 3.
        b.insert(b.end() - 116, good.begin() + payload, good.begin() + payload + kSealed);
        cases.push_back({"repeated chunk", b, Status::Code::Damaged});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(f, c.file);
        const Status s = run(f, Direction::Decrypt, kPassphrase, passphraseOptions());
        EXPECT_FALSE(s);
        if (c.code != Status::Code::Ok) {
            EXPECT_EQ(s.code(), c.code) << s.message();
        }
        EXPECT_EQ(s.message().rfind(f.string() + ": ", 0), 0u) << s.message();
        expectUntouched(f, c.file);
    }

    // The loop left its last damaged file in place. With the good file back, the passphrase is the
    // one thing wrong, and the code must tell that apart from damage.
    writeBytes(f, good);
    const Bytes wrong = bytesOf("correct horse etE battery");
    const Status s = run(f, Direction::Decrypt, wrong, passphraseOptions());
    EXPECT_EQ(s.code(), Status::Code::WrongKey) << s.message();
    EXPECT_EQ(s.message(), f.string() + ": WRONG PASSPHRASE. THE FILE IS LEFT AS IT IS.");
    expectUntouched(f, good);
}

TEST_F(AgeJobTest, ArmoredDamageFailsToo)
{
    const fs::path f = scratch / "a.txt";
    writeBytes(f, bytesOf("a letter"));
    ASSERT_TRUE(run(f, Direction::Encrypt, kPassphrase, passphraseOptions(true)));
    const Bytes good = readBytes(f);
    Bytes inBody = good;
    inBody[good.size() / 2] = inBody[good.size() / 2] == 'A' ? 'B' : 'A';
    Bytes noEnd(good.begin(), good.end() - 10);
    Bytes trailing = good;
    trailing.push_back('x');
    for (const Bytes& b : {inBody, noEnd, trailing}) {
        writeBytes(f, b);
        EXPECT_FALSE(run(f, Direction::Decrypt, kPassphrase, passphraseOptions()));
        expectUntouched(f, b);
    }
}

// A legacy file becomes an age file in one job; the legacy file stays
// under its backup name.
TEST_F(AgeJobTest, ConversionKeepsTheLegacyFile)
{
    const fs::path f = scratch / "old.txt";
    const Bytes plain = randomBytes(2 * kChunk + 3, 11);
    const Bytes legacy = encryptedForm(plain, bytesOf("Key"), Mode::Full);
    writeBytes(f, legacy);

    const CommandKeys keys(bytesOf("Key"), ownPassphraseOptions());
    struct Quiet : Reporter {
        void refused(const fs::path&, const std::string& m) override { messages.push_back(m); }
        void failed(const fs::path&, const std::string& m) override { messages.push_back(m); }
        std::vector<std::string> messages;
    } reporter;
    DirectorySyncs syncs;
    const LoopContext context{keys, syncs, talvorin::systemEnv(), {}};
    const fs::path plainFile = scratch / "plain.txt";
    writeBytes(plainFile, plain);
    const LoopOutcome out =
        convertFiles(Selection::of(scratch.path().string(), {"old.txt", "plain.txt"}), BackupChoice{}, reporter, context);
    EXPECT_EQ(out.done, 1);
    EXPECT_EQ(out.refused, 1);
    EXPECT_EQ(readBytes(scratch / "old.tlv"), legacy);
    EXPECT_EQ(readBytes(plainFile), plain);
    auto opened = age::decryptBuffer(readBytes(f), {}, [] {
        return std::optional<age::Secret>(age::Secret::copyOf(kPassphrase));
    });
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(opened.value(), plain);

    // An age file is no legacy file.
    const LoopOutcome again = convertFiles(Selection::single(f), BackupChoice{}, reporter, context);
    EXPECT_EQ(again.refused, 1);
    ASSERT_FALSE(reporter.messages.empty());
    EXPECT_EQ(reporter.messages.back(), kNotLegacyRefusal);
}

// One look at each file tells its format and what decrypting it asks
// for; a job given that look refuses the file when what it opens is no
// longer in that format, and leaves it as it is.
TEST_F(AgeJobTest, EachLookSaysWhatItNeedsAndTheJobHoldsItToTheFile)
{
    const Bytes plain = bytesOf("some letter, long enough for a trailer check\n");
    const fs::path legacy = scratch / "legacy", pass = scratch / "pass", armored = scratch / "armored",
                   toKey = scratch / "to-key", damaged = scratch / "damaged";
    writeBytes(legacy, encryptedForm(plain, bytesOf("Key"), Mode::Full));
    for (const fs::path& f : {pass, armored, toKey})
        writeBytes(f, plain);
    ASSERT_TRUE(run(pass, Direction::Encrypt, kPassphrase, passphraseOptions()));
    ASSERT_TRUE(run(armored, Direction::Encrypt, kPassphrase, passphraseOptions(true)));
    KeyOptions recipients;
    recipients.recipients.push_back(
        std::make_shared<const age::X25519Recipient>(age::X25519Identity::generate().recipient()));
    ASSERT_TRUE(run(toKey, Direction::Encrypt, {}, recipients));
    Bytes broken = readBytes(pass);
    const std::string text(broken.begin(), broken.end());
    broken[text.find("\n---") + 2] = 'x';  // a header that does not parse
    writeBytes(damaged, broken);

    const struct {
        fs::path file;
        SecretNeeds needs;
    } cases[] = {
        {legacy, SecretKind::LegacyPassword}, {pass, SecretKind::Passphrase}, {armored, SecretKind::Passphrase},
        {toKey, SecretKind::Identities},      {damaged, {}},
    };
    std::vector<FileRecognition> looks;
    Selection all;
    all.directory = scratch.path().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        looks.push_back(recogniseFile(c.file));
        ASSERT_EQ(looks.back().kind, FileRecognition::Kind::Accepted);
        EXPECT_EQ(looks.back().needs, c.needs);
        all.names.push_back(c.file.filename().string());
    }
    SecretNeeds union_ = SecretKind::LegacyPassword;
    union_ |= SecretKind::Passphrase;
    union_ |= SecretKind::Identities;
    EXPECT_EQ(decryptionNeeds(looks), union_);

    // Between the look and the job, the legacy file became an age file and
    // the passphrase file a plain one: neither job takes it for the other.
    const Bytes sealed = readBytes(pass);
    writeBytes(legacy, sealed);
    writeBytes(pass, plain);
    Selection two;
    two.directory = all.directory;
    two.names = {"legacy", "pass"};
    const std::vector<FileRecognition> stale{looks[0], looks[1]};
    KeyOptions both = passphraseOptions();
    both.passphrase = std::make_shared<const age::Secret>(age::Secret::copyOf(kPassphrase));
    const CommandKeys keys(bytesOf("Key"), both);
    DirectorySyncs syncs;
    struct Failures : Reporter {
        void refused(const fs::path& f, const std::string& m) override { said.push_back(f.string() + " " + m); }
        void failed(const fs::path& f, const std::string& m) override { said.push_back(f.string() + " " + m); }
        std::vector<std::string> said;
    } reporter;
    const LoopOutcome out =
        decryptFiles(two, {}, reporter, LoopContext{keys, syncs, talvorin::systemEnv(), {}}, stale);
    EXPECT_EQ(out.done, 0);
    ASSERT_EQ(reporter.said.size(), 2u);
    EXPECT_NE(reporter.said[0].find("NO LONGER IN THE FORMAT"), std::string::npos) << reporter.said[0];
    EXPECT_NE(reporter.said[1].find(std::string(talvorin::cipher::kNoTrailerRefusal)), std::string::npos)
        << reporter.said[1];
    EXPECT_EQ(readBytes(legacy), sealed);
    EXPECT_EQ(readBytes(pass), plain);
}

// A loop that renames tells its reporter each file's new name once the file
// is done under it (the window's selection follows these), and nothing for a
// file that keeps its name or fails.
TEST_F(AgeJobTest, RenamingLoopsTellTheNewNames)
{
    struct Names : Reporter {
        void refused(const fs::path&, const std::string&) override {}
        void failed(const fs::path&, const std::string&) override {}
        void renamed(const fs::path& file, const fs::path& now) override { seen.emplace_back(file, now); }
        std::vector<std::pair<fs::path, fs::path>> seen;
    };
    const CommandKeys keys({}, ownPassphraseOptions());
    writeBytes(scratch / "a", std::string_view("first"));
    writeBytes(scratch / "b", std::string_view("second"));
    writeBytes(scratch / "c.age", std::string_view("held"));  // c's new name is taken
    writeBytes(scratch / "c", std::string_view("third"));
    const Selection three = Selection::of(scratch.path().string(), {"a", "b", "c"});
    DirectorySyncs syncs;
    LoopContext context{keys, syncs, talvorin::systemEnv(), {}};

    Names kept;
    encryptFiles(Selection::single(scratch / "b"), Mode::Age, {}, kept, context);
    EXPECT_TRUE(kept.seen.empty()) << "no renaming asked";

    context.renames = true;
    writeBytes(scratch / "b", std::string_view("second"));
    Names renamed;
    const LoopOutcome out = encryptFiles(three, Mode::Age, {}, renamed, context);
    syncs.syncAll(talvorin::systemEnv());
    EXPECT_EQ(out.done, 2);
    EXPECT_EQ(out.failed, 1);
    EXPECT_EQ(renamed.seen, (std::vector<std::pair<fs::path, fs::path>>{{scratch / "a", scratch / "a.age"},
                                                                       {scratch / "b", scratch / "b.age"}}));
    EXPECT_EQ(renamedSelection(three, renamed.seen), Selection::of(scratch.path().string(), {"a.age", "b.age", "c"}));

    Names back;
    decryptFiles(Selection::of(scratch.path().string(), {"a.age"}), {}, back, context);
    EXPECT_EQ(back.seen, (std::vector<std::pair<fs::path, fs::path>>{{scratch / "a.age", scratch / "a"}}));
    EXPECT_EQ(readString(scratch / "a"), "first");
}

// Loops that rename: NAME becomes NAME.age and back, through the batch for
// small files and the job's own path for a large one; each file's new name
// is told once it is in place, and a taken name fails that file alone with
// both names left as they were.
TEST_F(AgeJobTest, RenamingLoopsGiveAndTakeTheSuffixAndSaySo)
{
    const CommandKeys keys({}, ownPassphraseOptions());
    struct Told : Reporter {
        void refused(const fs::path&, const std::string& m) override { messages.push_back(m); }
        void failed(const fs::path&, const std::string& m) override { messages.push_back(m); }
        void renamed(const fs::path& file, const fs::path& now) override
        {
            renames.emplace_back(file.filename().string(), now.filename().string());
        }
        std::vector<std::string> messages;
        std::vector<std::pair<std::string, std::string>> renames;
    };
    const std::vector<std::string> names = {"a.txt", "b", "large.bin"};
    const std::vector<Bytes> plain = {randomBytes(10, 1), randomBytes(kChunk + 1, 2), randomBytes(3u << 20, 3)};
    for (std::size_t i = 0; i < names.size(); ++i)
        writeBytes(scratch / names[i], plain[i]);
    DirectorySyncs syncs;
    LoopContext context{keys, syncs, talvorin::systemEnv(), {}};
    context.renames = true;

    Told enc;
    const LoopOutcome e =
        encryptFiles(Selection::of(scratch.path().string(), names), Mode::Age, BackupChoice{}, enc, context);
    EXPECT_EQ(e.done, 3) << (enc.messages.empty() ? "" : enc.messages.front());
    // Small files are told when their batch commits, after a large one.
    std::sort(enc.renames.begin(), enc.renames.end());
    EXPECT_EQ(enc.renames, (std::vector<std::pair<std::string, std::string>>{
                               {"a.txt", "a.txt.age"}, {"b", "b.age"}, {"large.bin", "large.bin.age"}}));
    for (const std::string& n : names) {
        EXPECT_FALSE(fs::exists(scratch / n)) << n;
        EXPECT_TRUE(fs::exists(scratch / (n + ".age"))) << n;
    }

    // b's plain name is taken again: b.age fails alone, both stay.
    writeBytes(scratch / "b", std::string_view("newer"));
    const Bytes sealedB = readBytes(scratch / "b.age");
    Told dec;
    const LoopOutcome d = decryptFiles(Selection::of(scratch.path().string(), {"a.txt.age", "b.age", "large.bin.age"}),
                                       BackupChoice{}, dec, context);
    EXPECT_EQ(d.done, 2);
    EXPECT_EQ(d.failed, 1);
    ASSERT_EQ(dec.messages.size(), 1u);
    EXPECT_NE(dec.messages.front().find("IS TAKEN"), std::string::npos) << dec.messages.front();
    std::sort(dec.renames.begin(), dec.renames.end());
    EXPECT_EQ(dec.renames, (std::vector<std::pair<std::string, std::string>>{{"a.txt.age", "a.txt"},
                                                                              {"large.bin.age", "large.bin"}}));
    EXPECT_EQ(readBytes(scratch / "a.txt"), plain[0]);
    EXPECT_EQ(readBytes(scratch / "large.bin"), plain[2]);
    EXPECT_EQ(readString(scratch / "b"), "newer");
    EXPECT_EQ(readBytes(scratch / "b.age"), sealedB);
    EXPECT_FALSE(fs::exists(scratch / "a.txt.age"));
    EXPECT_FALSE(fs::exists(scratch / "large.bin.age"));

    // With replaceTaken the taken name gives way.
    context.replaceTaken = true;
    Told forced;
    EXPECT_EQ(decryptFiles(Selection::single(scratch / "b.age"), BackupChoice{}, forced, context).done, 1);
    EXPECT_EQ(readBytes(scratch / "b"), plain[1]);
    EXPECT_FALSE(fs::exists(scratch / "b.age"));
}

// Stands for a kill after every call that changes a name: the calls go one
// at a time, and after each `check` looks at the disk as it is then. And for
// a power cut: an output that takes a name before it is on disk is noted.
class EveryStepEnv : public talvorin::SystemEnv {
public:
    explicit EveryStepEnv(std::function<void()> check) : check_(std::move(check)) {}

    ssize_t write(int fd, const void* buf, size_t n) override
    {
        const ssize_t r = SystemEnv::write(fd, buf, n);
        struct stat st{};
        if (r > 0 && ::fstat(fd, &st) == 0) {
            std::lock_guard lock(mutex_);
            unsynced_.insert({st.st_dev, st.st_ino});
        }
        return r;
    }
    int fsync(int fd) override { return synced(fd, SystemEnv::fsync(fd)); }
    int fdatasync(int fd) override { return synced(fd, SystemEnv::fdatasync(fd)); }
    int syncfs(int fd) override
    {
        const int r = SystemEnv::syncfs(fd);
        if (r == 0) {
            std::lock_guard lock(mutex_);
            unsynced_.clear();
        }
        return r;
    }
    int linkFd(int fd, const char* to) override { return step([&] { return SystemEnv::linkFd(fd, to); }); }
    int rename(const char* from, const char* to) override
    {
        return step([&] {
            noteUnsynced(from, to);
            return SystemEnv::rename(from, to);
        });
    }
    int renameNoReplace(const char* from, const char* to) override
    {
        return step([&] {
            noteUnsynced(from, to);
            return SystemEnv::renameNoReplace(from, to);
        });
    }
    int link(const char* from, const char* to) override { return step([&] { return SystemEnv::link(from, to); }); }
    int unlink(const char* path) override { return step([&] { return SystemEnv::unlink(path); }); }

    int steps = 0;
    std::vector<std::string> namedUnsynced;  // names an output took before it was on disk

private:
    int synced(int fd, int r)
    {
        struct stat st{};
        if (r == 0 && ::fstat(fd, &st) == 0) {
            std::lock_guard lock(mutex_);
            unsynced_.erase({st.st_dev, st.st_ino});
        }
        return r;
    }
    template <class Call>
    int step(Call call)
    {
        std::lock_guard lock(mutex_);
        const int r = call();
        const int err = errno;
        ++steps;
        // One failure says enough; the rest would repeat it at every step.
        if (!failed_) {
            const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
            const int before = result->total_part_count();
            check_();
            failed_ = result->total_part_count() > before;
        }
        errno = err;
        return r;
    }
    void noteUnsynced(const char* from, const char* to)
    {
        struct stat st{};
        if (::lstat(from, &st) == 0 && unsynced_.count({st.st_dev, st.st_ino}))
            namedUnsynced.push_back(to);
    }

    std::function<void()> check_;
    bool failed_ = false;
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> unsynced_;
};

// Every call of a renaming loop that changes a name, in each of the three
// loops, with the new names free and taken (and replaced): stopped after any
// of them, each file is there under its old name, its new one, or both, each
// whole; a taken name holds what it held or the new file; a converted file's
// backup is whole. Small files go through the batch, the large one its own
// way.
TEST_F(AgeJobTest, AStopAfterAnyStepOfARenamingLoopLeavesEachFileOldNewOrBoth)
{
    InPlaceFiles files;
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "large.bin"};
    const std::vector<std::size_t> sizes = {0, 10, kChunk + 1, std::size_t{3} << 19};
    for (std::size_t i = 0; i < names.size(); ++i)
        files.add(fs::path("d") / names[i], randomBytes(sizes[i], static_cast<unsigned>(i)));
    const std::vector<Bytes> sealed = files.sealAll();
    const std::vector<std::size_t> all = {0, 1, 2, 3};
    KeyOptions o;
    o.recipients = {std::make_shared<const age::X25519Recipient>(files.identity->recipient())};
    o.identities = std::make_shared<const age::IdentityList>(age::IdentityList{files.identity});
    const CommandKeys keys(bytesOf(InPlaceFiles::kLegacyPassword), o);
    struct Quiet : Reporter {
        void refused(const fs::path&, const std::string& m) override { messages.push_back(m); }
        void failed(const fs::path&, const std::string& m) override { messages.push_back(m); }
        std::vector<std::string> messages;
    };

    for (const InPlace way : {InPlace::Encrypt, InPlace::Decrypt, InPlace::Convert}) {
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(std::string(inPlaceName(way)) + (taken ? ", new names taken" : ""));
            fs::remove_all(scratch / "d");
            files.layOut(way, taken, scratch.path(), all, sealed);
            EveryStepEnv env([&] { (void)files.check(way, taken, scratch.path(), all, {"d"}); });
            DirectorySyncs syncs;
            LoopContext context{keys, syncs, env, {}};
            context.renames = true;
            context.replaceTaken = taken;
            std::vector<std::string> old;
            for (const std::size_t i : all)
                old.push_back(files.oldName(way, i).filename().string());
            const Selection selection = Selection::of((scratch / "d").string(), old);
            Quiet reporter;
            const LoopOutcome out = way == InPlace::Encrypt ? encryptFiles(selection, Mode::Age, {}, reporter, context)
                                    : way == InPlace::Decrypt ? decryptFiles(selection, {}, reporter, context)
                                                              : convertFiles(selection, {}, reporter, context);
            syncs.syncAll(env);
            EXPECT_EQ(out.done, 4) << (reporter.messages.empty() ? "" : reporter.messages.front());
            EXPECT_EQ(files.check(way, taken, scratch.path(), all, {"d"}), (InPlaceFiles::Counts{0, 4}));
            EXPECT_GE(env.steps, 8);
            EXPECT_TRUE(env.namedUnsynced.empty()) << env.namedUnsynced.front();
        }
    }
}

}  // namespace
