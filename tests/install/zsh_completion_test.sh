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
# Each command's branch names what it takes and none of what it refuses
# (decrypt --armor, encrypt --identity: exit 2). A branch that hands on the
# shared file options counts them as its own.
branch() {
  local body
  body=$(awk -v c="  $1)" '$0 == c { on = 1; next } on && /^  [a-z]+\)$/ { exit } on && /^esac/ { exit } on' <<<"$text")
  [[ $body == *'$files_opts'* ]] && body+=$(awk '/^files_opts=\(/,/^\)/' <<<"$text")
  printf '%s\n' "$body"
}
while IFS='|' read -r sub offers refuses; do
  body=$(branch "$sub")
  [ -n "$body" ] || fail "the zsh completion has no branch for $sub"
  for opt in $offers; do
    grep -qF -- "$opt" <<<"$body" || fail "the zsh completion of $sub does not name $opt"
  done
  for opt in $refuses; do
    ! grep -qF -- "$opt" <<<"$body" || fail "the zsh completion of $sub names $opt, which $sub refuses"
  done
done <<'TABLE'
encrypt|--mode --recipient --armor --backup --password-stdin|--identity --yes
decrypt|--identity --backup --password-stdin|--mode --recipient --armor --yes
convert|--recipient --armor --force|--identity --mode --yes
info|--recursive|--force --mode
wipe|--yes --progress --quiet|--force --mode --jobs --verbose
keygen|--output -y|--force --mode --recipient
TABLE
# text: each direction in a branch of its own.
text_branch=$(branch text)
encrypt_part=$(awk '/== encrypt/,/else/' <<<"$text_branch")
decrypt_part=$(awk '/^    else$/,/^    fi/' <<<"$text_branch")
grep -qF -- --recipient <<<"$encrypt_part" || fail "text encrypt does not name --recipient"
! grep -qF -- --identity <<<"$encrypt_part" || fail "text encrypt names --identity"
grep -qF -- --identity <<<"$decrypt_part" || fail "text decrypt does not name --identity"
! grep -qF -- --recipient <<<"$decrypt_part" || fail "text decrypt names --recipient"
! grep -qF -- --mode <<<"$decrypt_part" || fail "text decrypt names --mode"
exit $status
