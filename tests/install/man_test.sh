#!/usr/bin/env bash
# Each man page renders with man -l without a single warning.
set -euo pipefail
status=0
for page in "$@"; do
  err=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || status=1
  if [ -n "$err" ]; then
    echo "$page:" >&2
    echo "$err" >&2
    status=1
  fi
  lines=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | wc -l)
  [ "$lines" -gt 20 ] || { echo "$page renders only $lines lines" >&2; status=1; }
done
exit $status
