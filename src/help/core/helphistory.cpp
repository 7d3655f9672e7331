/*
 * Moves a contents selection and a Back position over a ten-entry history held by reference.
 * Opening an entry or stepping forward goes through record, which also puts Back at the newest
 * entry; stepping backward and Back leave the history alone. Recorded positions may come from an
 * earlier, longer list, so Back checks them against count_ before selecting.
 */
#include "help/core/helphistory.h"

#include <algorithm>

namespace talvorin::help {

void HelpHistory::record(int position)
{
    std::shift_left(entries_.begin(), entries_.end(), 1);
    // The shift leaves the last slot stale until this write.
    entries_.back() = position;
}

std::optional<int> HelpHistory::entry(int n) const
{
    if (n < 1 || n > kSize)
        return std::nullopt;
    return entries_[static_cast<std::size_t>(n - 1)];
}

HelpNavigator::HelpNavigator(HelpHistory& history, int count)
    : history_(history), count_(std::max(count, 0))
{
}

void HelpNavigator::select(std::optional<int> position)
{
    if (position && (*position < 0 || *position >= count_))
        position.reset();
    selection_ = position;
}

bool HelpNavigator::open(int position)
{
    if (position < 0 || position >= count_)
        return false;
    record(position);
    selection_ = position;
    return true;
}

bool HelpNavigator::previous()
{
    if (!selection_ || *selection_ <= 0)
        return false;
    selection_ = *selection_ - 1;
    return true;
}

bool HelpNavigator::next()
{
    const int to = selection_ ? *selection_ + 1 : 0;
    if (to >= count_)
        return false;
    selection_ = to;
    record(to);
    return true;
}

bool HelpNavigator::back()
{
    for (int step = 0; step < HelpHistory::kSize; ++step) {
        // Moves before looking, since entry 10 is normally the topic on view: with entries 8 to 10
        // filled, Back shows 9, 8, then 10.
        if (--backPosition_ <= 0)
            backPosition_ = HelpHistory::kSize;
        if (!history_.entry(backPosition_)) {
            // Empty entries lie only before the oldest recorded one: round again.
            backPosition_ = HelpHistory::kSize;
            selection_ = usable(backPosition_);
            return true;
        }
        if (usable(backPosition_)) {
            selection_ = usable(backPosition_);
            return true;
        }
        // Names a topic the edited file no longer has: step over it.
    }
    // All ten entries are filled but out of range, so the preamble is shown.
    backPosition_ = HelpHistory::kSize;
    selection_.reset();
    return true;
}

void HelpNavigator::record(int position)
{
    history_.record(position);
    backPosition_ = HelpHistory::kSize;
}

std::optional<int> HelpNavigator::usable(int entry) const
{
    const std::optional<int> p = history_.entry(entry);
    if (p && *p >= 0 && *p < count_)
        return p;
    return std::nullopt;
}

}  // namespace talvorin::help
