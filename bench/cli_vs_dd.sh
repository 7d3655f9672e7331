#!/usr/bin/env bash
# Times `talvorin-cli encrypt` and `decrypt` of a 1 GiB random file against a
# durable copy of the same file (`dd bs=1M conv=fsync`) on the same disk, for
# both legacy modes and the age mode with a recipient, alternating, and prints the median and the slowest of the
# pairwise ratios, with each run's system time beside dd's; then the time of
# one CLI call over 10000 files of 4 KiB (bench/batch_vs_floor.sh measures
# many files against the per-file durable floor).
#
#   bench/cli_vs_dd.sh [DIR]
#
# DIR: where the files are made (default: a temporary directory beside the
# build, so on the build's disk).
# Environment: TALVORIN_CLI the tool's path; SIZE_MIB the big file's size
# (default 1024); ROUNDS the rounds per case (default 8); SMALL_FILES and
# SMALL_DIRS the small-file case (default 10000 files in 1 directory; 0 files
# skips it); SMALL_BEFORE the before figure in seconds (default 10.3);
# ONLY=big|small one part alone; MODES the big file's modes (default
# "full text age"); CLI_ARGS extra arguments (e.g. --jobs 1);
# SETTLE seconds of rest before each timed step (default 1).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
size_mib="${SIZE_MIB:-1024}"
rounds="${ROUNDS:-8}"
small_files="${SMALL_FILES:-10000}"
small_dirs="${SMALL_DIRS:-1}"
small_before="${SMALL_BEFORE:-10.3}"
only="${ONLY:-}"
read -r -a modes <<< "${MODES:-full text age}"
settle="${SETTLE:-1}"
read -r -a cli_args <<< "${CLI_ARGS:-}"

# shellcheck source=bench/lib.sh
source "$here/lib.sh"
cli="$(find_tool TALVORIN_CLI src/talvorin-cli)"

work="$(work_dir cli-vs-dd "${1:-}")"
trap 'rm -rf "$work"' EXIT

fstype="$(df --output=fstype "$work" | tail -1 | tr -d ' ')"
if [[ "$fstype" == tmpfs ]]; then
    echo "warning: $work is on tmpfs; the figures will not show the disk" >&2
fi
echo "tool: $cli ${cli_args[*]}"
echo "work: $work ($fstype)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

password='benchmark password'

# One timed step: the tool's own durability (fsync of the output, of the
# directory) against dd's fsync of its copy. Each step starts with the file
# in the page cache and the cache written back, and the disk given a moment
# for the discards of freed blocks, so neither step pays for the other's
# leftovers. Prints the step's time and its system time.
settle_before() {
    cat "$1" > /dev/null
    rm -f "$work/copy.bin"
    sync
    sleep "$settle"
}
time_dd() {
    settle_before "$1"
    /usr/bin/time -f '%e %S' -o "$work/time" dd if="$1" of="$work/copy.bin" bs=1M conv=fsync status=none
    tail -1 "$work/time"
}
time_cli() {  # command file [args...]: the legacy password from standard input
    local command="$1" file="$2"
    shift 2
    settle_before "$file"
    printf '%s\n' "$password" |
        /usr/bin/time -f '%e %S' -o "$work/time" "$cli" "$command" "${cli_args[@]}" "$@" "$file"
    tail -1 "$work/time"
}
slowest() { sort -g | tail -1; }

