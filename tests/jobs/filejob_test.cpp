/*
 * Runs the file job against real files in a scratch directory and checks what is left on disk: the
 * exact bytes, the backup, the ownership and permission bits, and whether a temporary file
 * remains. The FileJobTest fixture owns the directory and turns a path, direction and mode into a
 * job; tests that need progress, deferred syncs, a fault environment or a foreign key fill in a
 * FileJob themselves. FramedFormat plugs a second, chunked format into the same job, to show that
 * it depends on the format interface alone. The mounted tests put a small tmpfs inside the scratch
 * directory, which has to be unmounted before that directory is removed. Failing cases check three
 * things together: the message, the untouched input and the absence of leftovers.
 */
#include "jobs/filejob.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cipher/keytable.h"
#include "common/status.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "support/expected.h"
#include "support/faultenv.h"
#include "support/loopmount.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using talvorin::Status;
using talvorin::systemErrorText;
using namespace talvorin::cipher;
using namespace talvorin::jobs;

namespace {

using namespace talvorin::testing;

// The fixed ciphertexts in KnownAnswers hold for this password only, so changing it means working
// them out again.
const Bytes kPassword = bytesOf("Key");

// Gives the whole file an encryption should leave, trailer included: for an empty plain text the
// result is the trailer and nothing else. The bytes come in by value because they are moved
// onwards, so a caller's own copy stays intact for the later comparison with the decrypted file.
Bytes expectedCiphertext(Bytes plain, const KeyTable& table)
{
    return encryptedForm(std::move(plain), table);
}

// Gives each test its own directory, so the fixed temporary name and the reused file names of one
// test cannot meet those of another.
class FileJobTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to build paths
    // from an empty directory name, which would be relative to the working directory.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    // Builds the key table afresh on every call, so a decryption shares no key object with the
    // encryption before it. The backup has three cases: nullopt gives the job no backup path, an
    // empty path asks for the default name, and any other path is used as given. Progress, syncs
    // and env keep their defaults.
    Status run(const fs::path& file, Direction d, Mode mode, std::optional<fs::path> backup = std::nullopt,
               YieldHook yield = {})
    {
        FileJob job;
        job.file = file;
        job.direction = d;
        job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(buildKeyTable(kPassword, mode)));
        job.backup = std::move(backup);
        job.yield = std::move(yield);
        return runFileJob(job);
    }

    // Where the job's temporary file lies for an input directly in dir_. For an input on the
    // mounted file system, the tests look in that directory instead.
    fs::path temp() const { return dir_ / kTempName; }

    // Must stay declared before dir_, which refers to the path inside it: members are initialised
    // in the order of their declaration.
    ScratchDir scratch_{"talvorin-job"};
    const fs::path& dir_ = scratch_.path();
};

// Sizes around the block boundaries of the cipher.
class RoundTrip : public FileJobTest,
                  public ::testing::WithParamInterface<std::tuple<Mode, std::size_t>> {};

TEST_P(RoundTrip, EncryptsToTheExactLayoutAndDecryptsBack)
{
    const auto [mode, size] = GetParam();
    const fs::path file = dir_ / "data.bin";
    // The seed depends on both parameters, so a failing case gets the same bytes again when it is
    // rerun alone.
    const Bytes plain = randomBytes(size, static_cast<unsigned>(size) * 7 + static_cast<unsigned>(mode));
    writeBytes(file, plain);

    int yields = 0;
    ASSERT_TRUE(run(file, Direction::Encrypt, mode, std::nullopt, [&] { ++yields; }));
    const Bytes encrypted = readBytes(file);
    // Compared before decrypting, because a round trip by itself would also pass with a wrong but
    // reversible transform.
    EXPECT_EQ(encrypted, expectedCiphertext(plain, buildKeyTable(kPassword, mode)));
    // Once per block: 32000 is one block, 64000 two, with no empty third one.
    EXPECT_EQ(yields, static_cast<int>((size + kBlockSize - 1) / kBlockSize));
    EXPECT_FALSE(fs::exists(temp()));

    ASSERT_TRUE(run(file, Direction::Decrypt, mode));
    EXPECT_EQ(readBytes(file), plain);
    EXPECT_FALSE(fs::exists(temp()));
}

