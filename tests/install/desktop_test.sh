#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without a remark, starts the
# program with the files it is given, and sits in the Utility menu.
set -euo pipefail
entry=$1
out=$(desktop-file-validate "$entry" 2>&1) || { echo "$out" >&2; exit 1; }
[ -z "$out" ] || { echo "$out" >&2; exit 1; }
grep -qx 'Exec=talvorin %F' "$entry"
grep -qx 'Icon=talvorin' "$entry"
grep -Eq '^Categories=(.*;)?Utility;' "$entry"
echo "desktop entry OK"
