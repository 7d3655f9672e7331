#pragma once

// A file command's loop runs on a worker thread of its own while the
// window's thread goes on with its events: the windows paint, the working
// panel shows how far the command has come, and the close button is heard
// (the loop stops after the file in hand). The command guard stays held
// meanwhile, so no second command starts. Whatever the loop has to say (a
// refused file, a failure) is said on the window's thread, through the
// Prompter, in the loop's order, while the loop waits for the answer.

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
    // The panel counts the files done rather than their bytes: the loop
    // reports each file as 0 of 1, then 1 of 1 once it is done.
    bool countsFiles = false;
};

// Runs `loop` on a worker, handing it a reporter that passes each report
// on to `reporter` on this thread. `files` gives the amount the panel
// shows: their bytes as they are now, or their count. Returns what `loop`
// returned, once it has; rethrows what it threw. Called on the window's
// thread, with the guard held.
jobs::LoopOutcome runOnWorker(ui::Shell& shell, jobs::Reporter& reporter, const jobs::Selection& files,
                              const WorkerChoice& choice, const std::function<jobs::LoopOutcome(jobs::Reporter&)>& loop);

}  // namespace talvorin::app::commands