// Two modes by nine sizes make 18 cases. The sizes sit on and to either side of one block and on
// and just past two, with 0 and 1 for the smallest inputs. The last argument names the cases, such
// as Text_32000; googletest accepts only letters, digits and underscores there, and the names must
// differ.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Combine(::testing::Values(Mode::Text, Mode::Full),
                                            ::testing::Values(0, 1, 25, 501, 31999, 32000, 32001, 64000,
                                                              64001)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Mode::Text ? "Text" : "Full") + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Progress counts rise from 0 to the file's size, in both directions (a
// decryption's count takes in the trailer), and a table prepared once for
// several files gives the same bytes as the file's own.
TEST_F(FileJobTest, ProgressRisesToTheFileSize)
{
    // One prepared table serves all ten jobs below, five sizes in two directions, so a job that
    // altered it would spoil the results of the next.
    const auto prepared = prepareTable(buildKeyTable(kPassword, Mode::Full));
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlockSize, std::size_t{256'001}, std::size_t{800'005}}) {
        SCOPED_TRACE(size);
        const fs::path file = dir_ / "data.bin";
        const Bytes plain = randomBytes(size, static_cast<unsigned>(size));
        writeBytes(file, plain);
        for (const Direction d : {Direction::Encrypt, Direction::Decrypt}) {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
            FileJob job;
            job.file = file;
            job.direction = d;
            job.key = keyFromTable(prepared);
            job.progress = [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
            // Has to be read before the job runs, since the job replaces the file with one of
            // another size: an encryption adds the trailer and a decryption takes it off.
            const auto expectedTotal = static_cast<std::uint64_t>(fs::file_size(file));
            ASSERT_TRUE(runFileJob(job));
            // Even an empty input reports at least twice, a start and an end, both of them 0 of 0.
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls.front().first, 0u);
            EXPECT_EQ(calls.back().first, expectedTotal);
            for (std::size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].second, expectedTotal);
                // The counts must rise strictly, so a repeated value fails as well. Encrypting an
                // empty file is the exception, as its total is 0 and no count can rise; decrypting
                // it again has the trailer to count.
                if (i > 0 && expectedTotal > 0) {
                    EXPECT_GT(calls[i].first, calls[i - 1].first);
                }
            }
            if (d == Direction::Encrypt) {
                EXPECT_EQ(readBytes(file), expectedCiphertext(plain, prepared->table()));
            }
        }
        EXPECT_EQ(readBytes(file), plain);
    }
}

// A format of the test's own, shaped as a streaming authenticated one: a
// header first, then chunks of 64 KiB that cut across the job's pieces,
// each followed by a tag that also marks the last chunk. Its output is
// longer than its input, and decryption checks every tag.
class FramedFormat final : public FileFormat {
public:
    static constexpr std::string_view kHeader = "FRAMED/1\n";
    static constexpr std::size_t kChunk = 65536;
    static constexpr std::size_t kTag = 16;
    static constexpr const char* kDamaged = "THE FILE IS DAMAGED.";

    // A mode number that is none of the named modes used in these tests, so the job cannot be
    // choosing its codec by a mode it knows.
    Mode mode() const override { return static_cast<Mode>(99); }
    std::string_view name() const override { return "framed test format"; }
    // Ignores the secret and the options; the key only leads back to its format. It holds a
    // reference, so the format object must outlive every key made from it.
    std::shared_ptr<const FormatKey> prepareKey(std::span<const std::uint8_t>, const KeyOptions&) const override
    {
        struct Key final : FormatKey {
            explicit Key(const FileFormat& f) : f_(f) {}
            const FileFormat& format() const override { return f_; }
            const FileFormat& f_;
        };
        return std::make_shared<Key>(*this);
    }
    Status keyRefusal(const FormatKey&, Direction) const override { return Status::ok(); }
    Recognition recognise(const talvorin::posix::FileProbe&) const override { return {}; }
    SecretNeeds decryptionNeeds(const talvorin::posix::FileProbe&, int, off_t) const override { return {}; }
    SecretNeeds encryptionNeeds() const override { return {}; }
    talvorin::Result<std::unique_ptr<FileCodec>> start(const FormatKey&, Direction d, std::uint64_t length,
                                                       CodecYield) const override
    {
        return std::unique_ptr<FileCodec>(std::make_unique<Codec>(d, length));
    }

private:
    // Mixes the chunk's index and the last-chunk mark into the start value, then takes in each
    // plain byte by an xor and a multiplication. A chunk moved to another place, or one that
    // became the last through a cut, therefore gets a different tag. This is a checksum for the
    // test and takes no key.
    static std::array<std::uint8_t, kTag> tagOf(std::span<const std::uint8_t> plain, std::uint64_t index, bool last)
    {
        std::array<std::uint8_t, kTag> t{};
        std::uint64_t h = 1469598103934665603ull ^ index ^ (last ? 0xff00ull : 0);
        for (std::uint8_t b : plain)
            h = (h ^ b) * 1099511628211ull;
        // The hash has 8 bytes and the tag 16, so the hash is written twice: t[8] equals t[0].
        for (std::size_t i = 0; i < kTag; ++i)
            t[i] = static_cast<std::uint8_t>(h >> (8 * (i % 8)));
        return t;
    }

