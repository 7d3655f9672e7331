/*
 * Seals and opens a payload as a run of tagged chunks and does the size arithmetic that goes with
 * it. Bytes fed in pieces pass through a ChunkSplitter, whose callback seals or opens each chunk
 * at the end of the output vector. Chunks taken as tasks skip the splitter and can be worked in
 * any order. Both ways number chunks from the same counter, and that number and the last flag form
 * the nonce, so a chunk opens only in the place it was sealed for.
 */
#include "age/stream.h"

#include <algorithm>
#include <cassert>

#include "age/primitives.h"

namespace talvorin::age {

namespace {

// Index 258 as the last chunk gives nonce[9] = 1, nonce[10] = 2 and nonce[11] = 1, with zeros
// elsewhere. The i < 8 test also keeps the shift below the 64 bits of the index.
void chunkNonce(std::uint64_t index, bool last, std::uint8_t nonce[kAeadNonceSize])
{
    // 11 bytes big-endian: the top three are zero for any index a file can have.
    for (int i = 0; i < 11; ++i)
        nonce[10 - i] = i < 8 ? static_cast<std::uint8_t>(index >> (8 * i)) : 0;
    nonce[11] = last ? 1 : 0;
}

}  // namespace

std::uint64_t sealedPayloadSize(std::uint64_t plainSize)
{
    // Rounds up: 65536 bytes make one chunk and 65552 sealed bytes, 65537 make two and 65569.
    const std::uint64_t chunks = plainSize == 0 ? 1 : (plainSize + kChunkSize - 1) / kChunkSize;
    return plainSize + chunks * kTagSize;
}

std::optional<std::uint64_t> openedPayloadSize(std::uint64_t sealedSize)
{
    // Must come before the rounding: a size of 0 would give no chunks, and chunks - 1 would wrap.
    if (sealedSize < kTagSize)
        return std::nullopt;
    // 65569 bytes round up to two chunks, the last of 17 bytes, and open to 65537. With 65568 the
    // last would be a bare tag after another chunk, which is refused.
    const std::uint64_t chunks = (sealedSize + kSealedChunkSize - 1) / kSealedChunkSize;
    if (!finalChunkFits(sealedSize - (chunks - 1) * kSealedChunkSize, chunks - 1))
        return std::nullopt;
    return sealedSize - chunks * kTagSize;
}

bool finalChunkFits(std::size_t sealedSize, std::uint64_t before)
{
    return sealedSize > kTagSize || (sealedSize == kTagSize && before == 0);
}

Secret payloadKey(std::span<const std::uint8_t> fileKey, std::span<const std::uint8_t> payloadNonce)
{
    return hkdf(fileKey, payloadNonce, "payload");
}

namespace {

void sealChunk(const Secret& key, std::uint64_t index, bool last, std::span<const std::uint8_t> plain,
               std::uint8_t* out)
{
    assert(plain.size() <= kChunkSize);
    std::uint8_t nonce[kAeadNonceSize];
    chunkNonce(index, last, nonce);
    aeadSeal(key.data(), nonce, plain, out);
}

bool openChunk(const Secret& key, std::uint64_t index, bool last, std::span<const std::uint8_t> sealed,
               std::uint8_t* out)
{
    if (sealed.size() < kTagSize || sealed.size() > kSealedChunkSize)
        return false;
    std::uint8_t nonce[kAeadNonceSize];
    chunkNonce(index, last, nonce);
    return aeadOpen(key.data(), nonce, sealed, out);
}

}  // namespace

void ChunkSplitter::wipe(std::vector<std::uint8_t>& v)
{
    // Fill before clear: afterwards the range is empty and there would be nothing to overwrite.
    // The capacity stays for the next chunk.
    std::fill(v.begin(), v.end(), 0);
    v.clear();
}

PayloadEncoder::PayloadEncoder(Secret key) : key_(std::move(key)) {}

void PayloadEncoder::update(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out)
{
    assert(!finished_);
    chunks_.feed(plain, false, [&](std::span<const std::uint8_t> chunk, bool) {
        // An offset, not a pointer, because resize may move the storage.
        const std::size_t at = out.size();
        out.resize(at + chunk.size() + kTagSize);
        sealChunk(key_, index_++, false, chunk, out.data() + at);
    });
}

void PayloadEncoder::finish(std::vector<std::uint8_t>& out)
{
    assert(!finished_);
    finished_ = true;
    // An empty last piece makes the splitter call back exactly once, with the held bytes, or with
    // an empty chunk if no plaintext ever came.
    chunks_.feed({}, true, [&](std::span<const std::uint8_t> chunk, bool) {
        const std::size_t at = out.size();
        out.resize(at + chunk.size() + kTagSize);
        sealChunk(key_, index_++, true, chunk, out.data() + at);
    });
}

ChunkTask PayloadEncoder::take(std::span<const std::uint8_t> plain, bool last)
{
    assert(!finished_);
    assert(plain.size() == kChunkSize || (last && plain.size() <= kChunkSize));
    finished_ = last;
    // The task only views plain, so the caller must keep those bytes in place until seal() has
    // run. The counter is not locked, so tasks are taken by one thread at a time.
    return ChunkTask(plain, index_++, last);
}

void PayloadEncoder::seal(ChunkTask& task, std::uint8_t* out) const
{
    // A task sealed twice with changed input would use one nonce for two plaintexts under the same
    // key.
    assert(!task.done_);
    task.done_ = true;
    sealChunk(key_, task.index_, task.last_, task.in_, out);
}

PayloadDecoder::PayloadDecoder(Secret key) : key_(std::move(key)) {}

Status PayloadDecoder::fail()
{
    failed_ = true;
    return failure(Error::Damaged, "chunk " + std::to_string(index_) + " of the payload was changed or damaged");
}

Status PayloadDecoder::open(std::span<const std::uint8_t> sealed, bool last, std::vector<std::uint8_t>& out)
{
    Status result = Status::ok();
    chunks_.feed(sealed, last, [&](std::span<const std::uint8_t> chunk, bool final) {
        // The splitter cannot be stopped midway, so the chunks left after a failure are passed
        // over here.
        if (!result)
            return;
        // Checked before the resize below, where a chunk shorter than its tag would make the
        // subtraction wrap.
        if (final && !finalChunkFits(chunk.size(), index_)) {
            result = failure(Error::Damaged, chunk.size() >= kTagSize ? "an empty final chunk after others"
                                                   : index_ == 0 && chunk.empty()
                                                       ? "the payload is missing"
                                                       : "the file is truncated: the final chunk is missing");
            return;
        }
        const std::size_t at = out.size();
        out.resize(at + chunk.size() - kTagSize);
        if (openChunk(key_, index_, final, chunk, out.data() + at)) {
            // Advances only on success, so an error names the chunk that failed, counted from 0.
            ++index_;
            return;
        }
        // Takes back only the failed chunk's room; plaintext verified earlier in the same call
        // stays in out.
        out.resize(at);
        result = final ? failure(Error::Damaged, "the file was truncated, extended, changed or damaged at chunk " +
                                                           std::to_string(index_))
                       : fail();
    });
    return result;
}

Status PayloadDecoder::update(std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out)
{
    if (failed_)
        return failure(Error::Damaged, "the payload was changed or damaged");
    return open(sealed, false, out);
}

Status PayloadDecoder::finish(std::vector<std::uint8_t>& out)
{
    if (failed_)
        return failure(Error::Damaged, "the payload was changed or damaged");
    failed_ = true;  // nothing may follow, whatever the outcome
    return open({}, true, out);
}

ChunkTask PayloadDecoder::take(std::span<const std::uint8_t> sealed, bool last)
{
    return ChunkTask(sealed, index_++, last);
}

bool PayloadDecoder::open(ChunkTask& task, std::uint8_t* out) const
{
    assert(!task.done_);
    task.done_ = true;
    return openChunk(key_, task.index_, task.last_, task.in_, out);
}

}  // namespace talvorin::age
