#pragma once

// A file command's loop runs on a worker thread of its own while the
// window's thread goes on with its events: the windows paint, the working
// panel shows how far the command has come, and the close button is heard
// (the loop stops after the file in hand). The command guard stays held
// meanwhile, so no second command starts. Whatever the loop has to say (a
// refused file, a failure) is said on the window's thread, through the
// Prompter, in the loop's order, while the loop waits for the answer.
// The look at the files before the questions runs on a worker the same way.

#include <cstddef>
#include <functional>

#include "jobs/filecommands.h"
#include "jobs/selection.h"

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

struct WorkerChoice {
    // SHARE CPU: the worker leaves the processor to other programs, at the
    // lowest priority.
    bool shareCpu = false;
};

// Runs `loop` on a worker, handing it a reporter that passes each report
// on to `reporter` on this thread. `files` gives the amount the panel
// shows. Returns what `loop` returned, once it has; rethrows what it threw.
// Called on the window's thread, with the guard held.
jobs::LoopOutcome runOnWorker(ui::Shell& shell, jobs::Reporter& reporter, const jobs::Selection& files,
                              const WorkerChoice& choice, const std::function<jobs::LoopOutcome(jobs::Reporter&)>& loop);

// The look a command takes at each of its files before it asks anything:
// `each(i)` for every file i of `files`, in order, on a worker, while this
// thread goes on with its events. A look over within a moment lets no
// event in, so a command of a few files runs as it always did; a longer
// one shows the working panel, with how many files are checked, until it
// is over. It asks nothing: the questions come after it, here. The close
// button ends it after the file in hand: false then, and the command ends.
// Called on the window's thread, with the guard held.
bool lookOnWorker(ui::Shell& shell, const jobs::Selection& files, const WorkerChoice& choice,
                  const std::function<void(std::size_t)>& each);

}  // namespace talvorin::app::commands
