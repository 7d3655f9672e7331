// age v1 files as a format of the file job: the codec seals or opens the
// payload's chunks as the job streams the file through it. Nothing it gives
// out reaches the user's file before the last chunk has verified, since the
// job only renames its output into place after the codec's last call.

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstring>
#include <optional>

#include "age/age.h"
#include "age/primitives.h"
#include "age/usertext.h"
#include "common/aside.h"
#include "common/posixfile.h"
#include "common/workers.h"
#include "jobs/fileformat.h"

namespace talvorin::jobs {

namespace {

using cipher::Direction;

class AgeFormat final : public FileFormat {
public:
    cipher::Mode mode() const override { return cipher::Mode::Age; }
    std::string_view name() const override { return "age"; }
    std::string_view suffix() const override { return ".age"; }
    std::shared_ptr<const FormatKey> prepareKey(std::span<const std::uint8_t> password,
                                                const KeyOptions& options) const override;
    Status keyRefusal(const FormatKey& key, Direction direction) const override;
    Recognition recognise(const posix::FileProbe& probe) const override;
    SecretNeeds decryptionNeeds(const posix::FileProbe& probe, int fd, off_t base) const override;
    SecretNeeds encryptionNeeds() const override { return SecretKind::Passphrase; }
    Result<std::unique_ptr<FileCodec>> start(const FormatKey& key, Direction direction, std::uint64_t fileLength,
                                             CodecYield yield) const override;
};

const AgeFormat kAgeFormat;

class AgeKey final : public FormatKey {
public:
    const FileFormat& format() const override { return kAgeFormat; }

    age::Secret passphrase;  // empty: none given
    age::RecipientList recipients;
    std::shared_ptr<const age::IdentityList> identities;
    bool armor = false;
    int workFactor = age::kDefaultWorkFactor;
    std::string identityHint;
    MemoryBudget* scryptBudget = nullptr;

    // Held while one scrypt of 2^workFactor runs: with r = 8 it holds
    // 128 * r * N bytes.
    MemoryBudget::Lease scryptMemory(int factor) const
    {
        if (!scryptBudget || factor < 0 || factor > age::kMaxWorkFactor)
            return {};
        return scryptBudget->take(std::uint64_t{128} * 8 << factor);
    }

