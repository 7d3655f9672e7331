#!/usr/bin/env bash
# The bash completion of talvorin-cli offers its subcommands, each one's
# options (every long option its --help lists), option values and files.
# usage: completion_test.sh COMPLETION TALVORIN_CLI
set -uo pipefail
source "$1"
cli=$(realpath "$2")
dir=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-compl-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
touch letter.txt notes.txt -- -dash.txt
status=0

# Completes the last word; prints the candidates sorted, on one line.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _talvorin_cli 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local want=$1; shift
  local got
  got=$(complete_line "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$*' completes to '$got', not '$want'" >&2
    status=1
  fi
}
expect_has() {
  local want=$1; shift
  local got
  got=" $(complete_line "$@") "
  for w in $want; do
    [[ $got == *" $w "* ]] || { echo "FAIL: '$*' does not offer $w (got$got)" >&2; status=1; }
  done
}

expect "--help --version convert decrypt encrypt info keygen text wipe" talvorin-cli ""
expect "encrypt" talvorin-cli en
expect_has "--mode --backup --backup= --password-stdin --force --jobs --progress --quiet --help --" talvorin-cli encrypt --
expect_has "--backup --password-stdin --force --jobs --progress --quiet" talvorin-cli decrypt --
expect "" talvorin-cli decrypt --mo
expect "--recipient --recipients-file" talvorin-cli encrypt --recip
expect "" talvorin-cli decrypt --recip
expect "age full text" talvorin-cli encrypt --mode ""
expect "age full text" talvorin-cli encrypt -m ""
expect "-dash.txt letter.txt notes.txt" talvorin-cli decrypt -o ""
expect "decrypt encrypt" talvorin-cli text ""
expect "--help --mode --password-fd --password-file --quiet --recipient --recipients-file --version" talvorin-cli text encrypt --
expect "--help --identity --password-fd --password-file --quiet --version" talvorin-cli text decrypt --
expect "-dash.txt letter.txt notes.txt" talvorin-cli text encrypt --password-file ""
expect "-- --help --progress --quiet --version --yes" talvorin-cli wipe --
expect "letter.txt" talvorin-cli decrypt --quiet let
expect "-dash.txt letter.txt notes.txt" talvorin-cli wipe --yes ""
# After --, a word starting with a dash is a file.
expect "-dash.txt" talvorin-cli encrypt -- -d
expect_lacks() {
  local unwanted=$1; shift
  local got
  got=" $(complete_line "$@") "
  for w in $unwanted; do
    [[ $got != *" $w "* ]] || { echo "FAIL: '$*' offers $w, which that command refuses" >&2; status=1; }
  done
}
# Each command offers what it takes and none of what it refuses; and what
# it is said to refuse, the tool does refuse (exit 2, before any password).
while IFS='|' read -r words offers refuses; do
  # shellcheck disable=SC2086
  expect_has "$offers" talvorin-cli $words --
  # shellcheck disable=SC2086
  expect_lacks "$refuses" talvorin-cli $words --
  for opt in $refuses; do
    # shellcheck disable=SC2086
    err=$("$cli" $words "$opt" x letter.txt </dev/null 2>&1 >/dev/null)
    rc=$?
    if [ $rc -ne 2 ] || [[ $err == *PASSWORD* ]]; then
      echo "FAIL: '$words $opt' is not refused as a usage error (exit $rc: $err)" >&2
      status=1
    fi
  done
done <<'TABLE'
encrypt|--mode --recipient --armor --backup --password-stdin --recursive|--identity --yes
decrypt|--identity --backup --password-stdin --recursive|--mode --recipient --armor --yes
convert|--recipient --armor --force --password-stdin|--identity --mode --backup --output --yes
text encrypt|--mode --recipient --password-file --password-fd|--identity --armor --password-stdin
text decrypt|--identity --password-file --password-fd|--mode --recipient --armor --password-stdin
info|--recursive|--force --mode --quiet
wipe|--yes --progress --quiet|--force --mode --jobs --verbose
keygen|--output|--force --mode --recipient
TABLE
expect_has "-y --output" talvorin-cli keygen -
# Every long option of each command's --help is offered.
for sub in encrypt decrypt info "text encrypt" wipe; do
  # shellcheck disable=SC2086
  help=$("$cli" $sub --help) || { echo "FAIL: $sub --help" >&2; status=1; }
  for opt in $(grep -oE -- '--[[:alnum:]][-[:alnum:]]*' <<<"$help" | sort -u); do
    # The shared help names wipe's --yes, the age options of both
    # directions, and --mode, which is for encrypt only.
    case "$sub:$opt" in
      encrypt:--yes|encrypt:--identity|decrypt:--yes|decrypt:--mode|decrypt:--recipient|decrypt:--armor) continue ;;
      "text encrypt:--identity") continue ;;
    esac
    # shellcheck disable=SC2086
    expect_has "$opt" talvorin-cli $sub --
  done
done
[ "$(complete -p talvorin-cli)" = "complete -F _talvorin_cli talvorin-cli" ] || { echo "FAIL: not registered" >&2; status=1; }
exit $status
