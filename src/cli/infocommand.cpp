/*
 * Tells, for each named file or for standard input, whether it is encrypted and in which format,
 * without asking for a password. The names are first expanded into a list; then each entry is
 * reduced to a probe of its length, first bytes and last bytes, which jobs::recogniseProbe judges.
 * Standard input has its probe built chunk by chunk, while a file is opened and probed through its
 * descriptor. A failure on one entry is printed and remembered for the exit code, and the loop
 * goes on to the next.
 */
#include "cli/infocommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/trailer.h"
#include "cli/filelist.h"
#include "cli/output.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/fileformat.h"
#include "jobs/filejob.h"

namespace talvorin::cli {

namespace {

// Standard input, read to its end, judged by its length and last bytes.
jobs::FileRecognition checkStandardInput()
{
    posix::FileProbe probe;
    std::string buf;
    for (;;) {
        buf.clear();
        if (!posix::readToEnd(STDIN_FILENO, buf, 1 << 16)) {
            jobs::FileRecognition failed;
            failed.kind = jobs::FileRecognition::Kind::Failed;
            failed.message = systemErrorText(errno);
            return failed;
        }
        // An empty chunk is the end of the input; input with no bytes at all leaves the probe at
        // length 0 and is still judged.
        if (buf.empty())
            break;
        const std::size_t got = buf.size();
        if (probe.head.size() < posix::kProbeBytes)
            probe.head.insert(probe.head.end(), buf.begin(),
                              buf.begin() + static_cast<std::ptrdiff_t>(std::min(got, posix::kProbeBytes - probe.head.size())));
        probe.length += got;
        // The tail slides over the stream, so memory stays bounded however long the input is: a
        // full tail of kProbeBytes that gains a 10-byte chunk drops its 10 oldest bytes.
        probe.tail.insert(probe.tail.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
        if (probe.tail.size() > posix::kProbeBytes)
            probe.tail.erase(probe.tail.begin(), probe.tail.end() - static_cast<std::ptrdiff_t>(posix::kProbeBytes));
    }
    return jobs::recogniseProbe(probe);
}

}  // namespace

int runInfo(const Options& o)
{
    const FileList list = collectFiles(o.files, o.recursive, false);
    // A directory that could not be read to its end makes the exit code kExitSomeFiles, even when
    // every file listed is reported well.
    bool bad = list.failed;
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        const std::string& f = list.files[i];
        const FileLook& look = list.looks[i];
        const bool isStdin = f == "-";
        jobs::FileRecognition check;
        if (isStdin) {
            check = checkStandardInput();
        } else {
            // Only a regular file is read: a FIFO would hang, a device never
            // end. A file found below a folder is the one found there or none.
            auto opened = posix::openRegularInput(f, look.walked ? posix::Links::Refuse : posix::Links::Follow);
            // A walked file has changed if the opened one has another device or inode, or if the
            // open failed with ELOOP, as it does when a symbolic link now has the name. Other open
            // errors fall through to the next check.
            if (look.walked && (opened ? !look.sameFile(opened.value().info)
                                       : opened.message() == systemErrorText(ELOOP))) {
                printLine(f + ": " + jobs::kNotTheWalkedFile);
                bad = true;
                continue;
            }
            if (!opened) {
                printLine(f + ": " + opened.message());
                bad = true;
                continue;
            }
            const auto probe = posix::probeDescriptor(opened.value().fd.get(),
                                                      static_cast<std::uint64_t>(opened.value().info.st_size));
            if (probe) {
                check = jobs::recogniseProbe(probe.value());
            } else {
                check.kind = jobs::FileRecognition::Kind::Failed;
                check.message = probe.message();
            }
        }
        const std::string name = shownText(f);
        // A refusal normally just means "not encrypted", which is an answer and leaves the exit
        // code alone; only this one refusal counts as an error.
        if (check.kind == jobs::FileRecognition::Kind::Failed ||
            (check.kind == jobs::FileRecognition::Kind::Refused && check.message == jobs::kAgeWithTrailerRefusal)) {
            printLine(f + ": " + check.message);
            bad = true;
        } else if (check.kind == jobs::FileRecognition::Kind::Accepted) {
            // The format's name is printed by its length, so it need not end in a null byte.
            std::printf("%s: encrypted, %.*s\n", name.c_str(), static_cast<int>(check.format->name().size()),
                        check.format->name().data());
        } else {
            std::printf("%s: not encrypted\n", name.c_str());
        }
    }
    std::fflush(stdout);
    return bad ? kExitSomeFiles : kExitOk;
}

}  // namespace talvorin::cli
