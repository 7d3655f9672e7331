/*
 * Supplies the key-table cipher's side of the format interface and the ordered format list that
 * lookup and recognition walk. A password becomes a prepared key once; a codec made from that key
 * then transforms a file piece by piece in place, adding the trailer on encryption and leaving it
 * out of the input on decryption. Recognition runs the other way: a probe of the file is shown to
 * the formats in list order, and the accepted one then says which secrets decryption needs. Format
 * objects live for the whole program, so keys and results point at them without owning them.
 */
#include "jobs/fileformat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "common/securezero.h"

namespace talvorin::jobs {

namespace {

using cipher::Direction;

// The key-table cipher: the content transformed byte for byte, then the
// 24-byte trailer that names the mode.
class LegacyFormat final : public FileFormat {
public:
    explicit LegacyFormat(const cipher::LegacyMode& mode) : mode_(mode) {}

    cipher::Mode mode() const override { return mode_.mode; }
    std::string_view name() const override { return mode_.name; }
    std::shared_ptr<const FormatKey> prepareKey(std::span<const std::uint8_t> password,
                                                const KeyOptions& options) const override;
    Status keyRefusal(const FormatKey& key, Direction direction) const override;
    Recognition recognise(const posix::FileProbe& probe) const override;
    SecretNeeds decryptionNeeds(const posix::FileProbe&, int, off_t) const override
    {
        return SecretKind::LegacyPassword;
    }
    SecretNeeds encryptionNeeds() const override { return SecretKind::LegacyPassword; }
    Result<std::unique_ptr<FileCodec>> start(const FormatKey& key, Direction direction, std::uint64_t fileLength,
                                             CodecYield yield) const override;

private:
    // Held by reference, so the mode entry must outlive the format; the two instances below bind
    // to elements of cipher::kLegacyModes.
    const cipher::LegacyMode& mode_;
};

class LegacyKey final : public FormatKey {
public:
    LegacyKey(std::shared_ptr<const cipher::PreparedTable> table, const LegacyFormat& format)
        : table_(std::move(table)), format_(format)
    {
    }
    const FileFormat& format() const override { return format_; }
    const std::shared_ptr<const cipher::PreparedTable>& table() const { return table_; }
    // Walked once, on the first file a command encrypts with the key.
    const std::string& encryptionRefusal() const
    {
        // Workers share one const key, so call_once lets one of them do the walk while others
        // wait, and refusal_ is not written again after that. This is why both members are
        // mutable.
        std::call_once(refusalOnce_, [this] { refusal_ = table_->table().encryptionRefusal(); });
        return refusal_;
    }

private:
    std::shared_ptr<const cipher::PreparedTable> table_;  // wipes itself
    const LegacyFormat& format_;
    mutable std::once_flag refusalOnce_;
    mutable std::string refusal_;
};

// Works in place and keeps nothing back between calls: n bytes in give n bytes out, plus the
// trailer after the last piece of an encryption.
class LegacyCodec final : public FileCodec {
public:
    // On decryption trailer_ is left empty, and transform() takes that as its sign to add nothing
    // at the end.
    LegacyCodec(const LegacyKey& key, Direction direction, std::uint64_t fileLength, std::string_view trailer,
                CodecYield yield)
        : stream_(key.table()),
          direction_(direction),
          trailer_(direction == Direction::Encrypt ? trailer : std::string_view()),
          fileLength_(fileLength),
          yield_(std::move(yield))
    {
    }

    std::uint64_t inputLength() const override
    {
        // The subtraction cannot wrap, because start() refuses a decryption shorter than the
        // trailer. With the 24-byte trailer, a 1000-byte file gives 976 bytes of input, and a file
        // of exactly 24 bytes gives 0.
        return direction_ == Direction::Decrypt ? fileLength_ - cipher::kTrailerSize : fileLength_;
    }
    std::uint64_t progressTotal() const override { return fileLength_; }

