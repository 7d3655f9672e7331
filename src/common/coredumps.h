#pragma once

namespace talvorin {

// Keeps what the process holds (passwords, keys, plain text) out of core
// dumps and away from the user's other processes, for the whole run: the
// core size limit goes to 0, soft and hard (file dumps, and the piped
// handlers that honour it: systemd-coredump, apport), and the process is
// made not dumpable (the kernel then writes no dump whatever the handler,
// and refuses ptrace attach and /proc/PID/mem to other processes of the
// same user). Called first thing by both programs, before any secret is
// read. False when the system refused either.
bool keepMemoryOutOfCoreDumps() noexcept;

}  // namespace talvorin
