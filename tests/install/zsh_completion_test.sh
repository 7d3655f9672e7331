#!/usr/bin/env bash
# The zsh completion of talvorin-cli loads in zsh and names every option of
# each command's --help. Skipped (77) where zsh is missing.
# usage: zsh_completion_test.sh COMPLETION TALVORIN_CLI
set -uo pipefail
completion=$(realpath "$1") cli=$(realpath "$2")
command -v zsh >/dev/null || { echo "no zsh here"; exit 77; }
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

zsh -n "$completion" || fail "zsh cannot parse $completion"
dir=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-zsh-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$completion" "$dir/"
# compinit finds it on the fpath and binds it to the command.
bound=$(ZDOTDIR=$dir zsh -fc "fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -d $dir/dump; print -r -- \$_comps[talvorin-cli]")
[ "$bound" = _talvorin-cli ] || fail "compinit binds talvorin-cli to '$bound'"

text=$(cat "$completion")
for sub in "" encrypt decrypt info "text encrypt" wipe; do
  # shellcheck disable=SC2086
  help=$("$cli" $sub --help) || fail "$sub --help"
  for opt in $(grep -oE -- '--[[:alnum:]][-[:alnum:]]*' <<<"$help" | sort -u); do
    grep -qF -- "$opt" <<<"$text" || fail "the zsh completion does not name $opt ('$sub --help' lists it)"
  done
  for sub_name in encrypt decrypt info text wipe; do
    grep -q "'$sub_name:" <<<"$text" || fail "the zsh completion does not offer $sub_name"
  done
done
exit $status