    // Keeps the input it cannot finish yet in held_, so the pieces handed to transform may end
    // anywhere, even inside the header or a tag. One codec serves one pass over one file, since
    // the index and the two flags are never reset.
    class Codec final : public FileCodec {
    public:
        Codec(Direction d, std::uint64_t length) : d_(d), length_(length) {}
        std::uint64_t inputLength() const override { return length_; }
        std::uint64_t progressTotal() const override { return length_; }

        // Takes in the first len bytes of the buffer and overwrites the buffer with whatever
        // output is ready, which may be nothing or more than came in. The return value is the
        // number of valid bytes; the buffer grows when needed but is never shrunk, so its size
        // says nothing about the output. On an error it is left as it came.
        talvorin::Result<std::size_t> transform(std::vector<std::uint8_t>& buffer, std::size_t len, bool last) override
        {
            held_.insert(held_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(len));
            std::vector<std::uint8_t> out;
            if (Status s = d_ == Direction::Encrypt ? seal(out, last) : open(out, last); !s)
                return s;
            if (buffer.size() < out.size())
                buffer.resize(out.size());
            std::copy(out.begin(), out.end(), buffer.begin());
            return out.size();
        }

    private:
        Status seal(std::vector<std::uint8_t>& out, bool last)
        {
            // Written on the first call even when that call brings no data, so an empty input
            // still gets its header.
            if (index_ == 0 && !headerDone_) {
                out.insert(out.end(), kHeader.begin(), kHeader.end());
                headerDone_ = true;
            }
            // The comparison is strict because a full chunk can only be tagged once it is known
            // whether more follows. With 65536 bytes held and last false, nothing goes out; if
            // last is true they become one final chunk. The second condition also runs the loop
            // once for an empty input, giving an empty final chunk: 9 header bytes and a 16-byte
            // tag, 25 in all.
            while (held_.size() > kChunk || (last && !ended_)) {
                const std::size_t n = std::min(held_.size(), kChunk);
                // Must be worked out before the erase below, while held_ still shows whether this
                // chunk takes everything. For 65537 bytes with last set, the first pass takes
                // 65536 and is not final, and the second takes the 1 byte left and is.
                const bool final = last && n == held_.size();
                const auto tag = tagOf(std::span(held_.data(), n), index_++, final);
                for (std::size_t i = 0; i < n; ++i)
                    out.push_back(held_[i] ^ 0x5a);
                out.insert(out.end(), tag.begin(), tag.end());
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
                ended_ = final;
            }
            return Status::ok();
        }

