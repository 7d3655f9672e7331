#include "cli/streamjob.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "age/age.h"
#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "jobs/fileformat.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "common/env.h"
#include "common/securezero.h"
#include "common/status.h"
#include "jobs/chunkio.h"
#include "jobs/filecommands.h"
#include "jobs/tempoutput.h"
#include "jobs/wipe.h"

namespace talvorin::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotFileTarget =
    "NOT A REGULAR FILE, A PIPE OR A CHARACTER DEVICE: -o WRITES INTO NOTHING ELSE. NOTHING WAS WRITTEN.";

// The mask can only be read by setting it, so it is set and put straight back. It belongs to the
// whole process: a file created by another thread in between would get 022.
mode_t currentUmask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// The output's name until its rename, where it needs one.
const std::string kTempPrefix = ".talvorin-out-";

// "out.bin" has an empty parent path, which no open accepts, so it becomes "."; "dir/out.bin"
// gives "dir".
fs::path directoryOf(const std::string& file)
{
    const fs::path dir = fs::path(file).parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// The output file of its own: anonymous where the disk allows, otherwise
// a fresh name beside FILE, removed again unless it is renamed.
class OutputFile {
public:
    explicit OutputFile(Env& env) : env_(env) {}
    bool open(const std::string& target)
    {
        target_ = target;
        // A job killed before its rename left its output under a name of
        // its own, which no job holds now.
        jobs::removeStaleTemps(env_, directoryOf(target), kTempPrefix);
        fd_ = posix::UniqueFd(env_.open(directoryOf(target).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
        if (!fd_.valid()) {
            auto created = createNamed(directoryOf(target), kTempPrefix);
            if (!created)
                return false;
            fd_ = std::move(created.value().fd);
            named_ = created.value().path.string();
        }
        // Held for the job's life (the name it may take too): a later run
        // removes only what no job holds.
        (void)env_.flock(fd_.get(), LOCK_EX);
        return true;
    }
    ~OutputFile()
    {
        if (!named_.empty())
            env_.unlink(named_.c_str());
    }
    int fd() const { return fd_.get(); }

    // Gives the synced output its name; EEXIST without `replace` when FILE exists.
    bool publish(mode_t mode, bool replace)
    {
        if (env_.fchmod(fd_.get(), mode) != 0 || env_.fsync(fd_.get()) != 0)
            return false;
        if (named_.empty()) {
            if (!replace)
                return env_.linkFd(fd_.get(), target_.c_str()) == 0 && synced();
            // A name of its own first, then renamed over FILE.
            for (int attempt = 0; attempt < posix::kFreshNameAttempts && named_.empty(); ++attempt) {
                const std::string name = (directoryOf(target_) / (kTempPrefix + std::to_string(::getpid()) +
                                                                  "-" + std::to_string(attempt)))
                                             .string();
                if (env_.linkFd(fd_.get(), name.c_str()) == 0)
                    named_ = name;
                else if (errno != EEXIST)
                    return false;
            }
            if (named_.empty())
                return false;
        }
        if (replace) {
            if (env_.rename(named_.c_str(), target_.c_str()) != 0)
                return false;
        } else if (const Status s = jobs::renameWithoutReplacing(env_, named_, target_); !s) {
            errno = s.errnum();
            return false;
        }
        named_.clear();
        return synced();
    }

private:
    // A fresh name in `dir`, for a disk without anonymous files.
    Result<posix::CreatedFile> createNamed(const fs::path& dir, const std::string& prefix)
    {
        unsigned n = 0;
        return posix::createUnique(
            env_, [&] { return dir / (prefix + std::to_string(::getpid()) + "-" + std::to_string(n++)); }, 0600,
            posix::kFreshNameAttempts);
    }
    bool synced()
    {
        posix::syncDirectory(env_, directoryOf(target_));
        return true;
    }
    Env& env_;
    std::string target_;
    posix::UniqueFd fd_;
    std::string named_;  // a name to remove when the job does not finish
};

// Standard input copied to an anonymous file, so that a decryption can read
// the trailer at its end first without holding the data in memory.
posix::UniqueFd spool(Env& env, std::span<const std::uint8_t> head, bool ended, int in, std::uint64_t& size,
                      std::string& error)
{
    const char* tmpdir = ::getenv("TMPDIR");
    const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    posix::UniqueFd fd(env.open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        unsigned n = 0;
        auto created = posix::createUnique(
            env, [&] { return fs::path(dir) / ("talvorin-spool-" + std::to_string(::getpid()) + "-" + std::to_string(n++)); },
            0600, posix::kFreshNameAttempts);
        if (created) {
            env.unlink(created.value().path.c_str());
            fd = std::move(created.value().fd);
        }
    }
    if (!fd.valid()) {
        error = dir + ": " + systemErrorText(errno);
        return {};
    }
    size = 0;
    if (!head.empty() && !posix::writeFull(env, fd.get(), head.data(), head.size())) {
        error = dir + ": " + systemErrorText(errno);
        return {};
    }
    size = head.size();
    if (ended)
        return fd;
    std::vector<std::uint8_t> buf(jobs::kPieceSize);
    for (;;) {
        const ssize_t n = posix::readFull(in, buf.data(), buf.size());
        if (n < 0) {
            error = "STANDARD INPUT: " + systemErrorText(errno);
            return {};
        }
        if (n == 0)
            break;
        if (!posix::writeFull(env, fd.get(), buf.data(), static_cast<std::size_t>(n))) {
            error = dir + ": " + systemErrorText(errno);
            return {};
        }
        size += static_cast<std::uint64_t>(n);
    }
    return fd;
}

// What the start of an age file says it is opened with: nullopt while the
// header is not yet whole; false for a recipient's, true for a passphrase's.
// A start that is no readable header counts as a recipient's: the run then
// says what is wrong with it, before any question.
std::optional<bool> ageNeedsPassphrase(std::span<const std::uint8_t> start, bool ended)
{
    std::vector<std::uint8_t> binary;
    std::span<const std::uint8_t> header = start;
    if (age::detectFormat(start.first(std::min(start.size(), age::kDetectSize))) == age::Format::Armored) {
        age::ArmorDecoder armor;
        if (!armor.update(std::string_view(reinterpret_cast<const char*>(start.data()), start.size()), binary))
            return false;
        header = binary;
    }
    age::Decryptor d;
    auto n = d.readHeader(header, ended);
    if (!n)
        return false;
    if (n.value() == 0)
        return ended ? std::optional<bool>(false) : std::nullopt;
    return d.needsPassphrase();
}

// Pieces queued for the output's writer: one keeps a pipe as fast as four
// did (bench/age_pipe.sh), and a stream's memory far under 16 MB.
constexpr std::size_t kStreamAhead = 1;

// Pipes to and from the stream hold this much (where the system allows).
constexpr int kPipeSize = 1 << 20;

void widenPipe(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        (void)::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
}

// The codec's texts speak of a file in place.
std::string withoutInPlaceEnding(std::string message)
{
    for (const std::string_view ending : {" THE FILE IS LEFT AS IT IS.", " THE FILE IS NOT PROCESSED."})
        if (message.size() > ending.size() && message.ends_with(ending))
            message.resize(message.size() - ending.size());
    return message;
}

}  // namespace

int StreamJob::failStream(const std::string& message)
{
    // A chunk reaches the output once it has verified, as the age client
    // writes it: what came before the failure is out already.
    return fail(inName_, withoutInPlaceEnding(message) +
                             (out_.empty() ? " THE OUTPUT STOPS WHERE THE INPUT FAILED." : " NOTHING WAS WRITTEN."));
}

void StreamJob::prepend(std::string_view head, bool ended)
{
    // A file on standard input was read past them: it is read again from
    // where they started.
    if (seekable_) {
        base_ -= static_cast<off_t>(head.size());
        size_ += head.size();
        return;
    }
    head_.assign(head.begin(), head.end());
    headAt_ = 0;
    headEnded_ = ended;
}

bool StreamJob::readHead(std::size_t want)
{
    std::vector<std::uint8_t> piece(jobs::kPieceSize);
    while (!headEnded_ && head_.size() < want) {
        const ssize_t n = posix::readFull(in_, piece.data(), std::min(piece.size(), want - head_.size()));
        if (n < 0)
            return false;
        head_.insert(head_.end(), piece.begin(), piece.begin() + n);
        if (n == 0)
            headEnded_ = true;
    }
    return true;
}

std::optional<bool> StreamJob::streamEnded()
{
    if (headAt_ < head_.size())
        return false;
    if (headEnded_)
        return true;
    std::uint8_t next = 0;
    const ssize_t n = posix::readFull(in_, &next, 1);
    if (n < 0)
        return std::nullopt;
    if (n == 0) {
        headEnded_ = true;
        return true;
    }
    head_.assign(1, next);
    headAt_ = 0;
    return false;
}

ssize_t StreamJob::readStream(std::uint8_t* into)
{
    std::size_t n = 0;
    if (headAt_ < head_.size()) {
        n = std::min(jobs::kPieceSize, head_.size() - headAt_);
        std::memcpy(into, head_.data() + headAt_, n);
        headAt_ += n;
        if (headAt_ == head_.size()) {
            std::fill(head_.begin(), head_.end(), 0);
            head_.clear();
            headAt_ = 0;
        }
    }
    if (n < jobs::kPieceSize && !(headEnded_ && head_.empty())) {
        const ssize_t got = posix::readFull(in_, into + n, jobs::kPieceSize - n);
        if (got < 0)
            return -1;
        n += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(n);
}

std::optional<StreamJob::Needs> StreamJob::look()
{
    Needs needs;
    std::vector<std::uint8_t> start;
    bool ended = false;
    // An age header is at most 1 MiB; armored, a third more.
    const std::size_t most = 2 * age::kMaxHeaderSize;
    if (seekable_) {
        start.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, age::kDetectSize)));
        if (posix::preadFull(in_, start.data(), start.size(), base_) != static_cast<ssize_t>(start.size())) {
            printLine(inName_ + ": " + systemErrorText(errno));
            return std::nullopt;
        }
        ended = start.size() == size_;
    } else {
        if (!readHead(age::kDetectSize)) {
            printLine(inName_ + ": " + systemErrorText(errno));
            return std::nullopt;
        }
        start = head_;
        ended = headEnded_;
    }
    needs.age = age::detectFormat(start) != age::Format::NotAge;
    if (!needs.age)
        return needs;
    for (std::size_t want = age::kDetectSize;;) {
        if (const std::optional<bool> passphrase = ageNeedsPassphrase(start, ended)) {
            needs.passphrase = *passphrase;
            return needs;
        }
        if (ended || start.size() >= most)
            return needs;
        want = std::min(most, want * 4);
        if (seekable_) {
            start.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, want)));
            if (posix::preadFull(in_, start.data(), start.size(), base_) != static_cast<ssize_t>(start.size())) {
                printLine(inName_ + ": " + systemErrorText(errno));
                return std::nullopt;
            }
            ended = start.size() == size_;
        } else {
            if (!readHead(want)) {
                printLine(inName_ + ": " + systemErrorText(errno));
                return std::nullopt;
            }
            start = head_;
            ended = headEnded_;
        }
    }
}

