#include "cli/filelist.h"

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <utility>

#include "cli/output.h"
#include "common/env.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "common/workers.h"
#include "jobs/filecommands.h"
#include "jobs/fileformat.h"
#include "jobs/treewalk.h"

namespace talvorin::cli {

namespace {

void fill(FileLook& look, const struct stat& st)
{
    look.dev = st.st_dev;
    look.ino = st.st_ino;
    look.size = static_cast<std::uint64_t>(st.st_size);
    look.mode = st.st_mode;
}

// The place in jobs::fileFormats(), plus one, of the format the regular
// file `name` is already encrypted in (0 for none) into `look`, with what
// decrypting it needs. The look before found it a regular file, so it is
// opened at once: the name need not be judged again before the open, as a
// look at one name alone would.
void recogniseInto(const char* name, FileLook& look)
{
    const posix::UniqueFd fd(::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (look.walked ? O_NOFOLLOW : 0)));
    struct stat st{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Another file under the name than the walk found: its job refuses it.
    if (look.walked && !look.sameFile(st))
        return;
    const jobs::FileRecognition check = jobs::recogniseOpenFile(fd.get(), static_cast<std::uint64_t>(st.st_size));
    if (check.kind != jobs::FileRecognition::Kind::Accepted)
        return;
    const auto formats = jobs::fileFormats();
    const auto at = std::find(formats.begin(), formats.end(), check.format);
    if (at == formats.end())
        return;
    look.encryptedAs = static_cast<std::uint8_t>(at - formats.begin() + 1);
    look.needs = check.needs.bits();
}

}  // namespace

const jobs::FileFormat* FileLook::format() const
{
    const auto formats = jobs::fileFormats();
    return encryptedAs == 0 || encryptedAs > formats.size() ? nullptr : formats[encryptedAs - 1];
}

jobs::FileRecognition FileLook::recognition() const
{
    jobs::FileRecognition r;
    r.kind = jobs::FileRecognition::Kind::Accepted;
    r.format = format();
    r.needs = secretNeeds();
    return r;
}

bool takeable(const std::string& file, const FileLook& look, Takes takes)
{
    if (file == "-")
        return true;
    std::string why;
    if (look.mode == 0) {
        struct stat st{};
        why = ::stat(file.c_str(), &st) != 0 ? systemErrorText(errno) : std::string();
    } else if (S_ISDIR(look.mode)) {
        why = systemErrorText(EISDIR);
    } else if (!S_ISREG(look.mode)) {
        why = std::string(posix::kNotRegularFile);
    } else if (takes != Takes::Plain && !look.format()) {
        // The list's look keeps no refusal text: a second look says why.
        const jobs::FileRecognition found = jobs::recogniseFile(file);
        if (found.kind != jobs::FileRecognition::Kind::Accepted)
            why = found.message;
    } else if (takes == Takes::Legacy && !jobs::convertible(look.recognition())) {
        why = jobs::kNotLegacyRefusal;
    }
    if (why.empty())
        return true;
    printLine(file + ": " + why);
    return false;
}

FileLook lookAt(const char* name, bool recognise)
{
    FileLook look;
    struct stat st{};
    if (::lstat(name, &st) != 0)
        return look;
    // Only a link needs a second call: for anything else lstat saw what
    // stat would.
    if (S_ISLNK(st.st_mode)) {
        look.link = true;
        if (::stat(name, &st) != 0)
            return look;
    }
    fill(look, st);
    if (recognise && S_ISREG(st.st_mode))
        recogniseInto(name, look);
    return look;
}

void spreadOver(std::size_t count, unsigned threads, void (*each)(void*, std::size_t), void* context)
{
    // Taken a few at a time: neighbours share a cache line, and one shared
    // counter bumped per file would be a contended line of its own.
    constexpr std::size_t kChunk = 16;
    constexpr std::size_t kFilesPerThread = 64;
    const std::size_t pool =
        std::min<std::size_t>(std::max(threads, 1u), (count + kFilesPerThread - 1) / kFilesPerThread);
    // As for the workers after it: a malloc arena a thread would hold on to
    // memory the rest of the call never uses.
    if (pool > 1)
        (void)::mallopt(M_ARENA_MAX, 2);
    parallelFor(count, static_cast<unsigned>(std::max<std::size_t>(pool, 1)), kChunk,
                [&](std::size_t i) { each(context, i); });
}

FileList collectFiles(const std::vector<std::string>& named, bool recursive, bool quiet, unsigned threads,
                      bool recognise)
{
    FileList list;
    std::vector<std::string>& all = list.files;
    // A file found below a folder has its look from the walk, taken
    // relative to its folder; a name given is looked at below.
    const jobs::FolderWalk walk{[&](const std::string& path, const struct stat& st) {
                                    all.push_back(path);
                                    FileLook& look = list.looks.emplace_back();
                                    fill(look, st);
                                    look.walked = true;
                                },
                                [&](const std::string& line, bool skipped) {
                                    if (!skipped || !quiet)
                                        printLine(line);
                                }};
    for (const std::string& name : named) {
        struct stat st{};
        if (recursive && name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            list.failed = !jobs::walkFolder(systemEnv(), name, walk) || list.failed;
        } else {
            all.push_back(name);
            list.looks.emplace_back();
        }
    }
    // One that cannot be looked at is left to the job, which says why.
    spreadOver(all.size(), threads, [&](std::size_t i) {
        FileLook& look = list.looks[i];
        if (look.walked) {
            if (recognise)
                recogniseInto(all[i].c_str(), look);
        } else if (all[i] != "-") {
            look = lookAt(all[i].c_str(), recognise);
        }
    });
    std::vector<FileIdentity> seen;
    seen.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const FileLook& look = list.looks[i];
        if (look.mode != 0 && !S_ISDIR(look.mode))
            seen.push_back({look.dev, look.ino, i});
    }
    std::sort(seen.begin(), seen.end());
    // A repeat points at the first name of its file; a first at itself.
    std::vector<std::size_t> first(all.size());
    std::iota(first.begin(), first.end(), std::size_t{0});
    for (std::size_t k = 1; k < seen.size(); ++k)
        if (seen[k].dev == seen[k - 1].dev && seen[k].ino == seen[k - 1].ino)
            first[seen[k].file] = first[seen[k - 1].file];
    seen = {};
    // The names kept close up in place; a kept one's entry becomes its new
    // place, where its repeats find it.
    std::size_t kept = 0;
    list.retain([&](std::size_t i) {
        if (first[i] != i) {
            if (!quiet)
                printLine(all[i] + ": THE SAME FILE AS " + all[first[first[i]]] + "; TAKEN ONCE");
            return false;
        }
        first[i] = kept++;
        return true;
    });
    return list;
}

}  // namespace talvorin::cli
