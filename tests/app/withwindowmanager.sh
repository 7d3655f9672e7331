#!/bin/sh
# Runs a command on a virtual X server of its own with a window manager
# (openbox), which frames the windows as a desktop does; exits 77 (skipped)
# where either is missing.
for tool in xvfb-run openbox xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing" >&2; exit 77; }
done
exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Until the window manager has taken the screen.
  i=0
  while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    sleep 0.1
    i=$((i + 1))
  done
  QT_QPA_PLATFORM=xcb "$@"
  rc=$?
  kill $wm 2>/dev/null
  exit $rc' sh "$@"
