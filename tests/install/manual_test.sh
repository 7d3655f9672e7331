#!/usr/bin/env bash
# The man page and --help are one manual: every option a --help lists is
# named in the page, and every --help fits 80 columns.
# usage: manual_test.sh PAGE PROGRAM [SUBCOMMAND...]
# Each SUBCOMMAND's own --help is read as well ("text encrypt" as one word).
set -uo pipefail
page=$1 program=$2
shift 2
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# The page's source with its escaped dashes plain, so options read as typed.
source_text=$(sed 's/\\-/-/g' "$page")
names_option() {
  grep -Eq -- "(^|[^-[:alnum:]])$1([^-[:alnum:]]|\$)" <<<"$source_text"
}

check_help() {
  local what=$1 help
  shift
  help=$("$program" "$@" --help) || { fail "$what --help failed"; return; }
  [ -n "$help" ] || fail "$what --help printed nothing"
  while IFS= read -r line; do
    [ ${#line} -lt 80 ] || fail "$what --help: a line of ${#line} columns: $line"
  done <<<"$help"
  local options
  options=$(grep -oE -- '(^|[ ,[])--?[[:alnum:]][-[:alnum:]]*' <<<"$help" | sed 's/^[ ,[]//' | sort -u)
  [ -n "$options" ] || fail "$what --help lists no option"
  for opt in $options; do
    names_option "$opt" || fail "$page does not name $opt, which '$what --help' lists"
  done
}

check_help "$(basename "$program")"
for sub in "$@"; do
  # shellcheck disable=SC2086  # "text encrypt" is two words
  check_help "$(basename "$program") $sub" $sub
done
exit $status