    // The trailer goes out with the last piece, in the same write.
    Result<std::size_t> transform(std::vector<std::uint8_t>& buffer, std::size_t len, bool last) override
    {
        // Goes block by block so that the yield hook runs after each one. A piece of two blocks
        // and 5 bytes makes three calls, the last with n = 5; since pieces before the last are
        // whole blocks, such a short block comes only at the end of the input.
        for (std::size_t off = 0; off < len; off += cipher::kBlockSize) {
            const std::size_t n = std::min(cipher::kBlockSize, len - off);
            stream_.transformBlocks(std::span<std::uint8_t>(buffer.data() + off, n), direction_);
            if (yield_)
                yield_();
        }
        // An empty file still gets its trailer when encrypted: len is 0, the loop above does
        // nothing, and the trailer alone is returned as output.
        if (!last || trailer_.empty())
            return len;
        // Grows only when there is no room, since the job reads later pieces into this buffer and
        // it must not shrink. The resize may move the storage, so data() is taken again after it.
        if (buffer.size() < len + trailer_.size())
            buffer.resize(len + trailer_.size());
        std::memcpy(buffer.data() + len, trailer_.data(), trailer_.size());
        return len + trailer_.size();
    }

private:
    cipher::KeyStream stream_;
    const Direction direction_;
    // A view, not a copy: the mode's trailer text must outlive the codec.
    const std::string_view trailer_;
    const std::uint64_t fileLength_;
    const CodecYield yield_;
};

std::shared_ptr<const FormatKey> LegacyFormat::prepareKey(std::span<const std::uint8_t> password,
                                                         const KeyOptions&) const
{
    cipher::KeyTable table = cipher::buildKeyTable(password, mode_.mode);
    auto prepared = cipher::prepareTable(table);
    // The plain entries are wiped only after prepareTable() has read them; from here on the
    // prepared table is the one copy this function hands out.
    secureZero(table.entries);
    return std::make_shared<LegacyKey>(std::move(prepared), *this);
}

Status LegacyFormat::keyRefusal(const FormatKey& key, Direction direction) const
{
    // Decryption with such a key is harmless: it changes nothing either.
    if (direction == Direction::Encrypt) {
        // The cast is unchecked and relies on the key having come from this format. Asking only
        // for encryption also spares decryption the walk through the table.
        const std::string& refusal = static_cast<const LegacyKey&>(key).encryptionRefusal();
        if (!refusal.empty())
            return Status::error(refusal);
    }
    return Status::ok();
}

Recognition LegacyFormat::recognise(const posix::FileProbe& probe) const
{
    // Must come first: last() below needs at least kTrailerSize bytes in the tail, and asking a
    // shorter span for them is undefined.
    if (cipher::tooShortForTrailer(probe.length, probe.tail.size()))
        return {Recognition::Kind::Refused, std::string(cipher::kTooShortRefusal)};
    const auto last = std::span<const std::uint8_t>(probe.tail).last(cipher::kTrailerSize);
    // The four-iterator form also compares lengths. The cast matters where char is signed: a
    // trailer byte of 0x80 or more would otherwise be negative and never equal the file's byte.
    const bool mine = std::equal(last.begin(), last.end(), mode_.trailer.begin(), mode_.trailer.end(),
                                 [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return {mine ? Recognition::Kind::Mine : Recognition::Kind::NotMine, {}};
}

Result<std::unique_ptr<FileCodec>> LegacyFormat::start(const FormatKey& key, Direction direction,
                                                       std::uint64_t fileLength, CodecYield yield) const
{
    // Never read the trailer as content.
    if (direction == Direction::Decrypt && fileLength < cipher::kTrailerSize)
        return Status::error(std::string(cipher::kTooShortRefusal));
    return std::unique_ptr<FileCodec>(std::make_unique<LegacyCodec>(static_cast<const LegacyKey&>(key), direction,
                                                                    fileLength, mode_.trailer, std::move(yield)));
}

const LegacyFormat kTextFormat(cipher::kLegacyModes[0]);
const LegacyFormat kFullFormat(cipher::kLegacyModes[1]);
// A further key-table mode stops the build here until it gets an instance above and a place in
// both lookups below.
static_assert(cipher::kLegacyModes.size() == 2, "every key-table mode has its format here");

// Searches the key-table formats alone, so the age format's mode gives null here although
// formatFor() finds it.
const LegacyFormat* legacyFormatFor(cipher::Mode mode)
{
    for (const LegacyFormat* f : {&kTextFormat, &kFullFormat})
        if (f->mode() == mode)
            return f;
    return nullptr;
}

// The key-table formats first: a file that ends in a trailer is theirs, as
// it always was, whatever its start.
const std::array<const FileFormat*, 3> kFormats{&kTextFormat, &kFullFormat, &ageFormat()};

}  // namespace

std::span<const FileFormat* const> fileFormats()
{
    return kFormats;
}

const FileFormat* formatFor(cipher::Mode mode)
{
    for (const FileFormat* f : kFormats)
        if (f->mode() == mode)
            return f;
    return nullptr;
}

// The table must not be null, as its mode is read before anything is checked. It is moved into the
// key only after that read.
std::shared_ptr<const FormatKey> keyFromTable(std::shared_ptr<const cipher::PreparedTable> table)
{
    const LegacyFormat* format = legacyFormatFor(table->table().mode);
    if (!format)
        return nullptr;
    return std::make_shared<LegacyKey>(std::move(table), *format);
}

Status encryptionKeyRefusal(cipher::Mode mode, std::span<const std::uint8_t> password, const KeyOptions& options)
{
    const FileFormat* format = formatFor(mode);
    if (!format)
        return Status::error(kUnknownModeRefusal);
    // The key is made just for this question. The temporary pointer lives until the whole
    // expression ends, so the reference passed to keyRefusal() stays valid during the call.
    return format->keyRefusal(*format->prepareKey(password, options), Direction::Encrypt);
}

// Trims blanks first, so a key pasted with a trailing newline is still caught, then tests prefixes
// on a lower-case copy, so "AGE1..." counts as well. The copy has the trimmed text's length, so
// positions agree in both.
Status publicKeyPassphraseRefusal(std::string_view passphrase)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!passphrase.empty() && blank(passphrase.front()))
        passphrase.remove_prefix(1);
    while (!passphrase.empty() && blank(passphrase.back()))
        passphrase.remove_suffix(1);
    std::string lower(passphrase);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    auto startsWith = [&](std::string_view prefix) { return lower.rfind(prefix, 0) == 0; };
    // An age recipient is one Bech32 word: "age1" and at least a key's worth
    // of letters and digits (a plugin's recipient is longer still).
    const bool ageRecipient =
        startsWith("age1") && lower.size() >= 40 &&
        std::all_of(lower.begin(), lower.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    // An SSH public key line: its type, a blank, then the base64 key, which
    // always starts with the type's length, "AAAA".
    bool sshKey = false;
    // None of these prefixes begins another, so at most one matches and sshKey is set at most once
    // without a break.
    for (std::string_view type : {"ssh-", "sk-ssh-", "ecdsa-sha2-", "sk-ecdsa-sha2-"}) {
        if (!startsWith(type))
            continue;
        // In "ssh-ed25519 AAAA..." the space is at 11 and the rest from 12 starts with "AAAA", so
        // it is refused. "ssh-agent notes" passes, because its rest does not. The original text is
        // used here, as base64 is case-sensitive.
        const std::size_t space = passphrase.find(' ');
        sshKey = space != std::string_view::npos && passphrase.substr(space + 1).rfind("AAAA", 0) == 0;
    }
    if (!ageRecipient && !sshKey)
        return Status::ok();
    return Status::error("THIS PASSPHRASE IS A PUBLIC KEY (AN AGE OR SSH RECIPIENT): ANYONE WHO HAS THAT KEY COULD "
                         "OPEN THE FILE, AND THE KEY'S OWNER COULD NOT. ENCRYPT TO A PUBLIC KEY AS A RECIPIENT, NOT AS A "
                         "PASSPHRASE. NOTHING WAS CHANGED.");
}

FileRecognition recogniseFile(const std::filesystem::path& path, Env& env)
{
    auto in = posix::openRegularInput(path, posix::Links::Follow, env);
    if (!in) {
        FileRecognition r;
        r.kind = FileRecognition::Kind::Failed;
        r.message = in.message();
        return r;
    }
    // `in` owns the descriptor and stays in scope during the call, which only borrows it. The
    // length belongs to the file that was opened, not to a second look at the path.
    return recogniseOpenFile(in.value().fd.get(), static_cast<std::uint64_t>(in.value().info.st_size));
}

FileRecognition recogniseOpenFile(int fd, std::uint64_t length, off_t base)
{
    auto probe = posix::probeDescriptor(fd, length, base);
    if (!probe) {
        FileRecognition r;
        r.kind = FileRecognition::Kind::Failed;
        r.message = probe.message();
        return r;
    }
    FileRecognition r = recogniseProbe(probe.value());
    // Only an accepted result has a format to ask; otherwise r.format is null and the needs stay
    // empty.
    if (r.kind == FileRecognition::Kind::Accepted)
        r.needs = r.format->decryptionNeeds(probe.value(), fd, base);
    return r;
}

// A union of bits: two key-table files and one passphrase file give 1 | 1 | 2 = 3, so each secret
// is asked for once. Refused and failed files add nothing.
SecretNeeds decryptionNeeds(std::span<const FileRecognition> files)
{
    SecretNeeds needs;
    for (const FileRecognition& f : files)
        if (f.kind == FileRecognition::Kind::Accepted)
            needs |= f.needs;
    return needs;
}

FileRecognition recogniseProbe(const posix::FileProbe& probe)
{
    FileRecognition r;
    std::string refusal;
    // A refusal does not end the search, since a file too short for a trailer may still be taken
    // by a later format. Only Mine returns early.
    for (const FileFormat* f : kFormats) {
        Recognition said = f->recognise(probe);
        // A key-table trailer behind an age header is no legacy file: its
        // content was never transformed (the transform would have broken
        // the header), so decrypting it would only write noise.
        if (said.kind == Recognition::Kind::Mine && f != &ageFormat() &&
            ageFormat().recognise(probe).kind == Recognition::Kind::Mine) {
            r.kind = FileRecognition::Kind::Refused;
            r.message = kAgeWithTrailerRefusal;
            return r;
        }
        if (said.kind == Recognition::Kind::Mine) {
            r.kind = FileRecognition::Kind::Accepted;
            r.format = f;
            return r;
        }
        // Keeps the first refusal, so the text shown follows the list order when several formats
        // refuse.
        if (said.kind == Recognition::Kind::Refused && refusal.empty())
            refusal = std::move(said.refusal);
    }
    // r.kind is still its default, Refused, so only the text has to be filled in.
    r.message = refusal.empty() ? std::string(cipher::kNoTrailerRefusal) : std::move(refusal);
    return r;
}

}  // namespace talvorin::jobs