    // Whether the recipients make a header that a reader takes, found once
    // for every file of the command by wrapping a key for them all.
    const Status& headerRefusal() const
    {
        std::call_once(headerChecked_, [this] {
            auto made = age::Encryptor::forRecipients(recipients);
            if (!made)
                headerRefusal_ = made.status().withText(
                    age::encryptionFailureText(made.status(), "NOTHING WAS CHANGED."));
        });
        return headerRefusal_;
    }

private:
    mutable std::once_flag headerChecked_;
    mutable Status headerRefusal_ = Status::ok();
};


constexpr std::string_view kLeftAsItIs = "THE FILE IS LEFT AS IT IS.";

// The job's text for a failure of the age library.
Status jobStatus(const Status& s, bool passphraseFile, bool passphraseGiven = true,
                 std::string_view noIdentity = "NO AGE IDENTITY GIVEN MATCHES IT")
{
    return age::decryptionFailure(s, {"FILE", noIdentity, kLeftAsItIs, passphraseFile, passphraseGiven});
}

// One chunk to seal or open: where it is, where its result goes in the
// piece's output, and its place in the payload.
struct ChunkTask {
    age::ChunkTask chunk;
    std::size_t outAt;
};

// Threads that seal or open the chunks of a piece side by side: a chunk's
// nonce depends on its index alone, so they can go in any order. One core
// of ChaCha20-Poly1305 is slower than a fast disk's writeback: on four the
// sealing was still the longest step of a 1 GiB file, on eight it measured
// close to the durable copy's time.
unsigned chunkThreads()
{
    static const unsigned wanted = std::clamp(availableCores(), 1u, 8u);
    return wanted;
}

// Runs the piece's tasks: on the pool when there are enough to share.
void runTasks(std::unique_ptr<WorkerPool>& pool, const std::vector<ChunkTask>& tasks,
              const std::function<void(std::size_t)>& work)
{
    if (tasks.size() < 4 || chunkThreads() == 1) {
        for (std::size_t i = 0; i < tasks.size(); ++i)
            work(i);
        return;
    }
    if (!pool)
        pool = std::make_unique<WorkerPool>(chunkThreads());
    pool->run(tasks.size(), work);
}

// A codec's output for one piece, built beside the input and then swapped
// into the job's buffer. The buffer the job gets back is never shorter than
// the one it gave, since the job reads its next piece into it.
class PieceOutput {
public:
    void clear() { used_ = 0; }
    std::size_t size() const { return used_; }
    std::uint8_t* data() { return bytes_.data(); }
    std::span<const std::uint8_t> view() const { return {bytes_.data(), used_}; }
    // Room for n more bytes at the end.
    std::uint8_t* grow(std::size_t n)
    {
        if (used_ + n > bytes_.size())
            bytes_.resize(std::max(used_ + n, bytes_.size() + bytes_.size() / 2));
        std::uint8_t* at = bytes_.data() + used_;
        used_ += n;
        return at;
    }
    void shrink(std::size_t n) { used_ = n; }
    // Room for `total` bytes in all, made at once: growing by halves chunk
    // by chunk would leave every buffer the job and the codec trade half as
    // large again as a piece, and a stream's memory with them.
    void ensure(std::size_t total)
    {
        if (bytes_.size() < total)
            bytes_.resize(total);
    }
    void append(std::span<const std::uint8_t> b)
    {
        if (!b.empty())
            std::memcpy(grow(b.size()), b.data(), b.size());
    }
    void wipe() { std::fill(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(used_), 0); }
    std::size_t handTo(std::vector<std::uint8_t>& buffer)
    {
        if (bytes_.size() < buffer.size())
            bytes_.resize(buffer.size());
        buffer.swap(bytes_);
        return used_;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

class AgeEncryptCodec final : public FileCodec {
public:
    AgeEncryptCodec(const AgeKey& key, std::uint64_t fileLength, CodecYield yield)
        : key_(key), fileLength_(fileLength), yield_(std::move(yield))
    {
    }

    std::uint64_t inputLength() const override { return fileLength_; }
    std::uint64_t progressTotal() const override { return fileLength_; }

    Result<std::size_t> transform(std::vector<std::uint8_t>& buffer, std::size_t len, bool last) override
    {
        out_.clear();
        if (!encryptor_) {
            auto made = runAside(yield_, [this] {
                if (!key_.recipients.empty())
                    return age::Encryptor::forRecipients(key_.recipients);
                const MemoryBudget::Lease memory = key_.scryptMemory(key_.workFactor);
                return age::Encryptor::forPassphrase(key_.passphrase.view(), key_.workFactor);
            });
            if (!made)
                return made.status().withText(age::encryptionFailureText(made.status(), kLeftAsItIs));
            encryptor_.emplace(std::move(made).value());
            out_.append(encryptor_->header());
        }
        tasks_.clear();
        out_.ensure(out_.size() + len + (len / age::kChunkSize + 2) * age::kTagSize);
        chunker_.feed(std::span<const std::uint8_t>(buffer.data(), len), last,
                      [this](std::span<const std::uint8_t> plain, bool final) {
                          const std::size_t at = out_.size();
                          out_.grow(plain.size() + age::kTagSize);
                          tasks_.push_back({encryptor_->payload().take(plain, final), at});
                      });
        runTasks(pool_, tasks_, [this](std::size_t i) {
            ChunkTask& t = tasks_[i];
            encryptor_->payload().seal(t.chunk, out_.data() + t.outAt);
        });
        if (yield_)
            yield_();
        if (key_.armor) {
            text_.clear();
            armor_.update(out_.view(), text_);
            if (last)
                armor_.finish(text_);
            out_.clear();
            out_.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text_.data()),
                                                      text_.size()));
        }
        return out_.handTo(buffer);
    }

private:
    const AgeKey& key_;
    const std::uint64_t fileLength_;
    const CodecYield yield_;
    std::optional<age::Encryptor> encryptor_;
    age::ChunkSplitter chunker_{age::kChunkSize};
    std::vector<ChunkTask> tasks_;
    std::unique_ptr<WorkerPool> pool_;
    PieceOutput out_;
    age::ArmorEncoder armor_;
    std::string text_;
};

class AgeDecryptCodec final : public FileCodec {
public:
    AgeDecryptCodec(const AgeKey& key, std::uint64_t fileLength, CodecYield yield)
        : key_(key), fileLength_(fileLength), yield_(std::move(yield))
    {
    }

