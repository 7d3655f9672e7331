#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "jobs/fileformat.h"

namespace talvorin::cli {

// One file's identity beside its index in a list. Sorted, these flat records
// find the files that are one, and take a fraction of the memory a map over
// a hundred thousand names would.
struct FileIdentity {
    dev_t dev;
    ino_t ino;
    std::size_t file;
    bool operator<(const FileIdentity& o) const
    {
        return std::tie(dev, ino, file) < std::tie(o.dev, o.ino, o.file);
    }
};

// What the one look at a name, when the list was made, saw of the file it
// names (through a symbolic link, of the file the link points to). It finds
// repeats, sizes the progress line, groups the workers and, asked for, tells
// the format a file is in and the secrets it needs. A look may be stale by
// the time the job runs (the password prompt can wait for minutes), and
// that is harmless: every job opens its file afresh and refuses it when it
// is no longer in the format the look found, so the most a stale look costs
// is a wrong figure on the line, a group that need not have kept its order,
// or one that should have (a name made a link into a directory without
// anonymous temps meanwhile), whose job then finds the temporary name held
// and says so, leaving its file as it was.
struct FileLook {
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;
    mode_t mode = 0;    // 0: the name could not be looked at
    bool link = false;  // the name itself is a symbolic link
    // Found below a folder that -r walked, and looked at there: the job
    // opens this file or none (see jobs/treewalk.h).
    bool walked = false;
    // When asked for, the format a regular file is already encrypted in: one
    // more than its place in jobs::fileFormats(), 0 for none; and what
    // decrypting it asks for. Both fit where the record would be padding.
    std::uint8_t encryptedAs = 0;
    std::uint8_t needs = 0;  // jobs::SecretNeeds::bits()

    const jobs::FileFormat* format() const;
    bool sameFile(const struct stat& st) const { return st.st_dev == dev && st.st_ino == ino; }
    jobs::SecretNeeds secretNeeds() const { return jobs::SecretNeeds::fromBits(needs); }
    // The recognition the look made, for the loops to take instead of one
    // of their own; only for a file it found in a format.
    jobs::FileRecognition recognition() const;
};

// Looks at `name` as the list does: lstat, and stat only behind a link;
// with `recognise`, a regular file's ends too.
FileLook lookAt(const char* name, bool recognise = false);

struct FileList {
    std::vector<std::string> files;
    std::vector<FileLook> looks;  // one for each of files
    bool failed = false;          // a directory could not be read to its end

    // Keeps, in order, the files `keep(i)` says yes to, each with its look;
    // `keep` is asked once for each, in order, by its index before any moves.
    template <class Keep>
    void retain(Keep keep)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!keep(i))
                continue;
            if (kept != i) {
                files[kept] = std::move(files[i]);
                looks[kept] = looks[i];
            }
            ++kept;
        }
        files.resize(kept);
        looks.resize(kept);
    }
};

// What a command takes of the files named to it.
enum class Takes {
    Plain,      // encrypt: any regular file (an encrypted one is judged apart)
    Encrypted,  // decrypt: a file in one of the formats
    Legacy,     // convert: a file in a format other than age's
};

// Whether the command may take `file`, judged from its look (taken with
// `recognise` for Encrypted and Legacy) before anything is asked: when it
// may not (missing, a directory, a device or pipe, not encrypted, already
// an age file), says why as its job would and returns false. The name "-"
// is left to the command.
bool takeable(const std::string& file, const FileLook& look, Takes takes);

// The files a command works on, in the order named. With `recursive`, a
// directory gives the regular files below it, sorted by name; symbolic
// links below it are not followed and each is reported once as skipped, as
// are devices, pipes and sockets. Without it a directory stays in the list,
// for the job to refuse. A file named twice (the same device and inode
// under another spelling or through a symbolic link) is taken once, and the
// repeat is reported. `quiet` keeps these notes to itself; errors still show.
// The names are looked at over up to `threads` threads; with `recognise`
// each look tells the format a file is already encrypted in.
FileList collectFiles(const std::vector<std::string>& named, bool recursive, bool quiet, unsigned threads = 1,
                      bool recognise = false);

// Runs `each(i)` for every i below `count`, spread over up to `threads`
// threads, this one among them. For looks at many files: each costs a few
// system calls, and a few files are done faster than threads are started.
void spreadOver(std::size_t count, unsigned threads, void (*each)(void*, std::size_t), void* context);
template <class Each>
void spreadOver(std::size_t count, unsigned threads, Each&& each)
{
    using Call = std::remove_reference_t<Each>;
    spreadOver(count, threads, [](void* c, std::size_t i) { (*static_cast<Call*>(c))(i); }, &each);
}

}  // namespace talvorin::cli
