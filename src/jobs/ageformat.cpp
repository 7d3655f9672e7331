// age v1 files as a format of the file job: the codec seals or opens the
// payload's chunks as the job streams the file through it. Nothing it gives
// out reaches the user's file before the last chunk has verified, since the
// job only renames its output into place after the codec's last call.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstring>
#include <optional>
#include <thread>

#include "age/age.h"
#include "age/primitives.h"
#include "common/aside.h"
#include "common/posixfile.h"
#include "jobs/fileformat.h"

namespace talvorin::jobs {

namespace {

using cipher::Direction;

class AgeFormat final : public FileFormat {
public:
    cipher::Mode mode() const override { return cipher::Mode::Age; }
    std::string_view name() const override { return "age"; }
    std::shared_ptr<const FormatKey> prepareKey(std::span<const std::uint8_t> password,
                                                const KeyOptions& options) const override;
    Status keyRefusal(const FormatKey& key, Direction direction) const override;
    Recognition recognise(const posix::FileProbe& probe) const override;
    Result<std::unique_ptr<FileCodec>> start(const FormatKey& key, Direction direction, std::uint64_t fileLength,
                                             CodecYield yield) const override;
};

const AgeFormat kAgeFormat;

class AgeKey final : public FormatKey {
public:
    const FileFormat& format() const override { return kAgeFormat; }

    age::Secret passphrase;  // empty: none given
    std::vector<age::Recipient> recipients;
    std::shared_ptr<const std::vector<age::Identity>> identities;
    bool armor = false;
    int workFactor = age::kDefaultWorkFactor;
    std::string identityHint;
};


std::string upper(std::string s)
{
    return toUpperAscii(std::move(s));
}

// The job's text for a failure of the age library.
Status jobStatus(const age::Status& s, bool passphraseFile)
{
    switch (s.kind()) {
    case age::Error::NoMatch:
        if (passphraseFile)
            return Status::wrongKey("WRONG PASSPHRASE. THE FILE IS LEFT AS IT IS.");
        return Status::wrongKey(
            "THIS AGE FILE IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY GIVEN MATCHES IT. THE FILE IS LEFT AS IT "
            "IS.");
    case age::Error::Cancelled:
        return Status::wrongKey("NO PASSPHRASE WAS GIVEN. THE FILE IS LEFT AS IT IS.");
    case age::Error::Unsupported:
        return Status::error("THIS AGE FILE CANNOT BE READ HERE (" + upper(s.message()) +
                             "). THE FILE IS LEFT AS IT IS.");
    case age::Error::BadKey:
        return Status::error(upper(s.message()) + ". THE FILE IS LEFT AS IT IS.");
    case age::Error::None:
    case age::Error::NotAge:
    case age::Error::Damaged:
        break;
    }
    return Status::damaged("THE AGE FILE WAS CHANGED OR DAMAGED (" + upper(s.message()) +
                           "). THE FILE IS LEFT AS IT IS.");
}

// Cuts a stream that comes in pieces of any size into chunks of `size`
// bytes, the last of them shorter, and hands each to `take`. A chunk is only
// given as not final when bytes after it are at hand, and the final chunk
// only on the last piece, so it is never mistaken for either. A chunk given
// stays where it is until the next feed: in the piece, or (one that spans
// two pieces) in a buffer of the chunker's own.
class Chunker {
public:
    explicit Chunker(std::size_t size) : size_(size)
    {
        carry_.reserve(size);
        bridge_.reserve(size);
    }
    ~Chunker()
    {
        wipe(carry_);
        wipe(bridge_);
    }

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
    static void wipe(std::vector<std::uint8_t>& v)
    {
        std::fill(v.begin(), v.end(), 0);
        v.clear();
    }

    const std::size_t size_;
    std::vector<std::uint8_t> carry_;   // the start of a chunk the next piece ends
    std::vector<std::uint8_t> bridge_;  // a chunk that spanned two pieces
};

// One chunk to seal or open: where it is, where its result goes in the
// piece's output, and its place in the payload.
struct ChunkTask {
    std::span<const std::uint8_t> in;
    std::size_t outAt;
    std::uint64_t index;
    bool final;
};

// Threads that seal or open the chunks of a piece side by side: a chunk's
// nonce depends on its index alone, so they can go in any order. One core
// of ChaCha20-Poly1305 is about as fast as a disk; several leave the disk
// the only limit.
class ChunkPool {
public:
    static unsigned threadsWanted()
    {
        static const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        return wanted;
    }