    std::uint64_t inputLength() const override { return fileLength_; }
    std::uint64_t progressTotal() const override { return fileLength_; }

    Result<std::size_t> transform(std::vector<std::uint8_t>& buffer, std::size_t len, bool last) override
    {
        out_.clear();
        std::span<const std::uint8_t> data(buffer.data(), len);
        if (first_) {
            first_ = false;
            armored_ = age::detectFormat(data.first(std::min(data.size(), age::kDetectSize))) ==
                       age::Format::Armored;
        }
        if (armored_) {
            binary_.clear();
            Status s = armor_.update(
                std::string_view(reinterpret_cast<const char*>(buffer.data()), len), binary_);
            if (s && last)
                s = armor_.finish(binary_);
            if (!s)
                return jobStatus(s, false);
            data = binary_;
        }
        if (!haveKey_) {
            head_.insert(head_.end(), data.begin(), data.end());
            data = {};
            auto n = decryptor_.readHeader(head_, last);
            if (!n)
                return jobStatus(n.status(), false);
            if (n.value() == 0)
                return std::size_t{0};
            if (Status s = unwrap(); !s)
                return s;
            haveKey_ = true;
            head_.erase(head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(n.value()));
            data = head_;
        }
        tasks_.clear();
        out_.ensure(data.size() + age::kSealedChunkSize);
        bool cut = false;
        chunker_.feed(data, last, [this, &cut](std::span<const std::uint8_t> sealed, bool final) {
            // No chunk after a cut is tried.
            if (cut || (final && !age::finalChunkFits(sealed.size(), index_))) {
                cut = true;
                return;
            }
            const std::size_t at = out_.size();
            out_.grow(sealed.size() - age::kTagSize);
            tasks_.push_back({decryptor_.payload().take(sealed, final), at});
            ++index_;
        });
        verified_.assign(tasks_.size(), 0);
        runTasks(pool_, tasks_, [this](std::size_t i) {
            ChunkTask& t = tasks_[i];
            verified_[i] = decryptor_.payload().open(t.chunk, out_.data() + t.outAt);
        });
        if (yield_)
            yield_();
        Status failure = Status::ok();
        for (std::size_t i = 0; i < tasks_.size() && failure; ++i)
            if (!verified_[i])
                failure = Status::damaged("THE AGE FILE WAS CHANGED OR DAMAGED (CHUNK " +
                                          std::to_string(tasks_[i].chunk.index()) +
                                          (tasks_[i].chunk.last() ? " DOES NOT VERIFY AS THE LAST" : " DOES NOT VERIFY") +
                                          "). THE FILE IS LEFT AS IT IS.");
        if (failure && cut)
            failure = Status::damaged(index_ == 0 ? "THE AGE FILE WAS CHANGED OR DAMAGED (THE PAYLOAD IS MISSING). "
                                                    "THE FILE IS LEFT AS IT IS."
                                                  : "THE AGE FILE WAS CHANGED OR DAMAGED (IT IS CUT SHORT AFTER "
                                                    "CHUNK " + std::to_string(index_ - 1) +
                                                        "). THE FILE IS LEFT AS IT IS.");
        if (!head_.empty()) {
            std::fill(head_.begin(), head_.end(), 0);
            head_.clear();
        }
        if (!failure) {
            out_.wipe();
            return failure;
        }
        return out_.handTo(buffer);
    }

private:
    Status unwrap()
    {
        const bool passphraseFile = decryptor_.needsPassphrase();
        const std::span<const std::shared_ptr<const age::Identity>> identities =
            key_.identities ? std::span<const std::shared_ptr<const age::Identity>>(*key_.identities)
                            : std::span<const std::shared_ptr<const age::Identity>>();
        age::PassphraseSource passphrase;
        if (!key_.passphrase.empty())
            passphrase = [this] { return std::optional<age::Secret>(age::Secret::copyOf(key_.passphrase.bytes())); };
        Status s = runAside(yield_, [&] {
            MemoryBudget::Lease memory;
            if (passphraseFile && passphrase)
                memory = key_.scryptMemory(decryptor_.workFactor());
            return decryptor_.unwrap(identities, passphrase);
        });
        if (s)
            return Status::ok();
        // No identity can match when none was given: say to give one.
        const std::string noIdentity =
            identities.empty() ? "NO AGE IDENTITY WAS GIVEN: GIVE THE IDENTITY FILE THAT MATCHES IT" +
                                     (key_.identityHint.empty() ? std::string() : " (" + key_.identityHint + ")")
                               : std::string("NO AGE IDENTITY GIVEN MATCHES IT");
        return jobStatus(s, passphraseFile, !key_.passphrase.empty(), noIdentity);
    }

