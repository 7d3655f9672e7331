// Legacy files to age files in one job: the key-table decryption feeds the
// age encryption piece by piece, so the plain text never reaches the disk.

#include <memory>
#include <utility>
#include <vector>

#include "jobs/fileformat.h"

namespace talvorin::jobs {

namespace {

using cipher::Direction;

// Chains two formats behind the key, format and codec interfaces a file job uses. conversionKey()
// pairs two keys; the pair's format() leads to the one kConversionFormat, whose start() opens a
// decrypting codec with the first key and an encrypting codec with the second. Each buffer then
// passes through both in turn. The format object holds no state: what a conversion needs travels
// in its key.
class ConversionFormat;

class ConversionKey final : public FormatKey {
public:
    ConversionKey(std::shared_ptr<const FormatKey> legacy, std::shared_ptr<const FormatKey> age)
        : legacy(std::move(legacy)), age(std::move(age))
    {
    }
    const FileFormat& format() const override;

    // start() dereferences both, so neither may be null.
    const std::shared_ptr<const FormatKey> legacy;
    const std::shared_ptr<const FormatKey> age;
};

class ConversionCodec final : public FileCodec {
public:
    ConversionCodec(std::unique_ptr<FileCodec> legacy, std::unique_ptr<FileCodec> age, std::uint64_t fileLength)
        : legacy_(std::move(legacy)), age_(std::move(age)), fileLength_(fileLength)
    {
    }
    // The same number is the age codec's plain length in start(), which fits only while the legacy
    // codec gives out one byte for each it takes in.
    std::uint64_t inputLength() const override { return legacy_->inputLength(); }
    std::uint64_t progressTotal() const override { return fileLength_; }
    Result<std::size_t> transform(std::vector<std::uint8_t>& buffer, std::size_t len, bool last) override
    {
        // The count the first codec returns, not `len`, is what the second takes. Both get the
        // same `last`, so they end on the same call; a legacy failure returns before the age codec
        // sees the piece.
        auto plain = legacy_->transform(buffer, len, last);
        if (!plain)
            return plain;
        return age_->transform(buffer, plain.value(), last);
    }

private:
    std::unique_ptr<FileCodec> legacy_;
    std::unique_ptr<FileCodec> age_;
    const std::uint64_t fileLength_;
};

class ConversionFormat final : public FileFormat {
public:
    cipher::Mode mode() const override { return cipher::Mode::Age; }
    std::string_view name() const override { return "age"; }
    std::shared_ptr<const FormatKey> prepareKey(std::span<const std::uint8_t>, const KeyOptions&) const override
    {
        return nullptr;  // made by conversionKey only
    }
    Status keyRefusal(const FormatKey& key, Direction) const override
    {
        // The cast is unchecked: `key` must come from conversionKey(). Only the age key is asked,
        // and for encryption whatever direction the caller passes.
        const auto& k = static_cast<const ConversionKey&>(key);
        return k.age->format().keyRefusal(*k.age, Direction::Encrypt);
    }
    Recognition recognise(const posix::FileProbe&) const override { return {}; }
    SecretNeeds decryptionNeeds(const posix::FileProbe&, int, off_t) const override { return {}; }
    SecretNeeds encryptionNeeds() const override { return {}; }
    Result<std::unique_ptr<FileCodec>> start(const FormatKey& key, Direction, std::uint64_t fileLength,
                                             CodecYield yield) const override
    {
        const auto& k = static_cast<const ConversionKey&>(key);
        // `yield` is copied here because the age codec below needs it too; only that last use may
        // move it.
        auto legacy = k.legacy->format().start(*k.legacy, Direction::Decrypt, fileLength, yield);
        if (!legacy)
            return legacy.status();
        const std::uint64_t plainLength = legacy.value()->inputLength();
        auto age = k.age->format().start(*k.age, Direction::Encrypt, plainLength, std::move(yield));
        if (!age)
            return age.status();
        return std::unique_ptr<FileCodec>(
            std::make_unique<ConversionCodec>(std::move(legacy).value(), std::move(age).value(), fileLength));
    }
};

const ConversionFormat kConversionFormat;

// Defined after kConversionFormat, whose class in turn needs ConversionKey complete for its casts.
const FileFormat& ConversionKey::format() const
{
    return kConversionFormat;
}

}  // namespace

// Both parameters have one type, so swapped arguments would still compile: the key that decrypts
// comes first.
std::shared_ptr<const FormatKey> conversionKey(std::shared_ptr<const FormatKey> legacy,
                                               std::shared_ptr<const FormatKey> age)
{
    return std::make_shared<ConversionKey>(std::move(legacy), std::move(age));
}

}  // namespace talvorin::jobs
