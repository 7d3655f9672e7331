// A file of more than 1 GiB: more than 32767 full blocks, past 2^30 bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "jobs/filejob.h"

namespace fs = std::filesystem;
using namespace talvorin::cipher;
using namespace talvorin::jobs;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kGiB = 1ull << 30;
// That is 1073754169 bytes: in blocks of 32000, 33554 full ones and 26169 bytes over, so the run
// also ends on a partial block.
constexpr std::uint64_t kSize = kGiB + 12345;
constexpr std::size_t kChunk = 32 * kBlockSize;  // whole blocks, so the expected stream cuts alike

// Bytes planted in an otherwise sparse (zero) file.
const std::map<std::uint64_t, std::uint8_t> kKnown = {
    {0, 0x11},           {31999, 0x22},        {32000, 0x33},        {32001, 0x44},
    {kGiB - 1, 0x55},    {kGiB, 0x66},         {kGiB + 1, 0x77},     {(kGiB / 32000) * 32000, 0x88},
    {kSize - 1, 0x99},   {kSize - 12345, 0xAA}, {500000123, 0xBB},
};

// The plain content of [offset, offset + len).
void plainAt(std::uint64_t offset, Bytes& buf)
{
    std::fill(buf.begin(), buf.end(), 0);
    // The buffer's size sets the range, so the shorter last chunk needs no case of its own. For
    // 1000 bytes from offset 32000, the keys 32000 and 32001 land at index 0 and 1, and 31999 is
    // left out.
    for (auto it = kKnown.lower_bound(offset); it != kKnown.end() && it->first < offset + buf.size(); ++it)
        buf[it->first - offset] = it->second;
}

// Walks the file chunk by chunk against the expected content; with a table
// the expected content is the plain content encrypted as one stream.
::testing::AssertionResult matches(const fs::path& file, const KeyTable* table)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ::testing::AssertionFailure() << "cannot open " << file;
    // One stream serves the whole walk: its state carries over from chunk to chunk, so the chunks
    // must be taken in order and each exactly once.
    std::optional<KeyStream> stream;
    if (table)
        stream.emplace(*table);
    Bytes want(kChunk), got(kChunk);
    for (std::uint64_t off = 0; off < kSize; off += kChunk) {
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kSize - off));
        want.resize(len);
        got.resize(len);
        plainAt(off, want);
        if (stream)
            stream->transformBlocks(want, Direction::Encrypt);
        std::size_t have = 0;
        // pread may return fewer bytes than asked for, so the read goes on from where it stopped.
        // An error or an early end leaves have below len, which is then reported as a difference.
        while (have < len) {
            const ssize_t n = ::pread(fd, got.data() + have, len - have, static_cast<off_t>(off + have));
            if (n <= 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        if (have != len || got != want) {
            ::close(fd);
            return ::testing::AssertionFailure() << "content differs in the chunk at offset " << off;
        }
    }
    ::close(fd);
    return ::testing::AssertionSuccess();
}

TEST(LargeFile, SparseOver1GiBRoundTrip)
{
    const fs::path base = fs::temp_directory_path();
    // When space() fails it reports the largest possible value as available, so the size test
    // alone would pass; ec, looked at after the call, is what makes the test skip.
    std::error_code ec;
    // The sparse input, the full encrypted file and a full temp file at once.
    if (fs::space(base, ec).available < 3 * kGiB || ec)
        GTEST_SKIP() << "less than 3 GiB free in " << base;

    // mkdtemp writes the final name over the X's, hence a writable string that becomes the path
    // only afterwards.
    std::string tmpl = (base / "talvorin-large-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    // Removes the directory on every way out, a failed ASSERT's early return included. The
    // error_code overload keeps the destructor from throwing.
    struct Cleanup {
        fs::path d;
        ~Cleanup()
        {
            std::error_code e;
            fs::remove_all(d, e);
        }
    } cleanup{dir};

    const fs::path file = dir / "large.bin";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Growing the empty file leaves a hole that reads as zeros, so the input takes hardly any
        // disk space until it is encrypted.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
        for (const auto& [off, byte] : kKnown)
            ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(off)), 1);
        ::close(fd);
    }

    const KeyTable table = buildKeyTable(std::vector<std::uint8_t>{'l', 'a', 'r', 'g', 'e'}, Mode::Full);
    std::uint64_t yields = 0;
    FileJob job;
    job.file = file;
    job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(table));
    job.yield = [&] { ++yields; };

    job.direction = Direction::Encrypt;
    const auto encrypted = runFileJob(job);
    ASSERT_TRUE(encrypted) << encrypted.message();
    EXPECT_EQ(fs::file_size(file), kSize + kTrailerSize);
    // Rounded up, since the partial last block yields too. The count is taken here because the
    // decryption below runs the same hook and would add to it.
    EXPECT_EQ(yields, (kSize + kBlockSize - 1) / kBlockSize);
    EXPECT_TRUE(matches(file, &table));
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        char tail[kTrailerSize];
        // The trailer begins right where the content ends, at kSize, which matches() never reads
        // past.
        ASSERT_EQ(::pread(fd, tail, kTrailerSize, static_cast<off_t>(kSize)), static_cast<ssize_t>(kTrailerSize));
        ::close(fd);
        EXPECT_EQ(std::string_view(tail, kTrailerSize), kFullTrailer);
    }

    job.direction = Direction::Decrypt;
    const auto decrypted = runFileJob(job);
    ASSERT_TRUE(decrypted) << decrypted.message();
    EXPECT_EQ(fs::file_size(file), kSize);
    // Without a table the comparison is with the plain content, so this shows that decryption
    // restored the zeros and the planted bytes alike.
    EXPECT_TRUE(matches(file, nullptr));
    EXPECT_FALSE(fs::exists(dir / kTempName));
}

}  // namespace