    const AgeKey& key_;
    const std::uint64_t fileLength_;
    const CodecYield yield_;
    bool first_ = true;
    bool armored_ = false;
    bool haveKey_ = false;
    age::ArmorDecoder armor_;
    age::Decryptor decryptor_;
    std::vector<std::uint8_t> binary_;  // an armored piece, decoded
    std::vector<std::uint8_t> head_;    // the header while it is incomplete
    age::ChunkSplitter chunker_{age::kSealedChunkSize};
    std::vector<ChunkTask> tasks_;
    std::vector<std::uint8_t> verified_;  // per task
    std::unique_ptr<WorkerPool> pool_;
    std::uint64_t index_ = 0;
    PieceOutput out_;
};

std::shared_ptr<const FormatKey> AgeFormat::prepareKey(std::span<const std::uint8_t> password,
                                                      const KeyOptions& options) const
{
    auto key = std::make_shared<AgeKey>();
    key->passphrase = options.passphrase ? age::Secret::copyOf(options.passphrase->bytes())
                                         : age::Secret::copyOf(password);
    key->recipients = options.recipients;
    key->identities = options.identities;
    key->armor = options.armor;
    key->workFactor = options.workFactor;
    key->scryptBudget = options.scryptBudget;
    key->identityHint = options.identityHint;
    return key;
}

Status AgeFormat::keyRefusal(const FormatKey& key, Direction direction) const
{
    const auto& k = static_cast<const AgeKey&>(key);
    if (direction == Direction::Encrypt && k.recipients.empty() && k.passphrase.empty())
        return Status::error("AN AGE FILE NEEDS A PASSPHRASE OR A RECIPIENT. NOTHING WAS CHANGED.");
    if (direction == Direction::Encrypt && !k.recipients.empty())
        return k.headerRefusal();
    if (direction == Direction::Encrypt)
        return publicKeyPassphraseRefusal(k.passphrase.view());
    return Status::ok();
}

Recognition AgeFormat::recognise(const posix::FileProbe& probe) const
{
    // A header that parses as far as the probe goes, not a first line alone:
    // a text that merely starts with the version line is no age file.
    const bool mine = age::sniffFormat(probe.head, probe.head.size() == probe.length) != age::Format::NotAge;
    return {mine ? Recognition::Kind::Mine : Recognition::Kind::NotMine, {}};
}

// The codec keeps a reference to the key, so the caller must hold the key for as long as the codec
// lives.
Result<std::unique_ptr<FileCodec>> AgeFormat::start(const FormatKey& key, Direction direction,
                                                    std::uint64_t fileLength, CodecYield yield) const
{
    const auto& k = static_cast<const AgeKey&>(key);
    if (direction == Direction::Encrypt)
        return std::unique_ptr<FileCodec>(std::make_unique<AgeEncryptCodec>(k, fileLength, std::move(yield)));
    return std::unique_ptr<FileCodec>(std::make_unique<AgeDecryptCodec>(k, fileLength, std::move(yield)));
}

}  // namespace

// From the header alone: a passphrase (its one stanza is scrypt) or
// identities; nothing for a header that cannot be read (the job says why).
SecretNeeds AgeFormat::decryptionNeeds(const posix::FileProbe& probe, int fd, off_t base) const
{
    switch (age::keyKindOf(fd, base, probe.length)) {
    case age::KeyKind::Passphrase:
        return SecretKind::Passphrase;
    case age::KeyKind::Identity:
        return SecretKind::Identities;
    case age::KeyKind::Unreadable:
        break;
    }
    return {};
}

const FileFormat& ageFormat()
{
    return kAgeFormat;
}

}  // namespace talvorin::jobs
