#!/usr/bin/env bash
# Times one `talvorin-cli` call over many small files against the per-file
# durable floor (bench/durable_floor.cpp: temp, fsync, rename, directory
# fsync for each file, one after another), alternating the two on the same
# files, and prints each case's median ratio; then the peak memory of the
# largest case's call.
#
#   bench/batch_vs_floor.sh [DIR]
#
# Cases: 10000 x 4 KiB in one directory; the same over 8 directories; the
# same with --jobs 1; 100000 x 1 KiB across 100 directories.
# Environment: TALVORIN_CLI, DURABLE_FLOOR the tools' paths; ROUNDS the pairs
# per case (default 3); BIG_ROUNDS the pairs of the 100000-file case
# (default 1; 0 skips it); CASES a subset, e.g. "1 3".
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
rounds="${ROUNDS:-3}"
big_rounds="${BIG_ROUNDS:-1}"
cases="${CASES:-1 2 3 4}"

# shellcheck source=bench/lib.sh
source "$here/lib.sh"
cli="$(find_tool TALVORIN_CLI src/talvorin-cli)"
floor="$(find_tool DURABLE_FLOOR bench/durable_floor)"

work="$(work_dir batch-vs-floor "${1:-}")"
trap 'rm -rf "$work"' EXIT
echo "tool: $cli"
echo "work: $work ($(df --output=fstype "$work" | tail -1 | tr -d ' '))"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

# A hundred thousand names are more than the default argument space holds.
ulimit -s 65536

password='benchmark password'

make_files() {  # count size dirs
    rm -rf "$work/set"
    mkdir -p "$work/set"
    local per=$(( ($1 + $3 - 1) / $3 ))
    head -c "$(($1 * $2))" /dev/urandom > "$work/data.bin"
    for ((d = 0; d < $3; d++)); do
        mkdir -p "$work/set/d$d"
        dd if="$work/data.bin" bs="$2" skip="$((d * per))" count="$per" status=none |
            split -b "$2" -a 6 -d - "$work/set/d$d/f"
    done
    rm -f "$work/data.bin"
    (cd "$work/set" && find . -type f | sort > "$work/list")
}

peak_kib=0
run_case() {  # label count size dirs pairs [cli args...]
    local label="$1" count="$2" size="$3" dirs="$4" pairs="$5"
    shift 5
    make_files "$count" "$size" "$dirs"
    mapfile -t files < "$work/list"
    cp "$work/set/${files[0]}" "$work/first.bin"
    local ratios=() t0 t1 f c command
    for ((i = 1; i <= pairs; i++)); do
        sync
        t0=$(now)
        (cd "$work/set" && "$floor" "${files[@]}")
        t1=$(now)
        f=$(elapsed "$t0" "$t1")
        [[ $((i % 2)) == 1 ]] && command=encrypt || command=decrypt
        sync
        t0=$(now)
        (cd "$work/set" && printf '%s\n' "$password" |
            /usr/bin/time -f %M -o "$work/rss" "$cli" "$command" --password-stdin "$@" -- "${files[@]}")
        t1=$(now)
        c=$(elapsed "$t0" "$t1")
        local rss
        rss=$(tail -1 "$work/rss")
        (( rss > peak_kib )) && peak_kib=$rss
        ratios+=("$(awk -v a="$c" -v b="$f" 'BEGIN { print a / b }')")
        printf '  %s pair %d: floor %ss, %s %ss, peak %d KiB, load %s\n' "$label" "$i" "$f" "$command" "$c" "$rss" \
            "$(cut -d' ' -f1 /proc/loadavg)"
    done
    if [[ $((pairs % 2)) == 1 ]]; then
        (cd "$work/set" && printf '%s\n' "$password" | "$cli" decrypt --password-stdin "$@" -- "${files[@]}")
    fi
    cmp -s "$work/first.bin" "$work/set/${files[0]}" || { echo "$label: round trip changed a file" >&2; exit 1; }
    printf '%s: median ratio to the per-file floor %.3f (%d pairs)\n' "$label" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "$pairs"
}

for c in $cases; do
    case "$c" in
    1) run_case "10000 x 4 KiB, 1 directory" 10000 4096 1 "$rounds" ;;
    2) run_case "10000 x 4 KiB, 8 directories" 10000 4096 8 "$rounds" ;;
    3) run_case "10000 x 4 KiB, 1 directory, --jobs 1" 10000 4096 1 "$rounds" --jobs 1 ;;
    4) if [[ "$big_rounds" -gt 0 ]]; then
           run_case "100000 x 1 KiB, 100 directories" 100000 1024 100 "$big_rounds"
       fi ;;
    esac
done
printf 'peak memory of a call: %.1f MB\n' "$(awk -v k="$peak_kib" 'BEGIN { print k * 1024 / 1e6 }')"
