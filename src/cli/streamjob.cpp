#include "cli/streamjob.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "common/env.h"
#include "common/securezero.h"
#include "common/status.h"
#include "jobs/filecommands.h"

namespace talvorin::cli {

namespace fs = std::filesystem;

namespace {

// Whole blocks, so that each read restarts its positions where a file's do.
constexpr std::size_t kChunk = 32 * cipher::kBlockSize;

// Reads up to `want` bytes, fewer only at the end of the input.
ssize_t readFull(int fd, std::uint8_t* buf, std::size_t want)
{
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool writeFull(int fd, const std::uint8_t* buf, std::size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        buf += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool preadFull(int fd, std::uint8_t* buf, std::size_t len, off_t at)
{
    while (len > 0) {
        const ssize_t n = ::pread(fd, buf, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        buf += n;
        len -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

mode_t currentUmask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

fs::path directoryOf(const std::string& file)
{
    const fs::path dir = fs::path(file).parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// The output file of its own: anonymous where the disk allows, otherwise
// a fresh name beside FILE, removed again unless it is renamed.
class OutputFile {
public:
    bool open(const std::string& target)
    {
        target_ = target;
        fd_ = posix::UniqueFd(::open(directoryOf(target).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
        if (fd_.valid())
            return true;
        std::string name = (directoryOf(target) / ".talvorin-out-XXXXXX").string();
        fd_ = posix::UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd_.valid())
            return false;
        named_ = name;
        return true;
    }
    ~OutputFile()
    {
        if (!named_.empty())
            ::unlink(named_.c_str());
    }
    int fd() const { return fd_.get(); }

    // Gives the synced output its name; EEXIST without `replace` when FILE exists.
    bool publish(mode_t mode, bool replace)
    {
        if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0)
            return false;
        Env& env = systemEnv();
        if (named_.empty()) {
            const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
            if (!replace)
                return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
                       synced();
            // A name of its own first, then renamed over FILE.
            for (int attempt = 0; attempt < 100; ++attempt) {
                const std::string name = (directoryOf(target_) / (".talvorin-out-" + std::to_string(::getpid()) +
                                                                  "-" + std::to_string(attempt)))
                                             .string();
                if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    named_ = name;
                    break;
                }
                if (errno != EEXIST)
                    return false;
            }
            if (named_.empty())
                return false;
        }
        const int rc = replace ? env.rename(named_.c_str(), target_.c_str())
                               : env.renameNoReplace(named_.c_str(), target_.c_str());
        if (rc != 0)
            return false;
        named_.clear();
        return synced();
    }

private:
    bool synced()
    {
        posix::syncDirectory(systemEnv(), directoryOf(target_));
        return true;
    }
    std::string target_;
    posix::UniqueFd fd_;
    std::string named_;  // a name to remove when the job does not finish
};

// Standard input copied to an anonymous file, so that a decryption can read
// the trailer at its end first without holding the data in memory.
posix::UniqueFd spool(int in, std::uint64_t& size, std::string& error)
{
    const char* env = ::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    posix::UniqueFd fd(::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        std::string name = dir + "/talvorin-spool-XXXXXX";
        fd = posix::UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.valid())
            ::unlink(name.c_str());
    }
    if (!fd.valid()) {
        error = dir + ": " + systemErrorText(errno);
        return {};
    }
    std::vector<std::uint8_t> buf(kChunk);
    size = 0;
    for (;;) {
        const ssize_t n = readFull(in, buf.data(), buf.size());
        if (n < 0) {
            error = "STANDARD INPUT: " + systemErrorText(errno);
            return {};
        }
        if (n == 0)
            break;
        if (!writeFull(fd.get(), buf.data(), static_cast<std::size_t>(n))) {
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

    if (job.encrypt_ && job.seekable_ && !job.force_ && job.size_ >= cipher::kTrailerSize) {
        std::uint8_t tail[cipher::kTrailerSize];
        if (preadFull(job.in_, tail, sizeof tail, job.base_ + static_cast<off_t>(job.size_ - sizeof tail)) &&
            cipher::classifyTrailer(job.size_, tail).accepted()) {
            printLine(job.inName_ + ": ALREADY ENCRYPTED. USE --force TO ENCRYPT IT AGAIN. NOTHING WAS WRITTEN.");
            return std::nullopt;
        }
    }

    if (*o.output == "-") {
        if (job.encrypt_ && ::isatty(STDOUT_FILENO) && !job.force_) {
            printLine("STANDARD OUTPUT IS A TERMINAL: CIPHERTEXT IS NOT WRITTEN TO ONE WITHOUT --force.");
            return std::nullopt;
        }
        return job;
    }
    job.out_ = *o.output;
    struct stat ost{};
    if (::stat(job.out_.c_str(), &ost) == 0) {
        if (posix::sameFile(ost, st) && input != "-") {
            printLine(job.out_ + ": THE OUTPUT IS THE INPUT ITSELF. LEAVE OUT -o TO CHANGE IT IN PLACE.");
            return std::nullopt;
        }
        if (!job.force_) {
            printLine(job.out_ + ": FILE EXISTS. USE --force TO REPLACE IT. NOTHING WAS WRITTEN.");
            return std::nullopt;
        }
    }
    return job;
}

int StreamJob::run(std::span<const std::uint8_t> password, ProgressChoice progress)
{
    posix::UniqueFd spooled;
    if (!encrypt_ && !seekable_) {
        std::string error;
        spooled = spool(in_, size_, error);
        if (!spooled.valid()) {
            printLine(error);
            return kExitSomeFiles;
        }
        in_ = spooled.get();
        base_ = 0;
        seekable_ = true;
    }

    cipher::Mode mode = mode_;
    std::uint64_t payload = size_;
    if (!encrypt_) {
        if (size_ < cipher::kTrailerSize)
            return fail(inName_, std::string(cipher::kTooShortRefusal));
        std::uint8_t tail[cipher::kTrailerSize];
        if (!preadFull(in_, tail, sizeof tail, base_ + static_cast<off_t>(size_ - sizeof tail)))
            return fail(inName_, systemErrorText(errno));
        const cipher::TrailerCheck check = cipher::classifyTrailer(size_, tail);
        if (!check.accepted())
            return fail(inName_, check.message);
        mode = check.mode;
        payload = size_ - cipher::kTrailerSize;
    }

    OutputFile file;
    int out = STDOUT_FILENO;
    if (!out_.empty()) {
        if (!file.open(out_))
            return fail(out_, systemErrorText(errno));
        out = file.fd();
    }
    const cipher::Direction direction = encrypt_ ? cipher::Direction::Encrypt : cipher::Direction::Decrypt;
    cipher::KeyTable table = cipher::buildKeyTable(password, mode);
    cipher::KeyStream stream(cipher::prepareTable(table));
    secureZero(table.entries);
    ProgressDisplay display(seekable_ ? progress : ProgressChoice::Off, {payload});
    std::vector<std::uint8_t> buf(kChunk + cipher::kTrailerSize);
    std::uint64_t done = 0;
    off_t at = base_;
    for (;;) {
        std::size_t want = kChunk;
        if (seekable_)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, payload - done));
        if (want == 0)
            break;
        ssize_t got;
        if (seekable_) {
            got = preadFull(in_, buf.data(), want, at) ? static_cast<ssize_t>(want) : -1;
            at += static_cast<off_t>(want);
        } else {
            got = readFull(in_, buf.data(), want);
        }
        if (got < 0)
            return fail(inName_, systemErrorText(errno));
        if (got == 0)
            break;
        stream.transformBlocks(std::span<std::uint8_t>(buf.data(), static_cast<std::size_t>(got)), direction);
        if (!writeFull(out, buf.data(), static_cast<std::size_t>(got)))
            return fail(out_.empty() ? "STANDARD OUTPUT" : out_, systemErrorText(errno));
        done += static_cast<std::uint64_t>(got);
        display.update(0, done, payload);
        if (!seekable_ && static_cast<std::size_t>(got) < want)
            break;
    }
    if (encrypt_) {
        const std::string_view trailer = cipher::trailerFor(mode);
        if (!writeFull(out, reinterpret_cast<const std::uint8_t*>(trailer.data()), trailer.size()))
            return fail(out_.empty() ? "STANDARD OUTPUT" : out_, systemErrorText(errno));
    }
    std::fill(buf.begin(), buf.end(), 0);
    if (!out_.empty()) {
        display.syncing();
        if (!file.publish(outMode_, force_))
            return fail(out_, systemErrorText(errno));
    }
    display.fileDone(0);
    display.finish();
    if (verbose_)
        printLine((out_.empty() ? std::string("STANDARD OUTPUT") : out_) + ": written");
    return kExitOk;
}

}  // namespace talvorin::cli