int StreamJob::fail(const std::string& what, const std::string& message)
{
    printLine(what + ": " + message);
    return kExitSomeFiles;
}

std::optional<StreamJob> StreamJob::prepare(const Options& o)
{
    StreamJob job;
    job.encrypt_ = o.encrypt;
    job.mode_ = o.mode;
    job.force_ = o.force;
    job.verbose_ = o.verbose;
    job.armor_ = o.mode == cipher::Mode::Age && o.armor;
    const std::string& input = o.files.front();
    struct stat st{};
    if (input == "-") {
        job.in_ = STDIN_FILENO;
        job.inName_ = "STANDARD INPUT";
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
            const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
            if (at >= 0 && at <= st.st_size) {
                job.seekable_ = true;
                job.base_ = at;
                job.size_ = static_cast<std::uint64_t>(st.st_size - at);
            }
        }
        job.outMode_ = 0666 & ~currentUmask();
    } else {
        auto opened = posix::openRegularInput(input);
        if (!opened) {
            printLine(input + ": " + opened.message());
            return std::nullopt;
        }
        st = opened.value().info;
        job.ownInput_ = std::move(std::move(opened).value().fd);
        job.in_ = job.ownInput_.get();
        job.inName_ = input;
        job.seekable_ = true;
        job.size_ = static_cast<std::uint64_t>(st.st_size);
        job.outMode_ = st.st_mode & 0777;
    }

    // Any format counts, as it does in place.
    if (job.encrypt_ && job.seekable_ && !job.force_) {
        auto probe = posix::probeDescriptor(job.in_, job.size_, job.base_);
        const jobs::FileRecognition found =
            probe ? jobs::recogniseProbe(probe.value()) : jobs::FileRecognition{};
        if (found.kind == jobs::FileRecognition::Kind::Accepted) {
            printLine(job.inName_ + ": ALREADY ENCRYPTED (" + toUpperAscii(std::string(found.format->name())) +
                      "). USE --force TO ENCRYPT IT AGAIN. NOTHING WAS WRITTEN.");
            return std::nullopt;
        }
    }

    auto refuseTerminal = [&job] {
        // Armored age text is text, as the age client lets it go to one.
        if (job.encrypt_ && !job.armor_ && !job.force_) {
            printLine("STANDARD OUTPUT IS A TERMINAL: CIPHERTEXT IS NOT WRITTEN TO ONE WITHOUT --force.");
            return true;
        }
        return false;
    };
    if (*o.output == "-")
        return ::isatty(STDOUT_FILENO) && refuseTerminal() ? std::nullopt : std::optional<StreamJob>(std::move(job));
    job.out_ = *o.output;
    struct stat ost{};
    if (::stat(job.out_.c_str(), &ost) != 0)
        return job;
    // Standard output under a name of its own (/dev/stdout, /dev/fd/1) is
    // written as -o - writes it.
    if (struct stat so{}; ::fstat(STDOUT_FILENO, &so) == 0 && posix::sameFile(ost, so)) {
        job.out_.clear();
        return ::isatty(STDOUT_FILENO) && refuseTerminal() ? std::nullopt : std::optional<StreamJob>(std::move(job));
    }
    if (posix::sameFile(ost, st) && input != "-") {
        printLine(job.out_ + ": THE OUTPUT IS THE INPUT ITSELF. LEAVE OUT -o TO CHANGE IT IN PLACE.");
        return std::nullopt;
    }
    // A pipe or a device is written into, as a shell's > writes into it:
    // never replaced by a file of ours, which would take a device's name
    // from everyone using it.
    if (S_ISFIFO(ost.st_mode) || S_ISCHR(ost.st_mode)) {
        job.intoStream_ = true;
        return job;
    }
    if (!S_ISREG(ost.st_mode)) {
        printLine(job.out_ + ": " + kNotFileTarget);
        return std::nullopt;
    }
    if (!job.force_) {
        printLine(job.out_ + ": FILE EXISTS. USE --force TO REPLACE IT. NOTHING WAS WRITTEN.");
        return std::nullopt;
    }
    // A symbolic link stays: the file it names is replaced.
    struct stat lst{};
    if (::lstat(job.out_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::canonical(job.out_, ec);
        if (ec) {
            printLine(job.out_ + ": " + systemErrorText(ec.value()) + ". NOTHING WAS WRITTEN.");
            return std::nullopt;
        }
        job.out_ = target.string();
    }
    return job;
}

