#include "cli/streamjob.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "common/securezero.h"
#include "jobs/fileformat.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "common/env.h"
#include "common/securezero.h"
#include "common/status.h"
#include "jobs/filecommands.h"
#include "jobs/tempoutput.h"
#include "jobs/wipe.h"

namespace talvorin::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotFileTarget =
    "NOT A REGULAR FILE, A PIPE OR A CHARACTER DEVICE: -o WRITES INTO NOTHING ELSE. NOTHING WAS WRITTEN.";

mode_t currentUmask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// The output's name until its rename, where it needs one.
const std::string kTempPrefix = ".talvorin-out-";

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
posix::UniqueFd spool(Env& env, int in, std::uint64_t& size, std::string& error)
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
    std::vector<std::uint8_t> buf(jobs::kPieceSize);
    size = 0;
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

}  // namespace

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
        if (job.encrypt_ && !job.force_) {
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

int StreamJob::run(std::span<const std::uint8_t> password, ProgressChoice progress, Env& env)
{
    posix::UniqueFd spooled;
    if (!encrypt_ && !seekable_) {
        std::string error;
        spooled = spool(env, in_, size_, error);
        if (!spooled.valid()) {
            printLine(error);
            return kExitSomeFiles;
        }
        in_ = spooled.get();
        base_ = 0;
        seekable_ = true;
    }

    const jobs::CommandKeys keys(password);
    const jobs::FileFormat* format = jobs::formatFor(mode_);
    if (!encrypt_) {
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
    auto started = format->start(*keys.keyFor(*format), direction, seekable_ ? size_ : jobs::kUnknownLength, {});
    if (!started)
        return fail(inName_, started.message());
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
    ProgressDisplay display(seekable_ ? progress : ProgressChoice::Off, {payload});
    // The codec is told which piece is the last: a seekable input knows its
    // length, a pipe is read one piece ahead.
    std::vector<std::uint8_t> buf(jobs::kPieceSize), ahead(jobs::kPieceSize);
    std::uint64_t done = 0;
    auto readPiece = [&](std::vector<std::uint8_t>& into) -> ssize_t {
        if (!seekable_)
            return posix::readFull(in_, into.data(), jobs::kPieceSize);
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
        ssize_t next = 0;
        bool last;
        if (seekable_) {
            last = done + len >= payload;
        } else if (len < jobs::kPieceSize) {
            last = true;
        } else {
            next = readPiece(ahead);
            if (next < 0)
                return fail(inName_, systemErrorText(errno));
            last = next == 0;
        }
        auto n = codec.transform(buf, len, last);
        if (!n)
            return fail(inName_, n.message());
        if (!posix::writeFull(env, out, buf.data(), n.value()))
            return fail(outName, systemErrorText(errno));
        done += len;
        display.update(0, done, payload);
        if (last)
            break;
        if (seekable_) {
            got = readPiece(buf);
        } else {
            std::swap(buf, ahead);
            got = next;
        }
    }
    secureZero(buf);
    secureZero(ahead);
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
