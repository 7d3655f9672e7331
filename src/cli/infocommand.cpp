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
        if (buf.empty())
            break;
        const std::size_t got = buf.size();
        if (probe.head.size() < posix::kProbeBytes)
            probe.head.insert(probe.head.end(), buf.begin(),
                              buf.begin() + static_cast<std::ptrdiff_t>(std::min(got, posix::kProbeBytes - probe.head.size())));
        probe.length += got;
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
    bool bad = list.failed;
    for (const std::string& f : list.files) {
        const bool isStdin = f == "-";
        jobs::FileRecognition check;
        if (isStdin) {
            check = checkStandardInput();
        } else {
            // Only a regular file is read: a FIFO would hang, a device never end.
            auto opened = posix::openRegularInput(f);
            if (!opened) {
                printLine(f + ": " + opened.message());
                bad = true;
                continue;
            }
            check = jobs::recogniseFile(f);
        }
        const std::string name = isStdin ? "-" : f;
        if (check.kind == jobs::FileRecognition::Kind::Failed) {
            printLine(name + ": " + check.message);
            bad = true;
        } else if (check.kind == jobs::FileRecognition::Kind::Accepted) {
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
