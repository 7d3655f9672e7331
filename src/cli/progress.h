#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cli/options.h"

namespace talvorin::cli {

// The one line on standard error that shows how far the whole command has
// come (bytes and files done of all, rate, time left), and the messages
// that must not run into it. On a terminal the line is redrawn in place and
// left standing at the end; elsewhere (--progress into a file or a pipe) it
// is a plain line at most once a second, and a last one at the end. Safe to
// call from every worker.
class ProgressDisplay {
public:
    // `sizes`: each file's expected size, by index.
    ProgressDisplay(ProgressChoice choice, std::vector<std::uint64_t> sizes);

    // File `index` has `done` of its `total` bytes written.
    void update(std::size_t index, std::uint64_t done, std::uint64_t total);
    // File `index` is over: done, or refused or failed (`ok` false), which
    // the line counts apart.
    void fileDone(std::size_t index, bool ok = true);
    // The command's last step: the directories are being synced.
    void syncing();
    // A message line (it gets the program's name in front).
    void message(const std::string& text);
    // Leaves the final line, where the line was shown at all.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void drawLocked(Clock::time_point now, bool final);
    std::string lineLocked(Clock::time_point now, bool final, std::size_t width) const;
    void clearLocked();

    const bool enabled_;
    const bool terminal_;
    const Clock::time_point start_;
    std::mutex mutex_;
    std::vector<std::uint64_t> sizes_;
    std::vector<std::uint64_t> done_;
    std::vector<char> over_;
    std::vector<char> written_;
    std::uint64_t total_ = 0;
    std::uint64_t doneBytes_ = 0;
    std::size_t filesDone_ = 0;
    std::size_t filesNotDone_ = 0;
    // The rate counts only the time bytes were flowing, between pieces of a
    // file under way: a file's key derivation (seconds of scrypt) or a sync
    // stalls the flow, and an average over it would promise hours for what
    // takes seconds.
    Clock::time_point lastFlow_{};
    Clock::duration flowTime_{};
    std::uint64_t flowBytes_ = 0;
    std::size_t writing_ = 0;  // files with every byte written, not yet over (syncing)
    bool syncingAll_ = false;
    bool shown_ = false;      // a line was drawn
    bool standing_ = false;   // the terminal's cursor sits at the end of the line
    bool finished_ = false;
    Clock::time_point lastDraw_{};
    Clock::duration delay_{};
};

// "1.5 GiB": the size in binary units.
std::string humanBytes(double bytes);

}  // namespace talvorin::cli