        Status open(std::vector<std::uint8_t>& out, bool last)
        {
            if (!headerDone_) {
                // A header still incomplete is no error while more input may come, so the call
                // succeeds with no output. At the end of the input it is one.
                if (held_.size() < kHeader.size())
                    return last ? Status::error(kDamaged) : Status::ok();
                if (!std::equal(kHeader.begin(), kHeader.end(), held_.begin()))
                    return Status::error(kDamaged);
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(kHeader.size()));
                headerDone_ = true;
            }
            // Mirrors the loop in seal: a chunk of exactly 65552 bytes, tag included, waits until
            // it is known whether it is the last, because its tag depends on that.
            while (held_.size() > kChunk + kTag || (last && !held_.empty())) {
                const std::size_t n = std::min(held_.size(), kChunk + kTag);
                // Guards the subtraction n - kTag below, which is unsigned and would wrap round to
                // a huge length. Only the end of the input can leave so short a rest.
                if (n < kTag)
                    return Status::error(kDamaged);
                const bool final = last && n == held_.size();
                std::vector<std::uint8_t> plain(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n - kTag));
                for (auto& b : plain)
                    b ^= 0x5a;
                // The tag covers the plain bytes, so they are recovered first, but they join the
                // output only after the tag matches. Chunks accepted by earlier calls have already
                // been handed to the job by then, which is why the job must not replace the file
                // before the last call succeeds.
                const auto tag = tagOf(plain, index_++, final);
                if (!std::equal(tag.begin(), tag.end(), held_.begin() + static_cast<std::ptrdiff_t>(n - kTag)))
                    return Status::error(kDamaged);
                out.insert(out.end(), plain.begin(), plain.end());
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
                ended_ = final;
            }
            // Reached with nothing held when the input ends straight after the header, so that the
            // loop above met no final chunk.
            if (last && !ended_)
                return Status::error(kDamaged);  // cut off before its last chunk
            return Status::ok();
        }

        const Direction d_;
        const std::uint64_t length_;
        std::vector<std::uint8_t> held_;  // input not given out yet
        std::uint64_t index_ = 0;
        bool headerDone_ = false;
        // Set by the chunk that was tagged as last. It stops seal from adding a second empty chunk
        // and lets open tell a complete input from one that merely ran out.
        bool ended_ = false;
    };
};

// The job makes no assumption about a format beyond its interface: output
// longer than the input, chunks across its pieces, a header held back until
// whole; and a decryption whose check fails leaves the file as it was.
TEST_F(FileJobTest, AStreamingFormatPlugsIn)
{
    // Static, so that it outlives the keys made from it, which hold only a reference.
    static const FramedFormat format;
    const fs::path file = dir_ / "data.bin";
    auto run = [&](Direction d) {
        FileJob job;
        job.file = file;
        job.direction = d;
        job.key = format.prepareKey({}, {});
        return runFileJob(job);
    };
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, FramedFormat::kChunk, kPieceSize + 1,
                                   4 * kPieceSize + 70'000}) {
        SCOPED_TRACE(size);
        const Bytes plain = randomBytes(size, static_cast<unsigned>(size) + 1);
        writeBytes(file, plain);
        ASSERT_TRUE(run(Direction::Encrypt));
        // Rounds up, with at least one chunk for an empty file. For 65536 bytes, (65536 + 65535) /
        // 65536 = 1, so the sealed file has 9 + 65536 + 16 = 65561 bytes.
        const std::size_t chunks = std::max<std::size_t>(1, (size + FramedFormat::kChunk - 1) / FramedFormat::kChunk);
        const Bytes sealed = readBytes(file);
        EXPECT_EQ(sealed.size(), FramedFormat::kHeader.size() + size + chunks * FramedFormat::kTag);
        ASSERT_TRUE(run(Direction::Decrypt));
        EXPECT_EQ(readBytes(file), plain);

        // Flips one bit in the middle. For the empty file that is byte 12 of 25, within the tag
        // that follows the 9-byte header; for 65536 bytes it falls in the chunk's data.
        Bytes damaged = sealed;
        damaged[damaged.size() / 2] ^= 1;
        // Cuts off one byte more than a tag, which ends differently by size: an empty file keeps 8
        // of its 9 header bytes, 5 bytes of plain text leave 4 bytes where a tag needs 16, and a
        // full chunk leaves a shorter one whose tag does not match.
        Bytes cut(sealed.begin(), sealed.end() - static_cast<std::ptrdiff_t>(FramedFormat::kTag + 1));
        for (const Bytes& bad : {damaged, cut}) {
            writeBytes(file, bad);
            const Status s = run(Direction::Decrypt);
            ASSERT_FALSE(s);
            EXPECT_EQ(s.message(), file.string() + ": " + FramedFormat::kDamaged);
            EXPECT_EQ(readBytes(file), bad);
            EXPECT_FALSE(fs::exists(temp()));
        }
    }
}

