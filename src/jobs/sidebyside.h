#pragma once

// The files of one selection run side by side on several threads, as the
// command line runs its files, where nothing their jobs touch can meet:
// each file's output is an anonymous file until its rename, and no backup
// is kept. Small files' outputs are made durable together in one batch.

#include <functional>
#include <span>

#include "common/env.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

// The threads a selection runs on side by side: the processor's cores, at
// most 8, the command line's default.
unsigned sideBySideThreads();

// Whether the files of `selection` may run side by side: several files, no
// backup kept, each a regular file (no link) named once (no two names of
// one file), in a directory where job outputs are anonymous files (probed
// through `env`).
bool mayRunSideBySide(const Selection& selection, const BackupChoice& backup, Env& env);

// One file's loop: the selection of that file alone, with the caller's look
// at it (empty: none), run in `context`.
using OneFileLoop = std::function<LoopOutcome(const Selection& one, std::span<const FileRecognition> look,
                                              Reporter& reporter, const LoopContext& context)>;

// Runs `loop` for every file of `selection` on `threads` threads. What the
// files say reaches `reporter` on the calling thread, in the files' order,
// as if they had run one after another; progress() and stopRequested() are
// asked at once, from any of the threads. Every directory touched is
// synced before this returns. Rethrows what a thread threw.
LoopOutcome runSideBySide(const Selection& selection, std::span<const FileRecognition> recognised, unsigned threads,
                          const CommandKeys& keys, Env& env, Reporter& reporter, const OneFileLoop& loop);

}  // namespace talvorin::jobs
