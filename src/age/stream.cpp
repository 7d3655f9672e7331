#include "age/stream.h"

#include <algorithm>
#include <cassert>

#include "age/primitives.h"

namespace talvorin::age {

namespace {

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
    const std::uint64_t chunks = plainSize == 0 ? 1 : (plainSize + kChunkSize - 1) / kChunkSize;
    return plainSize + chunks * kTagSize;
}

std::optional<std::uint64_t> openedPayloadSize(std::uint64_t sealedSize)
{
    if (sealedSize < kTagSize)
        return std::nullopt;
    const std::uint64_t chunks = (sealedSize + kSealedChunkSize - 1) / kSealedChunkSize;
    const std::uint64_t last = sealedSize - (chunks - 1) * kSealedChunkSize;
    if (last < kTagSize || (last == kTagSize && chunks > 1))
        return std::nullopt;
    return sealedSize - chunks * kTagSize;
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

PayloadEncoder::PayloadEncoder(Secret key) : key_(std::move(key))
{
    pending_.reserve(kChunkSize);
}

void PayloadEncoder::update(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out)
{
    assert(!finished_);
    while (!plain.empty()) {
        if (pending_.size() == kChunkSize) {
            // More follows, so the held chunk is not the last.
            const std::size_t at = out.size();
            out.resize(at + kSealedChunkSize);
            sealChunk(key_, index_++, false, pending_, out.data() + at);
            pending_.clear();
        }
        const std::size_t take = std::min(plain.size(), kChunkSize - pending_.size());
        if (pending_.empty() && take == kChunkSize && plain.size() > kChunkSize) {
            // A whole chunk with more behind it: straight from the input.
            const std::size_t at = out.size();
            out.resize(at + kSealedChunkSize);
            sealChunk(key_, index_++, false, plain.first(kChunkSize), out.data() + at);
        } else {
            pending_.insert(pending_.end(), plain.begin(), plain.begin() + take);
        }
        plain = plain.subspan(take);
    }
}

void PayloadEncoder::finish(std::vector<std::uint8_t>& out)
{
    assert(!finished_);
    finished_ = true;
    const std::size_t at = out.size();
    out.resize(at + pending_.size() + kTagSize);
    sealChunk(key_, index_++, true, pending_, out.data() + at);
    std::fill(pending_.begin(), pending_.end(), 0);
    pending_.clear();
}

ChunkTask PayloadEncoder::take(std::span<const std::uint8_t> plain, bool last)
{
    assert(!finished_ && pending_.empty());
    assert(plain.size() == kChunkSize || (last && plain.size() <= kChunkSize));
    finished_ = last;
    return ChunkTask(plain, index_++, last);
}

void PayloadEncoder::seal(ChunkTask& task, std::uint8_t* out) const
{
    assert(!task.done_);
    task.done_ = true;
    sealChunk(key_, task.index_, task.last_, task.in_, out);
}

PayloadDecoder::PayloadDecoder(Secret key) : key_(std::move(key))
{
    pending_.reserve(kSealedChunkSize);
}

Status PayloadDecoder::fail()
{
    failed_ = true;
    return failure(Error::Damaged, "chunk " + std::to_string(index_) + " of the payload was changed or damaged");
}

Status PayloadDecoder::update(std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out)
{
    if (failed_)
        return failure(Error::Damaged, "the payload was changed or damaged");
    while (!sealed.empty()) {
        if (pending_.size() == kSealedChunkSize) {
            // More follows, so the held chunk is not the last.
            const std::size_t at = out.size();
            out.resize(at + kChunkSize);
            if (!openChunk(key_, index_, false, pending_, out.data() + at)) {
                out.resize(at);
                return fail();
            }
            ++index_;
            pending_.clear();
        }
        const std::size_t take = std::min(sealed.size(), kSealedChunkSize - pending_.size());
        if (pending_.empty() && take == kSealedChunkSize && sealed.size() > kSealedChunkSize) {
            const std::size_t at = out.size();
            out.resize(at + kChunkSize);
            if (!openChunk(key_, index_, false, sealed.first(kSealedChunkSize), out.data() + at)) {
                out.resize(at);
                return fail();
            }
            ++index_;
        } else {
            pending_.insert(pending_.end(), sealed.begin(), sealed.begin() + take);
        }
        sealed = sealed.subspan(take);
    }
    return Status::ok();
}

Status PayloadDecoder::finish(std::vector<std::uint8_t>& out)
{
    if (failed_)
        return failure(Error::Damaged, "the payload was changed or damaged");
    failed_ = true;  // nothing may follow, whatever the outcome
    if (pending_.size() < kTagSize)
        return failure(Error::Damaged, index_ == 0 && pending_.empty()
                                                 ? "the payload is missing"
                                                 : "the file is truncated: the final chunk is missing");
    if (pending_.size() == kTagSize && index_ > 0)
        return failure(Error::Damaged, "an empty final chunk after others");
    const std::size_t at = out.size();
    out.resize(at + pending_.size() - kTagSize);
    if (!openChunk(key_, index_, true, pending_, out.data() + at)) {
        out.resize(at);
        return failure(Error::Damaged, "the file was truncated, extended, changed or damaged at chunk "
                                                 + std::to_string(index_));
    }
    return Status::ok();
}


ChunkTask PayloadDecoder::take(std::span<const std::uint8_t> sealed, bool last)
{
    assert(pending_.empty());
    return ChunkTask(sealed, index_++, last);
}

bool PayloadDecoder::open(ChunkTask& task, std::uint8_t* out) const
{
    assert(!task.done_);
    task.done_ = true;
    return openChunk(key_, task.index_, task.last_, task.in_, out);
}

}  // namespace talvorin::age
