#pragma once

#include <array>
#include <optional>

namespace talvorin::help {

// The topics recorded in the help window, as contents positions. Entry 10
// is the newest. One instance lives for the whole run, in the program-wide
// state, so it survives closing and reopening the window.
class HelpHistory {
public:
    static constexpr int kSize = 10;

    // Drops entry 1, moves 2..10 down to 1..9 and stores position in 10.
    void record(int position);

    // Entry n (1..kSize); nullopt when empty or n is out of range.
    std::optional<int> entry(int n) const;

private:
    std::array<std::optional<int>, kSize> entries_{};  // [0] is entry 1
};

// The help window's browsing state for one opening: the contents selection
// and the Back position, over the run's history. Each command answers
// whether a topic is to be shown; the topic is then the one at selection()
// (nothing selected: the empty title, i.e. the preamble).
class HelpNavigator {
public:
    // count: the number of entries in the contents list just built.
    HelpNavigator(HelpHistory& history, int count);

    std::optional<int> selection() const { return selection_; }
    int backPosition() const { return backPosition_; }
    int count() const { return count_; }

    // A single click: selects without showing or recording. A position
    // outside the list clears the selection.
    void select(std::optional<int> position);

    // Double-click on an entry: records it, selects it, shows it.
    bool open(int position);

    // "<<": the entry before the selected one, not recorded. Nothing to do
    // with no selection or the first entry selected.
    bool previous();

    // ">>": the entry after the selected one (no selection counts as before
    // the first), recorded. Nothing to do on the last entry or an empty list.
    bool next();

    // Back: steps from the newest recorded entry towards the oldest, then
    // round to the newest again; records nothing. Always shows a topic
    // (the preamble when nothing usable is recorded). An entry that names a
    // position past the end of the list (the file was edited since) is
    // stepped over.
    bool back();

private:
    void record(int position);
    std::optional<int> usable(int entry) const;

    HelpHistory& history_;
    int count_;
    std::optional<int> selection_;
    int backPosition_ = HelpHistory::kSize;
};

}  // namespace talvorin::help
