#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "cli/output.h"

namespace talvorin::cli {

namespace {

// A command shorter than this shows no line unless forced; one of this
// many bytes shows it from the start, as it takes longer on any disk.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr std::uint64_t kShowAtOnceFrom = std::uint64_t{1} << 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr auto kPlainEvery = std::chrono::seconds(1);
// A wait this long before a file's first bytes is no flow (scrypt takes
// longer at its lowest work factor).
constexpr auto kStall = std::chrono::milliseconds(250);
// Flow shorter than this gives no estimate yet.
constexpr auto kEstimateAfter = std::chrono::milliseconds(300);

// Rounds to whole seconds and shows hours only when there are some: 75 gives "1:15", 3725 gives
// "1:02:05". A negative time becomes "0:00".
std::string clockTime(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// Falls back to 80 columns when standard error is no terminal or reports a width of zero.
std::size_t terminalWidth()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

}  // namespace

// Divides by 1024 until the value is below that or the units run out: 1536 gives "1.5 KiB", while
// 1023 stays "1023 B". Beyond TiB the number just grows.
std::string humanBytes(double bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t u = 0;
    while (bytes >= 1024 && u + 1 < std::size(units)) {
        bytes /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return buf;
}

// The parameter is moved from, so the per-file vectors and the total take their values from
// sizes_. Members are initialised in the order of their declaration, so sizes_ must be declared
// before them.
ProgressDisplay::ProgressDisplay(ProgressChoice choice, std::vector<std::uint64_t> sizes)
    : enabled_(choice == ProgressChoice::Forced || (choice == ProgressChoice::Auto && ::isatty(STDERR_FILENO))),
      terminal_(::isatty(STDERR_FILENO)),
      start_(Clock::now()),
      sizes_(std::move(sizes)),
      done_(sizes_.size(), 0),
      over_(sizes_.size(), 0),
      written_(sizes_.size(), 0),
      total_(std::accumulate(sizes_.begin(), sizes_.end(), std::uint64_t{0}))
{
    delay_ = choice == ProgressChoice::Forced || total_ >= kShowAtOnceFrom ? Clock::duration::zero()
                                                                            : Clock::duration(kShowAfter);
}

void ProgressDisplay::update(std::size_t index, std::uint64_t done, std::uint64_t total)
{
    if (!enabled_ || index >= sizes_.size())
        return;
    std::lock_guard lock(mutex_);
    if (over_[index])
        return;
    // A file that grew or shrank since it was counted.
    if (total != sizes_[index]) {
        total_ = total_ - sizes_[index] + total;
        sizes_[index] = total;
    }
    const auto now = Clock::now();
    if (done > done_[index]) {
        // A file's first bytes come after its key was derived: a long wait
        // before them is no flow. Its later pieces are flow however slow
        // the disk, and so are small files in quick succession.
        if (lastFlow_ != Clock::time_point{} && (done_[index] > 0 || now - lastFlow_ < kStall)) {
            flowTime_ += now - lastFlow_;
            flowBytes_ += done - done_[index];
        }
        lastFlow_ = now;
    }
    doneBytes_ = doneBytes_ - done_[index] + done;
    done_[index] = done;
    // Every byte written: the job syncs before it renames.
    const bool newlyWritten = !written_[index] && total > 0 && done >= total;
    if (newlyWritten) {
        written_[index] = 1;
        ++writing_;
    }
    const auto every = terminal_ ? Clock::duration(kRedrawEvery) : Clock::duration(kPlainEvery);
    if ((newlyWritten && terminal_) || now - lastDraw_ >= every)
        drawLocked(now, false);
}

void ProgressDisplay::fileDone(std::size_t index, bool ok)
{
    if (!enabled_ || index >= sizes_.size())
        return;
    std::lock_guard lock(mutex_);
    if (over_[index])
        return;
    over_[index] = 1;
    if (written_[index])
        --writing_;
    // A refused or failed file counts as over, its bytes as done.
    doneBytes_ = doneBytes_ - done_[index] + sizes_[index];
    done_[index] = sizes_[index];
    ++(ok ? filesDone_ : filesNotDone_);
    const auto now = Clock::now();
    if (terminal_ ? now - lastDraw_ >= kRedrawEvery : now - lastDraw_ >= kPlainEvery)
        drawLocked(now, false);
}

void ProgressDisplay::syncing()
{
    if (!enabled_)
        return;
    std::lock_guard lock(mutex_);
    // On a terminal this shows at once; elsewhere the flag only changes the wording of the next
    // line drawn.
    syncingAll_ = true;
    if (terminal_)
        drawLocked(Clock::now(), false);
}

void ProgressDisplay::message(const std::string& text)
{
    std::lock_guard lock(mutex_);
    clearLocked();
    const std::string shown = shownText(text);
    std::fputs(kProgramPrefix, stderr);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fputc('\n', stderr);
    if (shown_ && terminal_ && enabled_ && !finished_)
        drawLocked(Clock::now(), false);
    std::fflush(stderr);
}

void ProgressDisplay::finish()
{
    if (!enabled_)
        return;
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    // Cleared before the last draw, which shows the average rate and elapsed time instead. A
    // second call returns early, so the closing line appears once.
    syncingAll_ = false;
    finished_ = true;
    // A short command that never showed its line leaves none.
    if (shown_)
        drawLocked(Clock::now(), true);
    // Only the terminal line is left without a newline; the plain form has already written its
    // own.
    if (standing_)
        std::fputc('\n', stderr);
    standing_ = false;
    std::fflush(stderr);
}

void ProgressDisplay::clearLocked()
{
    if (standing_)
        std::fputs("\r\033[K", stderr);
    standing_ = false;
}

void ProgressDisplay::drawLocked(Clock::time_point now, bool final)
{
    // Returning before lastDraw_ is set means that draws held back by the delay do not use up an
    // interval, so the first report after the delay can draw.
    if (!final && now - start_ < delay_)
        return;
    lastDraw_ = now;
    shown_ = true;
    if (terminal_) {
        const std::size_t width = terminalWidth();
        // One column stays free so that the line does not wrap; the carriage return goes back only
        // to the start of the current row.
        const std::string line = lineLocked(now, final, width > 1 ? width - 1 : width);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        standing_ = true;
    } else {
        std::fprintf(stderr, "%s\n", lineLocked(now, final, std::string::npos).c_str());
    }
    std::fflush(stderr);
}

// The figures in order of worth; those that do not fit the width go from the end.
std::string ProgressDisplay::lineLocked(Clock::time_point now, bool final, std::size_t width) const
{
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double done = static_cast<double>(doneBytes_), total = static_cast<double>(total_);
    const int percent = total_ > 0 ? static_cast<int>(100.0 * done / total) : (final ? 100 : 0);
    const double rate = seconds > 0 ? done / seconds : 0;
    const double flowSeconds = std::chrono::duration<double>(flowTime_).count();
    const double flowRate =
        flowTime_ >= kEstimateAfter ? static_cast<double>(flowBytes_) / flowSeconds : 0;
    char buf[64];
    std::vector<std::string> parts;
    std::snprintf(buf, sizeof buf, "%3d%%", percent);
    parts.emplace_back(buf);
    parts.push_back(humanBytes(done) + " of " + humanBytes(total));
    parts.push_back(std::to_string(filesDone_) + "/" + std::to_string(sizes_.size()) +
                    (sizes_.size() == 1 ? " file" : " files"));
    if (filesNotDone_ > 0)
        parts.push_back(std::to_string(filesNotDone_) + " not done");
    if (final) {
        parts.push_back(humanBytes(rate) + "/s");
        parts.push_back(clockTime(seconds) + " in all");
    } else if (syncingAll_ || (writing_ > 0 && doneBytes_ >= total_)) {
        parts.emplace_back("syncing to disk");
    } else {
        parts.push_back(humanBytes(flowRate) + "/s");
        parts.push_back((flowRate > 0 ? clockTime((total - done) / flowRate) : std::string("-:--")) + " left");
    }
    std::string line;
    for (const std::string& p : parts) {
        const std::size_t add = (line.empty() ? 0 : 2) + p.size();
        if (width != std::string::npos && line.size() + add > width)
            break;
        if (!line.empty())
            line += "  ";
        line += p;
    }
    return line;
}

}  // namespace talvorin::cli