    explicit ChunkPool(unsigned threads)
    {
        for (unsigned i = 1; i < threads; ++i)
            threads_.emplace_back([this] { loop(); });
    }
    ~ChunkPool()
    {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Runs work(i) for every i below count, on the pool and this thread.
    void run(std::size_t count, const std::function<void(std::size_t)>& work)
    {
        {
            std::lock_guard lock(mutex_);
            work_fn_ = &work;
            count_ = count;
            next_.store(0);
            busy_ = threads_.size();
            ++round_;
        }
        work_.notify_all();
        drain();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        work_fn_ = nullptr;
    }

private:
    void drain()
    {
        for (std::size_t i; (i = next_.fetch_add(1)) < count_;)
            (*work_fn_)(i);
    }
    void loop()
    {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return ending_ || round_ != seen; });
                if (ending_)
                    return;
                seen = round_;
            }
            drain();
            std::lock_guard lock(mutex_);
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* work_fn_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::uint64_t round_ = 0;
    bool ending_ = false;
};

// Runs the piece's tasks: on the pool when there are enough to share.
void runTasks(std::unique_ptr<ChunkPool>& pool, const std::vector<ChunkTask>& tasks,
              const std::function<void(std::size_t)>& work)
{
    if (tasks.size() < 4 || ChunkPool::threadsWanted() == 1) {
        for (std::size_t i = 0; i < tasks.size(); ++i)
            work(i);
        return;
    }
    if (!pool)
        pool = std::make_unique<ChunkPool>(ChunkPool::threadsWanted());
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
                return key_.recipients.empty()
                           ? age::Encryptor::forPassphrase(key_.passphrase.view(), key_.workFactor)
                           : age::Encryptor::forRecipients(key_.recipients);
            });
            if (!made)
                return jobStatus(made.status(), false);
            encryptor_.emplace(std::move(made).value());
            out_.append(encryptor_->header());
        }
        tasks_.clear();
        chunker_.feed(std::span<const std::uint8_t>(buffer.data(), len), last,
                      [this](std::span<const std::uint8_t> plain, bool final) {
                          const std::size_t at = out_.size();
                          out_.grow(plain.size() + age::kTagSize);
                          tasks_.push_back({plain, at, index_++, final});
                      });
        runTasks(pool_, tasks_, [this](std::size_t i) {
            const ChunkTask& t = tasks_[i];
            age::sealChunk(encryptor_->payloadKey(), t.index, t.final, t.in, out_.data() + t.outAt);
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
    Chunker chunker_{age::kChunkSize};
    std::vector<ChunkTask> tasks_;
    std::unique_ptr<ChunkPool> pool_;
    std::uint64_t index_ = 0;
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
            age::Status s = armor_.update(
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
        bool cut = false;
        chunker_.feed(data, last, [this, &cut](std::span<const std::uint8_t> sealed, bool final) {
            // A final chunk shorter than a tag, or empty after others, is
            // what a cut leaves; no chunk after it is tried.
            if (cut || sealed.size() < age::kTagSize || (final && sealed.size() == age::kTagSize && index_ > 0)) {
                cut = true;
                return;
            }
            const std::size_t at = out_.size();
            out_.grow(sealed.size() - age::kTagSize);
            tasks_.push_back({sealed, at, index_++, final});
        });
        verified_.assign(tasks_.size(), 0);
        runTasks(pool_, tasks_, [this](std::size_t i) {
            const ChunkTask& t = tasks_[i];
            verified_[i] = age::openChunk(decryptor_.payloadKey(), t.index, t.final, t.in, out_.data() + t.outAt);
        });
        if (yield_)
            yield_();
        Status failure = Status::ok();
        for (std::size_t i = 0; i < tasks_.size() && failure; ++i)
            if (!verified_[i])
                failure = Status::damaged("THE AGE FILE WAS CHANGED OR DAMAGED (CHUNK " +
                                          std::to_string(tasks_[i].index) +
                                          (tasks_[i].final ? " DOES NOT VERIFY AS THE LAST" : " DOES NOT VERIFY") +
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
        const std::span<const age::Identity> identities =
            key_.identities ? std::span<const age::Identity>(*key_.identities) : std::span<const age::Identity>();
        age::PassphraseSource passphrase;
        if (!key_.passphrase.empty())
            passphrase = [this] { return std::optional<age::Secret>(age::Secret::copyOf(key_.passphrase.bytes())); };
        age::Status s = runAside(yield_, [&] { return decryptor_.unwrap(identities, passphrase); });
        if (!s && s.kind() == age::Error::NoMatch && passphraseFile && key_.passphrase.empty())
            return Status::wrongKey("THIS AGE FILE NEEDS A PASSPHRASE. THE FILE IS LEFT AS IT IS.");
        // No identity can match when none was given: say to give one.
        if (!s && s.kind() == age::Error::NoMatch && !passphraseFile && identities.empty())
            return Status::wrongKey("THIS AGE FILE IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY WAS GIVEN: GIVE "
                                    "THE IDENTITY FILE THAT MATCHES IT" +
                                    (key_.identityHint.empty() ? std::string() : " (" + key_.identityHint + ")") +
                                    ". THE FILE IS LEFT AS IT IS.");
        return s ? Status::ok() : jobStatus(s, passphraseFile);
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
    Chunker chunker_{age::kSealedChunkSize};
    std::vector<ChunkTask> tasks_;
    std::vector<std::uint8_t> verified_;  // per task
    std::unique_ptr<ChunkPool> pool_;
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
    key->identityHint = options.identityHint;
    return key;
}

Status AgeFormat::keyRefusal(const FormatKey& key, Direction direction) const
{
    const auto& k = static_cast<const AgeKey&>(key);
    if (direction == Direction::Encrypt && k.recipients.empty() && k.passphrase.empty())
        return Status::error("AN AGE FILE NEEDS A PASSPHRASE OR A RECIPIENT. NOTHING WAS CHANGED.");
    return Status::ok();
}

Recognition AgeFormat::recognise(const posix::FileProbe& probe) const
{
    const bool mine = age::detectFormat(probe.head) != age::Format::NotAge;
    return {mine ? Recognition::Kind::Mine : Recognition::Kind::NotMine, {}};
}

Result<std::unique_ptr<FileCodec>> AgeFormat::start(const FormatKey& key, Direction direction,
                                                    std::uint64_t fileLength, CodecYield yield) const
{
    const auto& k = static_cast<const AgeKey&>(key);
    if (direction == Direction::Encrypt)
        return std::unique_ptr<FileCodec>(std::make_unique<AgeEncryptCodec>(k, fileLength, std::move(yield)));
    return std::unique_ptr<FileCodec>(std::make_unique<AgeDecryptCodec>(k, fileLength, std::move(yield)));
}

}  // namespace

Result<std::shared_ptr<const std::vector<age::Identity>>> loadIdentityFile(const std::filesystem::path& path)
{
    // It holds secrets: read into locked memory, wiped after.
    constexpr off_t kMost = 1 << 20;
    age::Secret text;
    // A pipe (--identity <(...), /dev/stdin) is read to its end, as age
    // reads one; anything else must be a regular file.
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        const posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid())
            return Status::system(errno);
        text = age::Secret(static_cast<std::size_t>(kMost) + 1);
        const ssize_t n = posix::readFull(fd.get(), text.data(), text.size());
        if (n < 0)
            return Status::system(errno);
        if (n > kMost)
            return Status::error("NOT AN AGE IDENTITY FILE (OVER 1 MiB)");
        text.shrink(static_cast<std::size_t>(n));
    } else {
        auto in = posix::openRegularInput(path);
        if (!in)
            return in.status();
        if (in.value().info.st_size > kMost)
            return Status::error("NOT AN AGE IDENTITY FILE (OVER 1 MiB)");
        text = age::Secret(static_cast<std::size_t>(in.value().info.st_size));
        const ssize_t n = posix::preadFull(in.value().fd.get(), text.data(), text.size(), 0);
        if (n < 0)
            return Status::system(errno);
        text.shrink(static_cast<std::size_t>(n));
    }
    auto ids = age::parseIdentityFile(text.view());
    if (!ids)
        return Status::error("NOT AN AGE IDENTITY FILE (" + upper(ids.message()) + ")");
    return std::shared_ptr<const std::vector<age::Identity>>(
        std::make_shared<std::vector<age::Identity>>(std::move(ids).value()));
}