// A job given a DirectorySyncs leaves the directory sync to its caller,
// which syncs each directory once however many files it holds.
TEST_F(FileJobTest, DeferredDirectorySyncsRunOncePerDirectory)
{
    talvorin::testing::FaultEnv env;
    // Outlives the three jobs, which hold only its address and note their directory in it.
    DirectorySyncs syncs;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        writeBytes(dir_ / name, bytesOf("some text"));
        FileJob job;
        job.file = dir_ / name;
        job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(buildKeyTable(kPassword, Mode::Text)));
        job.syncs = &syncs;
        job.env = env;
        ASSERT_TRUE(runFileJob(job));
    }
    EXPECT_EQ(env.calls(talvorin::testing::FaultEnv::Call::Fsync), 3);  // the three outputs
    syncs.syncAll(env);
    EXPECT_EQ(env.calls(talvorin::testing::FaultEnv::Call::Fsync), 4);
    // A second call finds nothing left to sync, so the count stays at 4.
    syncs.syncAll(env);
    EXPECT_EQ(env.calls(talvorin::testing::FaultEnv::Call::Fsync), 4);
}

// A key table of a mode no key-table format has is refused before anything
// is written: one of no mode at all, and one of the age mode, whose format
// takes no table. It is never taken for full mode.
TEST_F(FileJobTest, AKeyTableOfAnUnknownModeIsRefused)
{
    const fs::path file = dir_ / "doc.txt";
    writeBytes(file, bytesOf("plain"));
    for (Mode mode : {static_cast<Mode>(9), Mode::Age}) {
        for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
            SCOPED_TRACE(static_cast<int>(mode));
            // A valid full-mode table with only its mode changed, so the mode is the one thing the
            // job can refuse.
            KeyTable table = buildKeyTable(kPassword, Mode::Full);
            table.mode = mode;
            FileJob job;
            job.file = file;
            job.direction = d;
            job.key = keyFromTable(prepareTable(table));
            const Status s = runFileJob(job);
            ASSERT_FALSE(s);
            // When decrypting, the 5 bytes are also too few to hold a trailer, yet the message is
            // still the one about the mode: that check comes first.
            EXPECT_EQ(s.message(), file.string() + ": " + kUnknownModeRefusal);
            EXPECT_EQ(readBytes(file), bytesOf("plain"));
            EXPECT_FALSE(fs::exists(temp()));
        }
    }
}

TEST_F(FileJobTest, EmptyFileEncryptsToTheTrailerAlone)
{
    for (Mode mode : {Mode::Text, Mode::Full}) {
        const fs::path file = dir_ / "empty.txt";
        writeBytes(file, Bytes{});
        ASSERT_TRUE(run(file, Direction::Encrypt, mode));
        const auto t = trailerFor(mode);
        EXPECT_EQ(readBytes(file), Bytes(t.begin(), t.end()));
    }
}

// Fixed ciphertexts for the password "Key", worked out from the key-table and
// transform rules with a separate transcription of them (a short Python
// script), and the first two bytes of each by hand: the table's entry 501 is
// 167 passes of 75 + 101 + 121 = 297, so 49599 mod 94 = 61 (text) and
// mod 255 = 129 (full). Text: 'H' 72 + 61 = 133 - 95 = 0x26, then k = 61 + 75
// - 94 = 42 and 'e' 101 + 42 - 95 = 0x30. Full: 0x00 + 129 = 0x81, then
// k = 204 and 0x01 + 204 = 0xCD.
TEST_F(FileJobTest, KnownAnswers)
{
    // The text case includes a newline, a tab and 0xE9, which come through unchanged. The full
    // case has 0xFE and 0xFF so that the sum runs past a byte and wraps, giving 0x7B and 0xA6.
    struct Case {
        Mode mode;
        Bytes plain;
        Bytes cipher;
    } cases[] = {
        {Mode::Text, bytesOf("Hello, World!\n\tTab\xE9"),
         {0x26, 0x30, 0x2B, 0x3A, 0x53, 0x42, 0x54, 0x66, 0x45, 0x76, 0x2B, 0x44, 0x3E, 0x0A, 0x09, 0x56,
          0x6B, 0x60, 0xE9}},
        {Mode::Full, {0x00, 0x01, 0xFE, 0xFF, 'A', 'B', 'C'}, {0x81, 0xCD, 0x7B, 0xA6, 0x78, 0x82, 0xD7}},
    };
    for (const auto& c : cases) {
        const fs::path file = dir_ / "fixture";
        writeBytes(file, c.plain);
        ASSERT_TRUE(run(file, Direction::Encrypt, c.mode));
        Bytes expected = c.cipher;
        const auto t = trailerFor(c.mode);
        expected.insert(expected.end(), t.begin(), t.end());
        EXPECT_EQ(readBytes(file), expected);
        ASSERT_TRUE(run(file, Direction::Decrypt, c.mode));
        EXPECT_EQ(readBytes(file), c.plain);
    }
}