if [[ "$only" != small ]]; then
    src="$work/source.bin"
    echo "making ${size_mib} MiB of random data"
    head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$src"
    bytes=$((size_mib * 1024 * 1024))
    "$cli" keygen -o "$work/key.txt" > "$work/recipient"

    for mode in "${modes[@]}"; do
        plain="$work/plain-$mode.bin"
        cp "$src" "$plain"
        if [[ "$mode" == age ]]; then
            enc_args=(--mode age --recipient "$(cat "$work/recipient")") dec_args=(--identity "$work/key.txt")
        else
            enc_args=(--password-stdin --mode "$mode") dec_args=(--password-stdin)
        fi
        enc_ratios=() dec_ratios=() enc_times=() dec_times=() dd_times=()
        for ((i = 1; i <= rounds; i++)); do
            read -r d1 d1s < <(time_dd "$plain")
            read -r e es < <(time_cli encrypt "$plain" "${enc_args[@]}")
            if [[ "$mode" != age ]]; then
                [[ "$(stat -c %s "$plain")" == $((bytes + 24)) ]] || { echo "encrypt: wrong size" >&2; exit 1; }
            fi
            # In place an age file is named NAME.age, and NAME again once decrypted.
            sealed="$plain"
            [[ "$mode" != age ]] || sealed="$plain.age"
            read -r d2 d2s < <(time_dd "$sealed")
            read -r d ds < <(time_cli decrypt "$sealed" "${dec_args[@]}")
            [[ "$(stat -c %s "$plain")" == "$bytes" ]] || { echo "decrypt: wrong size" >&2; exit 1; }
            enc_ratios+=("$(awk -v a="$e" -v b="$d1" 'BEGIN { print a / b }')")
            dec_ratios+=("$(awk -v a="$d" -v b="$d2" 'BEGIN { print a / b }')")
            enc_times+=("$e") dec_times+=("$d") dd_times+=("$d1" "$d2")
            printf '  %s round %d: dd %ss (sys %s), encrypt %ss (sys %s), dd %ss (sys %s), decrypt %ss (sys %s), load %s\n' \
                "$mode" "$i" "$d1" "$d1s" "$e" "$es" "$d2" "$d2s" "$d" "$ds" "$(cut -d' ' -f1 /proc/loadavg)"
        done
        cmp -s "$src" "$plain" || { echo "$mode: round trip changed the file" >&2; exit 1; }
        rm -f "$plain"
        printf '%s mode, %d MiB, median of %d rounds:\n' "$mode" "$size_mib" "$rounds"
        printf '  dd bs=1M conv=fsync  %8.3f s\n' "$(printf '%s\n' "${dd_times[@]}" | median)"
        printf '  encrypt              %8.3f s   ratio to dd: median %5.3f, slowest pair %5.3f\n' \
            "$(printf '%s\n' "${enc_times[@]}" | median)" "$(printf '%s\n' "${enc_ratios[@]}" | median)" \
            "$(printf '%s\n' "${enc_ratios[@]}" | slowest)"
        printf '  decrypt              %8.3f s   ratio to dd: median %5.3f, slowest pair %5.3f\n' \
            "$(printf '%s\n' "${dec_times[@]}" | median)" "$(printf '%s\n' "${dec_ratios[@]}" | median)" \
            "$(printf '%s\n' "${dec_ratios[@]}" | slowest)"
    done
    rm -f "$src" "$work/copy.bin"
fi

if [[ "$only" != big && "$small_files" -gt 0 ]]; then
    echo "making $small_files files of 4 KiB in $small_dirs directories"
    per_dir=$(( (small_files + small_dirs - 1) / small_dirs ))
    head -c "$((small_files * 4096))" /dev/urandom > "$work/small.bin"
    for ((d = 0; d < small_dirs; d++)); do
        mkdir -p "$work/small/d$d"
        dd if="$work/small.bin" bs=4096 skip="$((d * per_dir))" count="$per_dir" status=none |
            split -b 4096 -a 6 -d - "$work/small/d$d/f"
    done
    mapfile -t files < <(find "$work/small" -type f | sort)
    small_files=${#files[@]}
    cp "${files[0]}" "$work/one.bin"
    times=()
    for ((i = 1; i <= rounds; i++)); do
        [[ $((i % 2)) == 1 ]] && command=encrypt || command=decrypt
        sync
        t0=$(now)
        printf '%s\n' "$password" | "$cli" "$command" --password-stdin "${cli_args[@]}" -- "${files[@]}"
        t1=$(now)
        t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }')
        times+=("$t")
        printf '  round %d (%s): %ss\n' "$i" "$command" "$t"
    done
    # Leave them decrypted so the check below sees the source bytes.
    if [[ $((rounds % 2)) == 1 ]]; then
        printf '%s\n' "$password" | "$cli" decrypt --password-stdin -- "${files[@]}"
    fi
    cmp -s "$work/one.bin" "${files[0]}" || { echo "small files: round trip changed a file" >&2; exit 1; }
    t=$(printf '%s\n' "${times[@]}" | median)
    printf '%d files of 4 KiB in %d directories, one call, median of %d rounds:\n' "$small_files" "$small_dirs" "$rounds"
    awk -v t="$t" -v n="$small_files" -v b="$small_before" 'BEGIN {
        printf "  %.3f s, %.3f ms a file, ratio to before (%.2f s) %.3f\n", t, 1000 * t / n, b, t / b }'
fi