AgeKeyKind ageKeyKind(const std::filesystem::path& path)
{
    auto in = posix::openRegularInput(path);
    if (!in)
        return AgeKeyKind::Unreadable;
    const int fd = in.value().fd.get();
    std::vector<std::uint8_t> block(age::kChunkSize);
    std::vector<std::uint8_t> binary;
    age::ArmorDecoder armor;
    bool armored = false;
    off_t at = 0;
    // An armored header is a third longer than the header itself.
    while (at < static_cast<off_t>(2 * age::kMaxHeaderSize)) {
        const ssize_t n = posix::preadFull(fd, block.data(), block.size(), at);
        if (n < 0)
            return AgeKeyKind::Unreadable;
        const bool end = static_cast<std::size_t>(n) < block.size();
        const std::span<const std::uint8_t> got(block.data(), static_cast<std::size_t>(n));
        if (at == 0)
            armored = age::detectFormat(got.first(std::min(got.size(), age::kDetectSize))) == age::Format::Armored;
        at += n;
        if (armored) {
            if (!armor.update(std::string_view(reinterpret_cast<const char*>(got.data()), got.size()), binary))
                return AgeKeyKind::Unreadable;
        } else {
            binary.insert(binary.end(), got.begin(), got.end());
        }
        age::Decryptor d;
        auto header = d.readHeader(binary, end);
        if (!header)
            return AgeKeyKind::Unreadable;
        if (header.value() > 0)
            return d.needsPassphrase() ? AgeKeyKind::Passphrase : AgeKeyKind::Identity;
        if (end)
            return AgeKeyKind::Unreadable;
    }
    return AgeKeyKind::Unreadable;
}

const FileFormat& ageFormat()
{
    return kAgeFormat;
}

}  // namespace talvorin::jobs