TEST_F(FileJobTest, BackupHoldsTheInputAndReplacesAnOldOne)
{
    const fs::path file = dir_ / "letter.txt";
    const fs::path backup = dir_ / "kept.bak";
    const Bytes plain = bytesOf("Dear reader,\nthis is plain.\n");
    writeBytes(file, plain);
    // Longer than the input, so a backup written over the old one without cutting it to length
    // would show a leftover tail.
    writeBytes(backup, bytesOf("an older backup that is much longer than the input file is"));

    ASSERT_TRUE(run(file, Direction::Encrypt, Mode::Text, backup));
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(readBytes(file), expectedCiphertext(plain, buildKeyTable(kPassword, Mode::Text)));
    EXPECT_FALSE(fs::exists(temp()));

    // Decrypting keeps the encrypted file the same way.
    const Bytes encrypted = readBytes(file);
    ASSERT_TRUE(run(file, Direction::Decrypt, Mode::Text, backup));
    EXPECT_EQ(readBytes(backup), encrypted);
    EXPECT_EQ(readBytes(file), plain);
}

TEST_F(FileJobTest, EmptyBackupNameUsesTheDefaultName)
{
    const fs::path file = dir_ / "LETTER.TXT";
    const Bytes plain = bytesOf("plain");
    writeBytes(file, plain);
    ASSERT_TRUE(run(file, Direction::Encrypt, Mode::Full, fs::path()));
    // The default name replaces the extension, rather than adding to it, and keeps the case of the
    // rest.
    EXPECT_EQ(readBytes(dir_ / "LETTER.tlv"), plain);
    EXPECT_EQ(readBytes(file).size(), plain.size() + kTrailerSize);
}

// Refusals come before anything on disk changes.
TEST_F(FileJobTest, RefusesNamesThatWouldDestroyTheFile)
{
    const Bytes plain = bytesOf("must survive");
    // The extension is already the one default backups get, so for this file the default backup
    // name is the file itself.
    const fs::path file = dir_ / "NOTES.tlv";
    writeBytes(file, plain);
    // A second name for the same inode. Comparing path strings cannot find this case; only the
    // identity of the file can.
    ASSERT_EQ(::link(file.c_str(), (dir_ / "alias").c_str()), 0);
    writeBytes(temp(), bytesOf("stale"));

    struct Case {
        const char* what;
        fs::path file;
        std::optional<fs::path> backup;
        const char* says;
    } cases[] = {
        {"backup is the same path", file, file, "NAMES THE FILE ITSELF"},
        {"backup spelled another way", file, dir_ / "." / "NOTES.tlv", "NAMES THE FILE ITSELF"},
        {"backup is a hard link of the file", file, dir_ / "alias", "NAMES THE FILE ITSELF"},
        {"default backup name is the file", file, fs::path(), "NAMES THE FILE ITSELF"},
        {"backup is the temp file", file, dir_ / kTempName, "TEMPORARY FILE"},
        {"the temp file selected", temp(), std::nullopt, "TEMPORARY FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Status s = run(c.file, Direction::Encrypt, Mode::Full, c.backup);
        ASSERT_FALSE(s);
        // rfind from position 0 matches only at the start, so the message must begin with the path
        // as the caller gave it.
        EXPECT_EQ(s.message().rfind(c.file.string() + ": ", 0), 0u) << s.message();
        EXPECT_NE(s.message().find(c.says), std::string::npos) << s.message();
        EXPECT_EQ(readBytes(file), plain);
        // A refused job must not clear away an existing temporary file either.
        EXPECT_EQ(readBytes(temp()), bytesOf("stale"));
    }
}

TEST_F(FileJobTest, StaleTempFileLeavesNoBytesBehind)
{
    const fs::path file = dir_ / "short.txt";
    const Bytes plain = bytesOf("tiny");
    writeBytes(file, plain);
    // Far longer than the output for 4 bytes of input, so reusing the old file without emptying it
    // would leave X bytes at the end.
    writeBytes(temp(), Bytes(100000, 'X'));
    ASSERT_TRUE(run(file, Direction::Encrypt, Mode::Full));
    EXPECT_EQ(readBytes(file), expectedCiphertext(plain, buildKeyTable(kPassword, Mode::Full)));
    EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(FileJobTest, PlantedTempSymlinkDoesNotRedirectTheWrite)
{
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path victim = elsewhere / "victim";
    const Bytes victimBytes = bytesOf("do not touch");
    writeBytes(victim, victimBytes);
    // Opening the temporary name in the ordinary way would follow this link and overwrite the
    // victim.
    fs::create_symlink(victim, temp());

    const fs::path file = dir_ / "data.txt";
    const Bytes plain = bytesOf("plain text");
    writeBytes(file, plain);
    ASSERT_TRUE(run(file, Direction::Encrypt, Mode::Text));
    EXPECT_EQ(readBytes(victim), victimBytes);
    EXPECT_EQ(readBytes(file), expectedCiphertext(plain, buildKeyTable(kPassword, Mode::Text)));
    EXPECT_FALSE(fs::is_symlink(temp()));
}

TEST_F(FileJobTest, OwnerAndPermissionBitsAreKept)
{
    // Only a privileged job can keep another user's ownership.
    const bool otherOwner = ::geteuid() == 0;
    // An unprivileged user may chown a file to their own ids, so the same calls below work in both
    // cases.
    const uid_t uid = otherOwner ? 4321 : ::geteuid();
    const gid_t gid = otherOwner ? 4321 : ::getegid();
    for (mode_t bits : {0600, 0640}) {
        const fs::path file = dir_ / "private.txt";
        writeBytes(file, bytesOf("secret"));
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), bits), 0);
        for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
            ASSERT_TRUE(run(file, d, Mode::Full));
            struct stat st{};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            // The mask drops the file type and keeps the permission, set-id and sticky bits.
            EXPECT_EQ(st.st_mode & 07777, bits);
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(st.st_gid, gid);
        }
    }
}

