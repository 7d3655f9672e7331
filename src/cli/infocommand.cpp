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

namespace talvorin::cli {

namespace {

// Standard input read to its end, keeping only its length and last bytes.
cipher::TrailerCheck checkStandardInput()
{
    std::uint8_t tail[cipher::kTrailerSize];
    std::size_t kept = 0;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            cipher::TrailerCheck failed;
            failed.kind = cipher::TrailerCheck::Kind::Failed;
            failed.message = systemErrorText(errno);
            return failed;
        }
        if (n == 0)
            break;
        const std::size_t got = static_cast<std::size_t>(n);
        length += got;
        if (got >= sizeof tail) {
            std::memcpy(tail, buf.data() + got - sizeof tail, sizeof tail);
            kept = sizeof tail;
        } else {
            const std::size_t keep = std::min(kept, sizeof tail - got);
            std::memmove(tail, tail + kept - keep, keep);
            std::memcpy(tail + keep, buf.data(), got);
            kept = keep + got;
        }
    }
    return cipher::classifyTrailer(length, std::span<const std::uint8_t>(tail, kept));
}

}  // namespace

int runInfo(const Options& o)
{
    const FileList list = collectFiles(o.files, o.recursive, false);
    bool bad = list.failed;
    for (const std::string& f : list.files) {
        const bool isStdin = f == "-";
        cipher::TrailerCheck check;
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
            check = cipher::checkTrailer(f);
        }
        const std::string name = isStdin ? "-" : f;
        if (check.kind == cipher::TrailerCheck::Kind::Failed) {
            printLine(name + ": " + check.message);
            bad = true;
        } else if (check.accepted()) {
            std::printf("%s: encrypted, %s mode\n", name.c_str(), check.mode == cipher::Mode::Text ? "text" : "full");
        } else {
            std::printf("%s: not encrypted\n", name.c_str());
        }
    }
    std::fflush(stdout);
    return bad ? kExitSomeFiles : kExitOk;
}

}  // namespace talvorin::cli
