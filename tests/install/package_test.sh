#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it with dpkg-deb and lintian.
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-deb-XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$out"/talvorin_*.deb)

# Tested on captured text: with pipefail, a reader that stops early
# (grep -q, head) would fail a pipe by the writer's SIGPIPE.
field() { dpkg-deb -f "$deb" "$1"; }
has() { grep -Eq "$2" <<<"$1"; }
[ "$(field Package)" = talvorin ] || fail "Package"
[ "$(field Section)" = utils ] || fail "Section"
[ "$(field Priority)" = optional ] || fail "Priority"
has "$(field Maintainer)" '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
# Worked out from the binaries, not written by hand.
for lib in libc6 libstdc\\+\\+6 libqt6core6 libqt6widgets6; do
  has "$(field Depends)" "(^|, )$lib( |,|$)" || fail "Depends lacks $lib: $(field Depends)"
done
[ "$(field Recommends)" = bash-completion ] || fail "Recommends: $(field Recommends)"
description=$(field Description)
synopsis=${description%%$'\n'*}
has "$synopsis" 'not strong' || fail "Description does not say how strong it is"
# The strong mode is named as well as the weak one, where apt shows it.
has "$synopsis" 'age v1' || fail "the synopsis does not name the age mode: $synopsis"
has "$description" 'age-encryption.org' || fail "the description does not say what the age mode is"
has "$description" 'do not rely on them' || fail "the description does not warn about the legacy modes"

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/talvorin ./usr/bin/talvorin-cli ./usr/share/talvorin/talvhlp.txt \
         ./usr/share/applications/talvorin.desktop ./usr/share/man/man1/talvorin-cli.1.gz \
         ./usr/share/zsh/vendor-completions/_talvorin-cli; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done

# No errors and no warnings; informational tags are listed, not failed,
# except that the binaries must be hardened.
lintian --fail-on error,warning --display-info "$deb" >"$out/lintian.txt" 2> >(grep -v 'root privileges' >&2) \
  || { cat "$out/lintian.txt"; fail "lintian"; }
cat "$out/lintian.txt"
for tag in hardening-no-fortify-functions hardening-no-bindnow hardening-no-relro; do
  if grep -q "$tag" "$out/lintian.txt"; then fail "lintian: $tag"; fi
done
# Fortified and bound at start, whatever lintian counts: each binary calls
# checked variants (__*_chk) and binds every symbol at load.
tree=$out/tree
dpkg-deb -x "$deb" "$tree"
for bin in talvorin talvorin-cli; do
  has "$(objdump -T "$tree/usr/bin/$bin")" '__[a-z_]+_chk$' || fail "$bin calls no fortified function"
  has "$(readelf -d "$tree/usr/bin/$bin")" 'FLAGS.*\bNOW\b' || fail "$bin is not bound at start (-z now)"
  has "$(readelf -lW "$tree/usr/bin/$bin")" 'GNU_RELRO' || fail "$bin has no RELRO segment"
done
# The licence, machine-readable.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/talvorin/copyright)
has "$copyright" '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "copyright is not DEP-5"
has "$copyright" '^License: Expat$' || fail "copyright names no Expat licence"
echo "package OK: $(basename "$deb")"
