#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <sys/types.h>

#include "age/keys.h"
#include "age/secret.h"
#include "cipher/modes.h"
#include "cipher/transform.h"
#include "common/memorybudget.h"
#include "common/posixfile.h"
#include "common/status.h"

// The formats an encrypted file can have, behind one interface: the file
// job and the per-file loops ask a FileFormat everything that differs
// between formats, and never look at a mode themselves.
//
// A new format is: a Mode value (cipher/modes.h, outside kLegacyModes); a
// FileFormat with its FormatKey and FileCodec in a file of its own; and its
// instance in the list in fileformat.cpp. Every command then prepares its
// key, decryption recognises its files, the front ends ask the secrets it
// says it needs, and the job runs its codec through the same temp file,
// backup and rename steps as every other format.
namespace talvorin::jobs {

class FileFormat;

// A secret a command asks its user for. Each front end asks each kind in
// words of its own, and gives each format only the kind it needs.
enum class SecretKind : std::uint8_t {
    LegacyPassword = 1,  // the key-table password: 1..501 Windows-1252 codes
    Passphrase = 2,      // a passphrase of any text and length
    Identities = 4,      // identities, for a file encrypted to a recipient
};

// The kinds of secret one file, or a whole command, needs.
class SecretNeeds {
public:
    constexpr SecretNeeds() = default;
    constexpr SecretNeeds(SecretKind kind) : bits_(static_cast<std::uint8_t>(kind)) {}
    constexpr bool has(SecretKind kind) const { return (bits_ & static_cast<std::uint8_t>(kind)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr SecretNeeds& operator|=(SecretNeeds other)
    {
        bits_ = static_cast<std::uint8_t>(bits_ | other.bits_);
        return *this;
    }
    constexpr SecretNeeds without(SecretKind kind) const
    {
        return fromBits(static_cast<std::uint8_t>(bits_ & ~static_cast<std::uint8_t>(kind)));
    }
    constexpr bool operator==(const SecretNeeds&) const = default;
    // As one byte, for records that keep it in their padding.
    constexpr std::uint8_t bits() const { return bits_; }
    static constexpr SecretNeeds fromBits(std::uint8_t bits)
    {
        SecretNeeds n;
        n.bits_ = bits;
        return n;
    }

private:
    std::uint8_t bits_ = 0;
};

// Called between pieces of work inside a codec (at most every 32000 bytes)
// so that a sharing job keeps the window alive. May be empty.
using CodecYield = std::function<void()>;

// What the age format takes beside the password. The legacy formats ignore it.
struct KeyOptions {
    // The age passphrase when it is not the password's own bytes (the
    // window's UTF-8 text beside the legacy 8-bit codes); null: the password.
    std::shared_ptr<const age::Secret> passphrase;
    // Encryption to these instead of a passphrase.
    age::RecipientList recipients;
    // Decryption of files encrypted to a recipient; null: none.
    std::shared_ptr<const age::IdentityList> identities;
    bool armor = false;  // encryption writes the ASCII armor
    // How the caller's user gives an identity ("--identity FILE"), named
    // when a file needs one and none was given; empty: not named.
    std::string identityHint;
    // log2 of scrypt's N for a new passphrase file; only tests lower it.
    int workFactor = 18;
    // Where every passphrase file's scrypt takes its memory, so that the
    // files of a command run only as many side by side as the machine
    // holds; shared by the whole process. Null: no limit.
    MemoryBudget* scryptBudget = nullptr;
};

// The key material of one command for one format, made once from the
// password and shared, immutable, by every file and worker of the command.
// It wipes its secrets when it goes.
class FormatKey {
public:
    virtual ~FormatKey() = default;
    // The format that made it; a key is only ever given back to that format.
    virtual const FileFormat& format() const = 0;
};

// One file's encryption or decryption: fed the file's bytes in order, it
// gives the bytes of the output in order. The job writes the output to a
// file of its own and puts it in the file's place only after transform()
// has returned ok for the last piece and the output is on disk; a codec
// that fails at any point, at the last piece included, leaves nothing in
// place. So an authenticating format verifies everything before the user's
// file changes simply by failing when a check fails.
class FileCodec {
public:
    virtual ~FileCodec() = default;

    // How many bytes of the file, from its start, the job reads and passes to
    // transform(): the whole file, or less when the format's own framing at
    // the end (the key-table trailer) is not part of the transform. Fixed
    // once the codec is made; at most the file's length.
    virtual std::uint64_t inputLength() const = 0;

    // The total the job's progress counts to, in the same unit as the bytes
    // read: the file's length, whatever the output's.
    virtual std::uint64_t progressTotal() const = 0;

    // Transforms the next `len` bytes of the input, which the job has put at
    // the start of `buffer` (buffer.size() >= len). On success buffer[0, n)
    // holds the next n bytes of the output, where n is the value returned;
    // the codec may grow the buffer for that (a header before the first
    // bytes, a tag after each chunk, a trailer at the end), never shrink it
    // (the job reads the next piece into it), and may keep input back for a
    // later call (a partial chunk, a header not yet whole), so n may be more
    // or less than len, 0 included.
    //
    // The job's promises: pieces come in file order, every piece but the last
    // is kPieceSize bytes long (a whole number of the key-table blocks), and
    // `last` is true exactly once, for the piece that ends at inputLength()
    // (an empty piece when the input is empty). With `last` the codec gives
    // out everything it still holds, its trailer included. Once a call has
    // failed the job makes no more.
    //
    // Fails with a text the user is shown after "<path>: " (a wrong tag, a
    // truncated or damaged file, a header this program cannot read); the
    // output written so far is then discarded.
    virtual Result<std::size_t> transform(std::vector<std::uint8_t>& buffer, std::size_t len, bool last) = 0;
};

// The fileLength of an encryption whose end is known only when it comes (a
// pipe): the codec learns it from `last`, and inputLength() means nothing.
inline constexpr std::uint64_t kUnknownLength = UINT64_MAX;

// The size of the job's pieces: 32 blocks of the key-table cipher. A codec
// with chunks of another size carries a partial chunk from piece to piece.
inline constexpr std::size_t kPieceSize = 32 * cipher::kBlockSize;

// What a format says about a file it is shown.
struct Recognition {
    enum class Kind {
        Mine,     // the file is in this format
        NotMine,  // it is not; another format may take it
        Refused,  // it cannot be decrypted at all (too short for any format, say)
    };
    Kind kind = Kind::NotMine;
    std::string refusal;  // for Refused: the text shown, a stop box's
};

class FileFormat {
public:
    virtual ~FileFormat() = default;

    // The mode the user picks this format by.
    virtual cipher::Mode mode() const = 0;
    // What a user is told a file of this format is, in lower case ("full mode").
    virtual std::string_view name() const = 0;
    // What its files' names end in where a command renames them (".age");
    // empty for a format whose files keep their names.
    virtual std::string_view suffix() const { return {}; }

    // Makes the command's key from the password (1..501 8-bit codes for the
    // key-table formats; empty when a command needs none) and the options.
    // Called once per command for every format, so it must be cheap: work
    // that depends on a file (a salt's key derivation) belongs to the codec.
    virtual std::shared_ptr<const FormatKey> prepareKey(std::span<const std::uint8_t> password,
                                                        const KeyOptions& options) const = 0;

    // Refuses a key before any file is touched: ok, or the text shown for
    // a password this format cannot use in `direction` (one that would leave
    // the text as it is). `key` is one of this format's own.
    virtual Status keyRefusal(const FormatKey& key, cipher::Direction direction) const = 0;

    // Judges a file from its probe (its length, first and last bytes). Only
    // Mine lets the file be decrypted by this format; no format sees more
    // than the probe, and none reads the file itself here.
    virtual Recognition recognise(const posix::FileProbe& probe) const = 0;

    // What decrypting a file this format recognised asks the user for.
    // `fd` is the file, open for reading at the start of its data
    // (`probe.length` bytes from `base`): a format whose need shows only
    // further in than the probe (a header) reads it there. A file whose
    // need cannot be told asks for nothing; its job says why it fails.
    virtual SecretNeeds decryptionNeeds(const posix::FileProbe& probe, int fd, off_t base) const = 0;

    // What encrypting in this format asks the user for, when the command
    // was given no other key (a recipient).
    virtual SecretNeeds encryptionNeeds() const = 0;

    // Starts one file of `fileLength` bytes in `direction` with this
    // format's `key`. Fails, before anything is written, with the text
    // shown after "<path>: " (a file too short to be in this format).
    virtual Result<std::unique_ptr<FileCodec>> start(const FormatKey& key, cipher::Direction direction,
                                                     std::uint64_t fileLength, CodecYield yield) const = 0;
};

// Every format, in the order recognition asks them.
std::span<const FileFormat* const> fileFormats();

// The format of `mode`, or null for a mode no format has: callers refuse
// it, never fall back on another.
const FileFormat* formatFor(cipher::Mode mode);

// The key-table format of `table`'s mode with that prepared table as its key
// (for jobs built from a key table); null for a table of an unknown mode.
std::shared_ptr<const FormatKey> keyFromTable(std::shared_ptr<const cipher::PreparedTable> table);

// What decryption makes of a file. Made once, by whoever asks the
// command's secrets, and handed down to the loops and the job, which
// checks it against the file it opens.
struct FileRecognition {
    enum class Kind { Accepted, Refused, Failed };
    Kind kind = Kind::Refused;
    const FileFormat* format = nullptr;  // when accepted
    std::string message;  // the refusal text, or the upper-case system error
    SecretNeeds needs;    // when accepted and made from the file: what decrypting it asks for
};

// Asks every format about the file at `path`, opened once: the first that
// says Mine takes it and says what it needs; else the first refusal, or,
// when every format said NotMine, kNoTrailerRefusal. A file that cannot be
// opened or read is Failed with the system's description; a FIFO or device
// is neither read nor waited on. The file is opened through `env`.
FileRecognition recogniseFile(const std::filesystem::path& path, Env& env = systemEnv());
// The same of the `length` bytes of a file already open, from `base`.
FileRecognition recogniseOpenFile(int fd, std::uint64_t length, off_t base = 0);
// The same judgement of a probe already read, without the needs (which may
// have to read further than the probe).
FileRecognition recogniseProbe(const posix::FileProbe& probe);

// What decrypting these files asks for: the needs of those accepted.
SecretNeeds decryptionNeeds(std::span<const FileRecognition> files);

// Text for an age file with a key-table trailer added at its end.
inline constexpr const char* kAgeWithTrailerRefusal =
    "THIS IS AN AGE FILE WITH A LEGACY TRAILER ADDED AT ITS END: IT IS NEITHER, AND IS LEFT AS IT IS. REMOVE THE "
    "LAST 24 BYTES TO DECRYPT IT AS AGE.";
// Text for a job whose key belongs to no format.
inline constexpr const char* kUnknownModeRefusal = "THIS ENCRYPTION MODE IS UNKNOWN. THE FILE IS NOT PROCESSED.";

// Whether `password` may encrypt in `mode`: ok, the format's keyRefusal,
// or kUnknownModeRefusal for a mode no format has. Asked once, before a
// command touches any file.
Status encryptionKeyRefusal(cipher::Mode mode, std::span<const std::uint8_t> password,
                            const KeyOptions& options = {});

// The age format (also in fileFormats()).
const FileFormat& ageFormat();

// A new passphrase that is a public key (an age recipient, age1..., or an
// SSH public key, ssh-ed25519 AAAA...): its user meant to encrypt to that
// key, and the file would open for anyone who has the key but not with
// the key's secret. The refusal, with a word on recipients; ok otherwise.
Status publicKeyPassphraseRefusal(std::string_view passphrase);

// Legacy files to age files: a key that decrypts a key-table file with
// `legacy` (a key of one of the key-table formats) and encrypts what comes
// out with `age` (a key of ageFormat()) in the same codec, so the plain text
// is never written anywhere. Its job runs in Direction::Encrypt.
std::shared_ptr<const FormatKey> conversionKey(std::shared_ptr<const FormatKey> legacy,
                                               std::shared_ptr<const FormatKey> age);

}  // namespace talvorin::jobs