TEST_F(FileJobTest, SymlinkedFileIsRewrittenWhereItPoints)
{
    const fs::path target = dir_ / "real.txt";
    const fs::path link = dir_ / "link.txt";
    const Bytes plain = bytesOf("behind a link");
    writeBytes(target, plain);
    fs::create_symlink(target, link);
    ASSERT_TRUE(run(link, Direction::Encrypt, Mode::Full));
    // Renaming the output over the link's own name would have put a regular file in its place and
    // left the target in plain text.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(target), expectedCiphertext(plain, buildKeyTable(kPassword, Mode::Full)));
}

TEST_F(FileJobTest, ErrorsNameTheFileAndCreateNothing)
{
    fs::create_directory(dir_ / "folder");
    writeBytes(dir_ / "short.bin", Bytes(23, 'a'));
    struct Case {
        fs::path file;
        Direction direction;
        std::string description;
    } cases[] = {
        {dir_ / "missing.txt", Direction::Encrypt, systemErrorText(ENOENT)},
        {dir_ / "folder", Direction::Encrypt, systemErrorText(EISDIR)},
        {dir_ / "short.bin", Direction::Decrypt, std::string(kTooShortRefusal)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The empty path asks for a default backup, so one made before the error was noticed would
        // show up in the directory count below.
        const Status s = run(c.file, c.direction, Mode::Full, fs::path());
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), c.file.string() + ": " + c.description);
    }
    EXPECT_EQ(readBytes(dir_ / "short.bin"), Bytes(23, 'a'));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir_))
        left.push_back(e.path().filename());
    EXPECT_EQ(left.size(), 2u) << "only the folder and the short file";
}

// Faults that bind root too: a read-only or a full file system, mounted for
// the test. Skipped where mounting is not allowed.
class MountedFaultTest : public FileJobTest {
protected:
    // GTEST_SKIP returns from this function only, not from the test that called it. Each caller
    // must therefore test mounted_ and return, or it would carry on in a plain directory without
    // the fault it needs.
    void mountTmpfs(const char* options)
    {
        tmpfs_.emplace(mnt_, options);
        mounted_ = tmpfs_->mounted();
        if (!mounted_)
            GTEST_SKIP() << tmpfs_->why;
    }
    void TearDown() override
    {
        tmpfs_.reset();  // before the scratch directory goes
        FileJobTest::TearDown();
    }
    fs::path mnt_ = dir_ / "mnt";
    bool mounted_ = false;
    std::optional<TmpfsMount> tmpfs_;
};

