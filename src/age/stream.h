#pragma once

// The payload: 64 KiB chunks of ChaCha20-Poly1305 under the payload key, each
// nonce an 11-byte big-endian chunk index and a last-chunk flag. A chunk's
// nonce depends on its index alone, so chunks can be sealed and opened on any
// thread in any order; the encoder and decoder below do it one after another.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "age/secret.h"
#include "age/error.h"

namespace talvorin::age {

constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kSealedChunkSize = kChunkSize + 16;
constexpr std::size_t kPayloadNonceSize = 16;

// Bytes of payload after the payload nonce for plainSize bytes of plaintext:
// every chunk carries a 16-byte tag, and an empty plaintext is one empty chunk.
std::uint64_t sealedPayloadSize(std::uint64_t plainSize);
// The reverse: the plaintext that sealedSize bytes of chunks hold, or nullopt
// when no valid payload has that size (a final chunk under 16 bytes, or an
// empty final chunk after others).
std::optional<std::uint64_t> openedPayloadSize(std::uint64_t sealedSize);

// Whether a final sealed chunk of `sealedSize` bytes after `before` chunks
// can be one: it holds at least its tag, and it is empty only when it is
// the only chunk. Anything else is what a cut stream leaves.
bool finalChunkFits(std::size_t sealedSize, std::uint64_t before);

// The hold-back rule of the payload: a stream that comes in pieces of any
// size is cut into chunks of `size` bytes, the last of them shorter or
// empty. A full chunk is given as not final only once bytes after it are at
// hand, and the final chunk only on the last piece, so it is never mistaken
// for either. A chunk given stays where it is until the next feed: in the
// piece, or (one that spans two pieces) in a buffer of the splitter's own,
// wiped when it is done with.
class ChunkSplitter {
public:
    explicit ChunkSplitter(std::size_t size) : size_(size)
    {
        carry_.reserve(size);
        bridge_.reserve(size);
    }
    ~ChunkSplitter()
    {
        wipe(carry_);
        wipe(bridge_);
    }
    ChunkSplitter(const ChunkSplitter&) = delete;
    ChunkSplitter& operator=(const ChunkSplitter&) = delete;

    // Calls take(chunk, final) for each chunk that `data` completes; with
    // `last`, for the final one too.
    template <class Take>
    void feed(std::span<const std::uint8_t> data, bool last, Take&& take)
    {
        wipe(bridge_);
        if (!carry_.empty()) {
            const std::size_t n = std::min(data.size(), size_ - carry_.size());
            carry_.insert(carry_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            data = data.subspan(n);
            if (data.empty() && !last)
                return;
            bridge_.swap(carry_);
            take(std::span<const std::uint8_t>(bridge_), data.empty());
            if (data.empty())
                return;
        }
        while (data.size() > size_) {
            take(data.first(size_), false);
            data = data.subspan(size_);
        }
        if (last)
            take(data, true);
        else
            carry_.assign(data.begin(), data.end());
    }

private:
    static void wipe(std::vector<std::uint8_t>& v);

    const std::size_t size_;
    std::vector<std::uint8_t> carry_;   // the start of a chunk the next piece ends
    std::vector<std::uint8_t> bridge_;  // a chunk that spanned two pieces
};

// The payload key: HKDF-SHA-256(file key, salt = payload nonce, "payload").
// Only the encryptor and the decryptor make one, and it stays inside the
// encoder or decoder they make from it, with the chunk counter.
Secret payloadKey(std::span<const std::uint8_t> fileKey, std::span<const std::uint8_t> payloadNonce);

// One chunk taken from an encoder or a decoder to be sealed or opened on
// any thread, in any order: it carries the chunk's number, given when it was
// taken, so that no number is given twice. Each task is worked once.
class ChunkTask {
public:
    ChunkTask() = default;
    std::span<const std::uint8_t> input() const { return in_; }
    bool last() const { return last_; }
    // Its index in the payload, for messages.
    std::uint64_t index() const { return index_; }

private:
    friend class PayloadEncoder;
    friend class PayloadDecoder;
    ChunkTask(std::span<const std::uint8_t> in, std::uint64_t index, bool last) : in_(in), index_(index), last_(last) {}
    std::span<const std::uint8_t> in_;
    std::uint64_t index_ = 0;
    bool last_ = false;
    bool done_ = false;
};

// Plaintext of any split in, sealed chunks out. A full chunk is held back
// until more plaintext shows it is not the last; finish() seals the final one.
class PayloadEncoder {
public:

    // Appends to out the chunks that plain completes (never the final one).
    void update(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out);
    // Appends the final chunk. Nothing may be added after.
    void finish(std::vector<std::uint8_t>& out);

    // Side by side, instead of update() and finish(): the next chunk, which
    // is plain (kChunkSize bytes unless last; the whole of a payload that
    // ends in it when last), to be sealed by seal() into plain.size() + 16
    // bytes. After the last one nothing more is taken.
    ChunkTask take(std::span<const std::uint8_t> plain, bool last);
    // Safe on several threads at once, each with tasks of its own.
    void seal(ChunkTask& task, std::uint8_t* out) const;

private:
    // Only an Encryptor makes one, from the payload key of a fresh file key
    // and nonce, so that no two encoders share a key.
    friend class Encryptor;
    explicit PayloadEncoder(Secret payloadKey);

    Secret key_;
    ChunkSplitter chunks_{kChunkSize};
    std::uint64_t index_ = 0;
    bool finished_ = false;
};

// Sealed chunks of any split in, verified plaintext out. One sealed chunk is
// held back until more bytes show whether it is the last, so a non-final
// chunk is only ever opened as non-final and the final one as final.
class PayloadDecoder {
public:
    explicit PayloadDecoder(Secret payloadKey);

    // Appends to out the plaintext of every chunk that is known not to be the
    // last. Error::Damaged when one does not verify (the stream is then dead).
    Status update(std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out);
    // Opens what is held as the final chunk. Error::Damaged for a missing or
    // truncated final chunk, an empty final chunk after others, or data after
    // the final chunk (which makes the held chunk fail as final).
    Status finish(std::vector<std::uint8_t>& out);

    // Side by side, instead of update() and finish(): the next sealed chunk
    // (kSealedChunkSize bytes unless last), to be opened by open() into
    // sealed.size() - 16 bytes. The caller decides which chunk is the last
    // from the payload's length and refuses a final chunk under 16 bytes, or
    // one of 16 after others, before taking it.
    ChunkTask take(std::span<const std::uint8_t> sealed, bool last);
    // False (out wiped) when the chunk does not verify as that chunk with
    // that flag. Safe on several threads at once, each with tasks of its own.
    [[nodiscard]] bool open(ChunkTask& task, std::uint8_t* out) const;

private:
    Status fail();
    // Opens the chunks `sealed` completes, the final one with `last`.
    Status open(std::span<const std::uint8_t> sealed, bool last, std::vector<std::uint8_t>& out);

    Secret key_;
    ChunkSplitter chunks_{kSealedChunkSize};
    std::uint64_t index_ = 0;
    bool failed_ = false;
};

}  // namespace talvorin::age
