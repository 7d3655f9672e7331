#!/usr/bin/env bash
# Times `talvorin-cli encrypt` of a 1 GiB file against `cp` of the same file,
# on the same disk, in one run, and prints the ratio.
#
#   bench/cli_vs_cp.sh [DIR]
#
# DIR: where the file is made (default: a temporary directory beside the
# build, so on the build's disk). TALVORIN_CLI overrides the tool's path;
# SIZE_MIB the file size (default 1024).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
size_mib="${SIZE_MIB:-1024}"

cli="${TALVORIN_CLI:-}"
if [[ -z "$cli" ]]; then
    for c in "$repo"/build/src/talvorin-cli "$repo"/build*/src/talvorin-cli; do
        if [[ -x "$c" ]]; then cli="$c"; break; fi
    done
fi
if [[ -z "$cli" || ! -x "$cli" ]]; then
    echo "talvorin-cli not found; build it or set TALVORIN_CLI" >&2
    exit 2
fi

if [[ $# -ge 1 ]]; then
    mkdir -p "$1"
    work="$(mktemp -d "$1/cli-vs-cp.XXXXXX")"
else
    work="$(mktemp -d "$(dirname "$(dirname "$cli")")/cli-vs-cp.XXXXXX")"
fi
trap 'rm -rf "$work"' EXIT

fstype="$(df --output=fstype "$work" | tail -1 | tr -d ' ')"
if [[ "$fstype" == tmpfs ]]; then
    echo "warning: $work is on tmpfs; the figures will not show the disk" >&2
fi

src="$work/source.bin"
echo "making ${size_mib} MiB of random data in $work ($fstype)"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$src"

now() { date +%s.%N; }
rounds="${ROUNDS:-3}"

# Each timed step ends with a sync, so data still in the page cache counts
# for both (the tool syncs its output itself; cp does not). The disk's speed
# wanders from run to run: the two steps alternate, and the best round of
# each is kept.
best_cp=""
best_enc=""
for ((i = 1; i <= rounds; i++)); do
    rm -f "$work/copy.bin"
    sync
    t0=$(now)
    cp "$src" "$work/copy.bin"
    sync
    t1=$(now)

    cp "$src" "$work/to-encrypt.bin"
    sync
    t2=$(now)
    printf 'benchmark password\n' | "$cli" encrypt --password-stdin "$work/to-encrypt.bin"
    sync
    t3=$(now)

    expected=$((size_mib * 1024 * 1024 + 24))
    actual=$(stat -c %s "$work/to-encrypt.bin")
    if [[ "$actual" != "$expected" ]]; then
        echo "encrypted file is $actual bytes, expected $expected" >&2
        exit 1
    fi
    read -r best_cp best_enc < <(awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v bc="$best_cp" -v be="$best_enc" 'BEGIN {
        cp = b - a; enc = d - c;
        if (bc != "" && bc < cp) cp = bc;
        if (be != "" && be < enc) enc = be;
        print cp, enc }')
done

echo "best of $rounds rounds:"
awk -v cp="$best_cp" -v enc="$best_enc" -v mib="$size_mib" 'BEGIN {
    printf "cp:                  %8.3f s  %8.1f MiB/s\n", cp, mib / cp;
    printf "talvorin-cli encrypt: %7.3f s  %8.1f MiB/s\n", enc, mib / enc;
    printf "ratio encrypt/cp:    %8.2f\n", enc / cp;
}'