TEST_F(MountedFaultTest, ReadOnlyFileSystem)
{
    mountTmpfs("size=1m");
    if (!mounted_)
        return;
    const fs::path file = mnt_ / "doc.txt";
    const Bytes plain = bytesOf("stays as it is");
    // Written before the remount, as nothing can be created afterwards.
    writeBytes(file, plain);
    if (::mount(nullptr, mnt_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot remount read-only: " << systemErrorText(errno);

    for (auto backup : {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
        const Status s = run(file, Direction::Encrypt, Mode::Full, backup);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EROFS));
        EXPECT_EQ(readBytes(file), plain);
    }
}

TEST_F(MountedFaultTest, FullFileSystem)
{
    mountTmpfs("size=256k");
    if (!mounted_)
        return;
    const fs::path file = mnt_ / "big.bin";
    // 200 KiB fit into the 256 KiB, but the output, which is as long plus a trailer, finds at most
    // 56 KiB free. The write therefore fails part way, with a temporary file already begun that
    // has to be removed.
    const Bytes plain = randomBytes(200 * 1024, 5);
    writeBytes(file, plain);
    ASSERT_EQ(readBytes(file), plain);

    const Status s = run(file, Direction::Encrypt, Mode::Full);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(ENOSPC));
    EXPECT_EQ(readBytes(file), plain);
    EXPECT_FALSE(fs::exists(mnt_ / kTempName));
}

TEST_F(MountedFaultTest, BackupOnAnotherFileSystemIsACopy)
{
    mountTmpfs("size=1m");
    if (!mounted_)
        return;
    const fs::path file = dir_ / "doc.txt";
    // Neither a hard link nor a rename can cross file systems, so this backup has to be copied
    // byte by byte, and its permissions set to match.
    const fs::path backup = mnt_ / "doc.keep";
    const Bytes plain = randomBytes(70000, 9);
    writeBytes(file, plain);
    ::chmod(file.c_str(), 0640);

    ASSERT_TRUE(run(file, Direction::Encrypt, Mode::Full, backup));
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(fs::status(backup).permissions(), fs::perms(0640));
    EXPECT_EQ(readBytes(file), expectedCiphertext(plain, buildKeyTable(kPassword, Mode::Full)));

    // No room for the copy: the input stays, and neither copy nor temp is left.
    const fs::path big = dir_ / "big.bin";
    // 2 MiB cannot fit on the 1 MiB mount, so the copy fails before the input may be replaced.
    const Bytes bigPlain = randomBytes(2 * 1024 * 1024, 10);
    writeBytes(big, bigPlain);
    const Status s = run(big, Direction::Encrypt, Mode::Full, mnt_ / "big.keep");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), big.string() + ": " + systemErrorText(ENOSPC));
    EXPECT_EQ(readBytes(big), bigPlain);
    EXPECT_FALSE(fs::exists(mnt_ / "big.keep"));
    EXPECT_FALSE(fs::exists(temp()));
}

// An immutable file cannot be replaced, linked or renamed, even by root: it
// is refused before any output is written, plain text included.
TEST_F(FileJobTest, ImmutableFileIsRefusedBeforeAnyOutput)
{
    const fs::path file = dir_ / "locked.txt";
    const Bytes plain = bytesOf("immutable");
    writeBytes(file, plain);
    int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // Reads the flags first and adds one bit, so the file keeps the others. Setting the flag needs
    // privilege and support from the file system; failing either, the test is skipped.
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    if (!set)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    // Clears the flag on every way out of the test, a failed ASSERT included, since an immutable
    // file cannot be deleted. It is destroyed when the test body ends, before the fixture removes
    // the scratch directory.
    struct Unlock {
        fs::path f;
        ~Unlock()
        {
            int fd = ::open(f.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
    } unlock{file};

    // Once without a backup and once with the default one, as the refusal must also come before a
    // backup is made.
    for (auto backup : {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
        const Status s = run(file, Direction::Encrypt, Mode::Full, backup);
        ASSERT_FALSE(s);
        // Named so, with what lifts it: a bare EPERM says neither.
        EXPECT_EQ(s.message(), file.string() + ": THIS FILE IS IMMUTABLE (chattr +i), SO IT CANNOT BE REPLACED; "
                                               "chattr -i, AS ROOT, LIFTS IT.");
        EXPECT_EQ(readBytes(file), plain);
        EXPECT_FALSE(fs::exists(temp()));
        EXPECT_FALSE(fs::exists(dir_ / "locked.tlv"));
    }
}

}  // namespace
