#!/usr/bin/env bash
# The file managers' ways in: the desktop entry's actions, Dolphin's service
# menu and Nemo's actions. The two desktop files pass desktop-file-validate
# without a remark; every Exec line, expanded as its file manager expands
# it, starts the window on a virtual display with the files selected, which
# the password dialog then shows (a file that cannot be selected gives a
# message box and no dialog).
# Run under withwindowmanager.sh. usage: filemanager_test.sh PACKAGING_DIR TALVORIN TALVORIN_CLI
set -euo pipefail
packaging=$1 program=$2 cli=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-filemanager-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

entry=$packaging/talvorin.desktop
menu=$packaging/talvorin-servicemenu.desktop
for f in "$entry" "$menu"; do
  out=$(desktop-file-validate "$f" 2>&1) || fail "$out"
  [ -z "$out" ] || fail "$out"
done

# The program is found on PATH, as the file manager finds it.
mkdir "$work/bin" "$work/files"
ln -s "$program" "$work/bin/talvorin"
# Names a file manager hands over as they are: a space, a double quote,
# bytes that are not UTF-8, a dash in front.
files=("$work/files/letter one.txt" "$work/files/say \"hi\".txt" "$work/files/bad"$'\xff\xfe'".txt"
       "$work/files/-dash.txt")
for f in "${files[@]}"; do printf 'Dear reader,\n' >"$f"; done

# Each Exec line with its files, one argument a line (NUL-separated):
# desktop files expand %F to one argument per file; Nemo writes each path
# into the line in the quotes its Quote key names, an inner double quote
# escaped, and then splits the line as a shell would.
expand() {
  python3 - "$@" <<'PY'
import configparser, os, shlex, sys
kind, path, group, *files = sys.argv[1:]
files = [os.fsencode(f) for f in files]
cfg = configparser.RawConfigParser(interpolation=None, strict=False)
cfg.optionxform = str
cfg.read(path, encoding="utf-8")
exec_line = cfg[group]["Exec"]
if kind == "desktop":
    words = shlex.split(exec_line)
    args = []
    for w in words:
        args.extend(files if w == "%F" else [os.fsencode(w)])
else:
    quote = {"double": '"', "single": "'", "": ""}[cfg[group].get("Quote", "")]
    inserted = " ".join(quote + os.fsdecode(f).replace('"', '\\"') + quote for f in files)
    args = [os.fsencode(a) for a in shlex.split(exec_line.replace("%F", inserted))]
sys.stdout.buffer.write(b"\0".join(args))
PY
}

windows() { xwininfo -root -tree 2>/dev/null || true; }

# Runs the expanded line and waits for the password dialog.
starts_command() {
  local what=$1 kind=$2 path=$3 group=$4
  local -a args
  mapfile -d '' args < <(expand "$kind" "$path" "$group" "${files[@]}")
  [ "${args[0]}" = talvorin ] || fail "$what: runs ${args[0]}"
  (( ${#args[@]} == 2 + ${#files[@]} )) || fail "$what: ${#args[@]} arguments: ${args[*]}"
  PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/config" "${args[@]}" >"$work/out" 2>&1 &
  local pid=$! seen=""
  for _ in $(seq 100); do
    if grep -q '"TALVORIN  PASSWORD ENTRY FORM"' <<<"$(windows)"; then seen=yes; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  local shown
  shown=$(windows | { grep -o '"TALVORIN[^"]*"' || true; } | sort -u | tr '\n' ' ')
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$seen" ] || { cat "$work/out" >&2; fail "$what: no password dialog (windows: $shown)"; }
  echo "$what: OK"
}

# DECRYPT asks for the password once the files hold a trailer.
for f in "${files[@]}"; do
  printf 'pw\n' | "$cli" encrypt --password-stdin -- "$f" || fail "could not encrypt $f"
done
decrypting=$(mktemp -d "$work/enc-XXXXXX")
cp -- "${files[@]}" "$decrypting/"
for f in "${files[@]}"; do printf 'Dear reader,\n' >"$f"; done

for action in encrypt encrypt-age; do
  starts_command "desktop entry $action" desktop "$entry" "Desktop Action $action"
  starts_command "service menu $action" desktop "$menu" "Desktop Action $action"
  starts_command "Nemo $action" nemo "$packaging/nemo/talvorin-$action.nemo_action" "Nemo Action"
done
mv -f -- "$decrypting"/* "$work/files/"
starts_command "desktop entry decrypt" desktop "$entry" "Desktop Action decrypt"
starts_command "service menu decrypt" desktop "$menu" "Desktop Action decrypt"
starts_command "Nemo decrypt" nemo "$packaging/nemo/talvorin-decrypt.nemo_action" "Nemo Action"

# Every action the entries offer is one of the three, and Nemo's act on
# files only, one or more.
[ "$(sed -n 's/^Actions=//p' "$entry")" = "encrypt;decrypt;encrypt-age;" ] || fail "desktop entry actions"
[ "$(sed -n 's/^Actions=//p' "$menu")" = "encrypt;decrypt;encrypt-age;" ] || fail "service menu actions"
[ "$(sed -n 's/^MimeType=//p' "$menu")" = "application/octet-stream;" ] || fail "service menu types"
for f in "$packaging"/nemo/*.nemo_action; do
  grep -qx 'Selection=notnone' "$f" || fail "$f: Selection"
  grep -qx 'Extensions=nodirs;' "$f" || fail "$f: Extensions"
done
echo "file manager actions OK"
