#!/usr/bin/env python3
"""How much of a big job shows progress.

Runs `talvorin-cli encrypt` and `decrypt` of one 2 GiB file, and of four
512 MiB files with --jobs 4, on a pseudo-terminal 80 columns wide, as a user
at a terminal sees them. It timestamps everything the tool writes and prints,
per run, the share of the run's time during which a progress line stood on
the screen (of the whole run, and from its first drawing on: a run shows
it after half a second unless --progress or the command holds 1 GiB or
more), when it first showed, the longest time without a redraw,
whether it said it was syncing, and the last line left.

    bench/progress_coverage.py [DIR]

DIR: where the files are made (default: a temporary directory beside the
build). Environment: TALVORIN_CLI the tool (default build/src/talvorin-cli),
SIZE_MIB the big file's size (default 2048), EXTRA extra arguments
(e.g. --progress).
"""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
CLI = os.environ.get("TALVORIN_CLI", os.path.join(REPO, "build", "src", "talvorin-cli"))
SIZE_MIB = int(os.environ.get("SIZE_MIB", "2048"))
EXTRA = os.environ.get("EXTRA", "").split()


def make_file(path, mib):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())


def run_on_terminal(args):
    """Runs the tool on a new pseudo-terminal; returns [(time, bytes)], start, end."""
    pid, master = pty.fork()
    if pid == 0:
        os.execv(CLI, [CLI] + args)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    start = time.monotonic()
    chunks = []
    while True:
        r, _, _ = select.select([master], [], [], 0.05)
        if r:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            chunks.append((time.monotonic(), data))
    end = time.monotonic()
    _, status = os.waitpid(pid, 0)
    os.close(master)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(args)} failed: {b''.join(c for _, c in chunks)!r}")
    return chunks, start, end


def measure(args, label):
    chunks, start, end = run_on_terminal(args)
    shown_since = None  # when the line now standing was drawn; None: no line
    visible = 0.0
    first = None
    draws = []
    last_line = ""
    syncing = False
    for t, data in chunks:
        text = data.decode("utf-8", "replace")
        # A redraw: \r, the line, \033[K; an erase: \r\033[K with nothing after it.
        for m in re.finditer(r"\r([^\r\n\033]*)\033\[K", text):
            line = m.group(1)
            if line:
                if shown_since is None:
                    shown_since = t
                if first is None:
                    first = t
                draws.append(t)
                last_line = line
                syncing = syncing or "syncing" in line
            elif shown_since is not None:
                visible += t - shown_since
                shown_since = None
    if shown_since is not None:
        visible += end - shown_since
    total = end - start
    gaps = [b - a for a, b in zip([first or start] + draws, draws + [end])] if draws else [total]
    after_first = visible / (end - first) if first is not None and end > first else 0.0
    print(f"{label}: {total:.1f} s; a progress line stood for {visible:.1f} s ({100 * visible / total:.0f} % of "
          f"the run, {100 * after_first:.0f} % from its first drawing), first after {((first or end) - start):.2f} s; "
          f"longest time without a redraw {max(gaps):.2f} s; syncing shown: {'yes' if syncing else 'no'}; "
          f"last line: {last_line!r}")
    return visible / total


def main():
    base = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build")
    with tempfile.TemporaryDirectory(prefix="talvorin-progress-", dir=base) as d:
        pw = os.path.join(d, "pw")
        with open(pw, "w") as f:
            f.write("benchmark password\n")
        big = os.path.join(d, "big.bin")
        make_file(big, SIZE_MIB)
        common = ["--password-file", pw] + EXTRA
        shares = []
        shares.append(measure(["encrypt"] + common + [big], f"encrypt {SIZE_MIB} MiB"))
        shares.append(measure(["decrypt"] + common + [big], f"decrypt {SIZE_MIB} MiB"))
        os.unlink(big)
        quarters = []
        for i in range(4):
            p = os.path.join(d, f"part{i}.bin")
            make_file(p, SIZE_MIB // 4)
            quarters.append(p)
        shares.append(measure(["encrypt", "--jobs", "4"] + common + quarters, f"encrypt 4 x {SIZE_MIB // 4} MiB, --jobs 4"))
        print(f"least share of a run with a progress line standing: {100 * min(shares):.0f} %")


if __name__ == "__main__":
    main()