int StreamJob::run(std::span<const std::uint8_t> password, const jobs::KeyOptions& keyOptions,
                   ProgressChoice progress, Env& env)
{
    // A key-table file's mode is in its trailer, at the end: a pipe is
    // spooled to reach it. An age file streams: each chunk goes out once it
    // has verified.
    posix::UniqueFd spooled;
    bool streamed = !seekable_;
    if (!encrypt_ && !seekable_) {
        if (!readHead(age::kDetectSize))
            return fail(inName_, systemErrorText(errno));
        streamed = age::detectFormat(head_) != age::Format::NotAge;
    }
    if (!encrypt_ && !seekable_ && !streamed) {
        std::string error;
        spooled = spool(env, head_, headEnded_, in_, size_, error);
        std::fill(head_.begin(), head_.end(), 0);
        head_.clear();
        if (!spooled.valid()) {
            printLine(error);
            return kExitSomeFiles;
        }
        in_ = spooled.get();
        base_ = 0;
        seekable_ = true;
    }

    const jobs::CommandKeys keys(password, keyOptions);
    const jobs::FileFormat* format = jobs::formatFor(mode_);
    if (!encrypt_ && streamed) {
        format = &jobs::ageFormat();
    } else if (!encrypt_) {
        auto probe = posix::probeDescriptor(in_, size_, base_);
        if (!probe)
            return fail(inName_, probe.message());
        const jobs::FileRecognition recognised = jobs::recogniseProbe(probe.value());
        if (recognised.kind != jobs::FileRecognition::Kind::Accepted)
            return fail(inName_, recognised.message);
        format = recognised.format;
    }
    if (!format)
        return fail(inName_, jobs::kUnknownModeRefusal);
    const cipher::Direction direction = encrypt_ ? cipher::Direction::Encrypt : cipher::Direction::Decrypt;
    const std::shared_ptr<const jobs::FormatKey> key = keys.keyFor(*format);
    if (Status refusal = format->keyRefusal(*key, direction); !refusal)
        return fail(inName_, refusal.message());
    auto started = format->start(*key, direction, seekable_ ? size_ : jobs::kUnknownLength, {});
    if (!started)
        return failStream(started.message());
    jobs::FileCodec& codec = *started.value();
    const std::uint64_t payload = seekable_ ? codec.inputLength() : 0;

    OutputFile file(env);
    posix::UniqueFd stream;
    int out = STDOUT_FILENO;
    if (intoStream_) {
        // No O_CREAT: what is opened is what was looked at, or nothing; a
        // FIFO's open waits for its reader.
        stream = posix::UniqueFd(::open(out_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        struct stat ost{};
        if (!stream.valid())
            return fail(out_, systemErrorText(errno));
        if (::fstat(stream.get(), &ost) != 0 || !(S_ISFIFO(ost.st_mode) || S_ISCHR(ost.st_mode)))
            return fail(out_, kNotFileTarget);
        if (encrypt_ && !force_ && ::isatty(stream.get()))
            return fail(out_, "A TERMINAL: CIPHERTEXT IS NOT WRITTEN TO ONE WITHOUT --force.");
        out = stream.get();
    } else if (!out_.empty()) {
        if (!file.open(out_))
            return fail(out_, systemErrorText(errno));
        out = file.fd();
    }
    const std::string outName = out_.empty() ? "STANDARD OUTPUT" : out_;
    // A pipe's default 64 KiB makes a system call of every few pages on
    // both sides: a larger one lets the other program run ahead.
    widenPipe(in_);
    widenPipe(out);
    // The output is written beside the next piece's work.
    jobs::ChunkWriter writer(env, out, true, kStreamAhead);
    ProgressDisplay display(seekable_ ? progress : ProgressChoice::Off, {payload});
    // The codec is told which piece is the last: a seekable input knows its
    // length, a pipe is read one byte ahead (a piece ahead would hold a
    // megabyte more for the whole stream).
    std::vector<std::uint8_t> buf(jobs::kPieceSize);
    std::uint64_t done = 0;
    auto readPiece = [&](std::vector<std::uint8_t>& into) -> ssize_t {
        if (!seekable_)
            return readStream(into.data());
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(jobs::kPieceSize, payload - done));
        const ssize_t got = posix::preadFull(in_, into.data(), want, base_ + static_cast<off_t>(done));
        if (got >= 0 && static_cast<std::size_t>(got) < want) {
            errno = EIO;  // the file shrank under us
            return -1;
        }
        return got;
    };
    ssize_t got = readPiece(buf);
    for (;;) {
        if (got < 0)
            return fail(inName_, systemErrorText(errno));
        const std::size_t len = static_cast<std::size_t>(got);
        bool last;
        if (seekable_) {
            last = done + len >= payload;
        } else if (len < jobs::kPieceSize) {
            last = true;
        } else {
            const std::optional<bool> ended = streamEnded();
            if (!ended)
                return fail(inName_, systemErrorText(errno));
            last = *ended;
        }
        auto n = codec.transform(buf, len, last);
        if (!n)
            return failStream(n.message());
        if (Status w = writer.submit(buf, n.value()); !w)
            return fail(outName, w.message());
        done += len;
        display.update(0, done, payload);
        if (last)
            break;
        got = readPiece(buf);
    }
    if (Status w = writer.finish(); !w)
        return fail(outName, w.message());
    secureZero(buf);
    if (!out_.empty() && !intoStream_) {
        display.syncing();
        // Changed into something else while the job ran: left alone.
        if (struct stat now{}; ::lstat(out_.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
            return fail(out_, kNotFileTarget);
        if (!file.publish(outMode_, force_))
            return fail(out_, systemErrorText(errno));
    }
    display.fileDone(0);
    display.finish();
    if (verbose_)
        printLine(outName + ": written");
    return kExitOk;
}

}  // namespace talvorin::cli
