#!/bin/sh
# Runs atspi_test.py against PROGRAM on a session bus of its own (with its own
# accessibility bus, which the session bus starts) and a virtual X server
# with a window manager; exits 77 (skipped) where a piece is missing.
program=$1
here=$(dirname "$0")
python=/usr/bin/python3
command -v dbus-run-session >/dev/null 2>&1 || { echo "dbus-run-session is missing" >&2; exit 77; }
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core is missing" >&2; exit 77; }
"$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is missing" >&2; exit 77; }
# The bus inside the X server, so the services it starts (the registry that
# makes the key events) know the display. Those services inherit the output;
# one that outlives the bus would hold the test runner's pipe open until its
# timeout, so the output goes through a file instead.
log=$(mktemp)
timeout -k 10 200 sh "$here/withwindowmanager.sh" dbus-run-session -- "$python" "$here/atspi_test.py" "$program" \
  >"$log" 2>&1
rc=$?
cat "$log"
rm -f "$log"
exit $rc
