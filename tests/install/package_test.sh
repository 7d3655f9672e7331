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

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = talvorin ] || fail "Package"
[ "$(field Section)" = utils ] || fail "Section"
[ "$(field Priority)" = optional ] || fail "Priority"
field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
# Worked out from the binaries, not written by hand.
for lib in libc6 libstdc\\+\\+6 libqt6core6 libqt6widgets6; do
  field Depends | grep -Eq "(^|, )$lib( |,|$)" || fail "Depends lacks $lib: $(field Depends)"
done
field Description | head -1 | grep -q 'not strong' || fail "Description does not say how strong it is"

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/talvorin ./usr/bin/talvorin-cli ./usr/share/talvorin/talvhlp.txt \
         ./usr/share/applications/talvorin.desktop ./usr/share/man/man1/talvorin-cli.1.gz; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done

# No errors and no warnings; informational tags are listed, not failed.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'root privileges' >&2) || fail "lintian"
echo "package OK: $(basename "$deb")"
