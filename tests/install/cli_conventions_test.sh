#!/usr/bin/env bash
# talvorin-cli follows the GNU conventions: --help and --version on standard
# output with status 0, errors on standard error, --quiet leaves only errors.
# usage: cli_conventions_test.sh TALVORIN_CLI
set -uo pipefail
cli=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-gnu-XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# Runs the CLI; sets rc, out and err.
run() {
  local input=$1; shift
  printf "%s" "$input" | setsid -w "$cli" "$@" >"$dir/out" 2>"$dir/err"
  rc=$?
  out=$(cat "$dir/out")
  err=$(cat "$dir/err")
}

for words in "--help" "encrypt --help" "text decrypt --help" "--help --bogus"; do
  run "" $words
  [ $rc -eq 0 ] && [ -n "$out" ] && [ -z "$err" ] || fail "$words: rc=$rc err=$err"
  grep -q -- '--version' <<<"$out" || fail "$words: the usage does not list --version"
done
run "" --version
[ $rc -eq 0 ] && [ -z "$err" ] || fail "--version: rc=$rc err=$err"
[[ $out =~ ^talvorin-cli\ [0-9]+\.[0-9]+$ ]] || fail "--version printed '$out'"

for words in "" "frobnicate x" "encrypt --bogus x" "encrypt" "text sideways"; do
  run "" $words
  [ $rc -eq 2 ] && [ -z "$out" ] && [ -n "$err" ] || fail "'$words': rc=$rc out=$out"
done

printf 'plain' >"$dir/a"
run $'pw\n' encrypt --quiet --password-stdin "$dir/a"
[ $rc -eq 0 ] && [ -z "$out$err" ] || fail "--quiet encrypt: rc=$rc out=$out err=$err"
run $'pw\n' decrypt --quiet --password-stdin "$dir/a"
[ $rc -eq 0 ] && [ "$(cat "$dir/a")" = plain ] || fail "--quiet decrypt: rc=$rc"
# Errors still reach standard error.
run $'pw\n' decrypt --quiet --password-stdin "$dir/a"
[ $rc -eq 1 ] && [ -z "$out" ] && [ -n "$err" ] || fail "--quiet refusal: rc=$rc err=$err"
run $'x\n' text encrypt --quiet --password-file "$dir/missing"
[ $rc -ne 0 ] && [ -z "$out" ] && [ -n "$err" ] || fail "--quiet text error: rc=$rc err=$err"

# -- ends the options: a file named like one is a file.
printf 'plain' >"$dir/--quiet"
( cd "$dir" && printf "pw\n" | setsid -w "$cli" encrypt --password-stdin -- --quiet ) || fail "-- then a file"
[ "$(wc -c <"$dir/--quiet")" -eq 29 ] || fail "the file after -- was not encrypted"
exit $status
