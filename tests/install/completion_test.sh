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
# Each command is offered only what it takes.
expect "--recipient --recipients-file" talvorin-cli encrypt --recip
expect "--recursive" talvorin-cli decrypt --rec
expect "" talvorin-cli decrypt --ar
expect "" talvorin-cli encrypt --iden
expect "age full text" talvorin-cli encrypt --mode ""
expect "age full text" talvorin-cli encrypt -m ""
expect "-dash.txt letter.txt notes.txt" talvorin-cli decrypt -o ""
expect "decrypt encrypt" talvorin-cli text ""
expect "--help --identity --mode --password-fd --password-file --quiet --recipient --recipients-file --version" talvorin-cli text encrypt --
expect "-dash.txt letter.txt notes.txt" talvorin-cli text encrypt --password-file ""
expect "-- --help --version --yes" talvorin-cli wipe --
expect "letter.txt" talvorin-cli decrypt --quiet let
expect "-dash.txt letter.txt notes.txt" talvorin-cli wipe --yes ""
# After --, a word starting with a dash is a file.
expect "-dash.txt" talvorin-cli encrypt -- -d
# Every long option of each command's --help is offered.
for sub in encrypt decrypt info "text encrypt" wipe; do
  # shellcheck disable=SC2086
  help=$("$cli" $sub --help) || { echo "FAIL: $sub --help" >&2; status=1; }
  for opt in $(grep -oE -- '--[[:alnum:]][-[:alnum:]]*' <<<"$help" | sort -u); do
    # The shared help names wipe's --yes, and --mode, which is for encrypt only.
    case "$sub:$opt" in encrypt:--yes|decrypt:--yes|decrypt:--mode) continue ;; esac
    # shellcheck disable=SC2086
    expect_has "$opt" talvorin-cli $sub --
  done
done
[ "$(complete -p talvorin-cli)" = "complete -F _talvorin_cli talvorin-cli" ] || { echo "FAIL: not registered" >&2; status=1; }
exit $status
