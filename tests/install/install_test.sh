#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, checks the installed tree and
# runs what was installed: the CLI encrypts and decrypts a file, the window
# program starts offscreen, and the help file is found from the data directory.
# usage: install_test.sh BUILD_DIR HELPLOOKUP
set -euo pipefail
build=$1
lookup=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-destdir-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
u=$root/usr

for f in bin/talvorin bin/talvorin-cli; do
  [ -f "$u/$f" ] && [ -x "$u/$f" ] || fail "$f is not an installed executable"
  # The build tree's library path must not come along.
  if grep -Eq 'RPATH|RUNPATH' <<<"$(readelf -d "$u/$f")"; then fail "$f keeps a library search path"; fi
done
for f in share/talvorin/talvhlp.txt \
         share/applications/talvorin.desktop \
         share/kio/servicemenus/talvorin.desktop \
         share/nemo/actions/talvorin-encrypt.nemo_action \
         share/nemo/actions/talvorin-decrypt.nemo_action \
         share/nemo/actions/talvorin-encrypt-age.nemo_action \
         share/mime/packages/talvorin-age.xml \
         share/icons/hicolor/scalable/apps/talvorin.svg \
         share/icons/hicolor/48x48/apps/talvorin.png \
         share/man/man1/talvorin.1.gz share/man/man1/talvorin-cli.1.gz \
         share/bash-completion/completions/talvorin-cli \
         share/zsh/vendor-completions/_talvorin-cli \
         share/doc/talvorin/copyright share/doc/talvorin/changelog.gz; do
  [ -f "$u/$f" ] || fail "missing $f"
done
cmp -s "$u/share/talvorin/talvhlp.txt" "$(dirname "$0")/../../resources/talvhlp.txt" || fail "help file differs"
grep -q '48 x 48' <<<"$(file "$u/share/icons/hicolor/48x48/apps/talvorin.png")" || fail "PNG icon is not 48 x 48"
[ "$(find "$root" -type f | wc -l)" -eq 17 ] || { find "$root" -type f; fail "unexpected files installed"; }

# The desktop entry claims no MIME type it does not own: after the menu's
# own cache is built, only the age files' type points to it, and a real age
# file (binary or armored) is typed as that through the installed definition.
entry=$u/share/applications/talvorin.desktop
[ "$(grep '^MimeType=' "$entry")" = "MimeType=application/x-age-encryption;" ] ||
  fail "the desktop entry claims $(grep '^MimeType=' "$entry" || echo nothing)"
update-desktop-database "$u/share/applications" || fail "update-desktop-database"
claimed=$(grep talvorin "$u/share/applications/mimeinfo.cache" | cut -d= -f1 | sort -u)
[ "$claimed" = "application/x-age-encryption" ] || fail "types point to talvorin: $claimed"
update-mime-database "$u/share/mime" || fail "update-mime-database"
printf 'age-encryption.org/v1\n-> X25519 abc\n' > "$root/binary"
printf -- '-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n-----END AGE ENCRYPTED FILE-----\n' > "$root/armored"
printf 'Dear reader,\n' > "$root/letter"
typed() { XDG_DATA_DIRS="$u/share" XDG_DATA_HOME="$root/none" gio info -a standard::content-type "$1" |
  sed -n 's/^ *standard::content-type: //p'; }
if command -v gio >/dev/null; then
  for f in binary armored; do
    [ "$(typed "$root/$f")" = "application/x-age-encryption" ] || fail "$f age file typed $(typed "$root/$f")"
  done
  [ "$(typed "$root/letter")" != "application/x-age-encryption" ] || fail "a letter is typed as an age file"
fi
rm -rf "$u/share/mime/application" "$u/share/mime/"[!p]*
rm -f "$u/share/applications/mimeinfo.cache"

# The installed CLI, from a directory of its own.
work=$root/work
mkdir "$work"
printf 'Dear reader,\nhello.\n' > "$work/letter.txt"
cp "$work/letter.txt" "$work/plain"
cd "$work"
out=$(printf 'Open sesame\n' | "$u/bin/talvorin-cli" encrypt --mode text --password-stdin letter.txt 2>&1) \
  || fail "installed CLI could not encrypt: $out"
[ -z "$out" ] || fail "encrypt printed: $out"
[ "$(tail -c 24 letter.txt)" = "-TEXT METHOD/QZ-TALVORIN" ] || fail "no text-mode trailer"
! cmp -s letter.txt plain || fail "encrypt changed nothing"
printf 'Open sesame\n' | "$u/bin/talvorin-cli" decrypt --password-stdin letter.txt || fail "installed CLI could not decrypt"
cmp -s letter.txt plain || fail "decrypted file differs from the plain one"
grep -Eq '^talvorin-cli [0-9]+\.[0-9]+' <<<"$("$u/bin/talvorin-cli" --version)" || fail "--version"

# The installed window program starts offscreen and runs until stopped.
rc=0
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/run" \
  timeout 3 "$u/bin/talvorin" >/dev/null 2>"$root/gui.err" || rc=$?
[ "$rc" -eq 124 ] || { cat "$root/gui.err" >&2; fail "installed talvorin did not start (exit $rc)"; }
grep -Eq '^talvorin [0-9]+\.[0-9]+' <<<"$("$u/bin/talvorin" --version)" || fail "talvorin --version"

# The program's help lookup, with the installed program's directory: the
# data directory beside bin/ (this is a DESTDIR, not the configured prefix).
found=$("$lookup" "$u/bin/") || fail "the installed program finds no help file"
[ "$found" = "$u/share/talvorin/talvhlp.txt" ] || fail "help file found at $found"
# A copy run from the build tree still finds the one next to it.
found=$("$lookup" "$build/src/") || fail "the build tree's program finds no help file"
[ "$found" = "$build/src/talvhlp.txt" ] || fail "build tree's help file found at $found"
echo "installed tree OK"
