#!/usr/bin/env bash
# Times one `talvorin-cli` call over many small files in the age mode, with
# a recipient, against the legacy full mode on the same files in the same
# run: encrypt, then decrypt, in each mode, the order of the modes swapped
# every round. Prints each step, then the median ratio of the age call to the
# legacy one for encryption and for decryption, and each mode's peak memory.
#
#   bench/age_files_vs_legacy.sh [DIR]
#
# DIR: where the files are made (default: beside the build, on its disk).
# Environment: TALVORIN_CLI the tool's path; FILES the number of files
# (default 10000); SIZE their size in bytes (default 4096); ROUNDS the rounds
# (default 5); CLI_ARGS extra arguments for every call (e.g. --jobs 1).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
count="${FILES:-10000}"
size="${SIZE:-4096}"
rounds="${ROUNDS:-5}"
read -r -a cli_args <<< "${CLI_ARGS:-}"

# shellcheck source=bench/lib.sh
source "$here/lib.sh"
cli="$(find_tool TALVORIN_CLI src/talvorin-cli)"
need_time

work="$(work_dir age-files "${1:-}")"
trap 'rm -rf "$work"' EXIT
echo "tool: $cli ${cli_args[*]}"
echo "work: $work ($(df --output=fstype "$work" | tail -1 | tr -d ' '))"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
ulimit -s 65536

printf 'benchmark password\n' > "$work/password"
"$cli" keygen -o "$work/key.txt" > "$work/recipient"
recipient="$(cat "$work/recipient")"

mkdir -p "$work/set"
head -c "$((count * size))" /dev/urandom | (cd "$work/set" && split -b "$size" -a 6 -d - f)
mapfile -t files < <(cd "$work/set" && ls)
cp "$work/set/${files[0]}" "$work/first.bin"
echo "files: ${#files[@]} of $size bytes"

# One call over every file; prints its time. The peak memory goes to $work/rss.
# In place an age file is named NAME.age: suffix is what the files are named with now.
suffix=
run() {  # command args...
    local t0 t1
    sync
    t0=$(now)
    (cd "$work/set" && /usr/bin/time -f %M -o "$work/rss" "$cli" "$@" "${cli_args[@]}" -- "${files[@]/%/$suffix}")
    t1=$(now)
    elapsed "$t0" "$t1"
}
legacy_enc() { run encrypt --mode full --password-file "$work/password"; }
legacy_dec() { run decrypt --password-file "$work/password"; }
age_enc() { run encrypt --mode age --recipient "$recipient"; }
age_dec() { suffix=.age; run decrypt --identity "$work/key.txt"; suffix=; }
check() {
    cmp -s "$work/first.bin" "$work/set/${files[0]}" || { echo "$1: the round trip changed a file" >&2; exit 1; }
}

enc_ratios=() dec_ratios=() peak_legacy=0 peak_age=0
peak() { local r; r=$(tail -1 "$work/rss"); (( r > ${!1} )) && printf -v "$1" '%d' "$r"; return 0; }
for ((i = 1; i <= rounds; i++)); do
    if ((i % 2)); then
        le=$(legacy_enc); peak peak_legacy; ld=$(legacy_dec); peak peak_legacy; check legacy
        ae=$(age_enc); peak peak_age; ad=$(age_dec); peak peak_age; check age
    else
        ae=$(age_enc); peak peak_age; ad=$(age_dec); peak peak_age; check age
        le=$(legacy_enc); peak peak_legacy; ld=$(legacy_dec); peak peak_legacy; check legacy
    fi
    enc_ratios+=("$(awk -v a="$ae" -v b="$le" 'BEGIN { print a / b }')")
    dec_ratios+=("$(awk -v a="$ad" -v b="$ld" 'BEGIN { print a / b }')")
    printf '  round %d: legacy encrypt %ss, decrypt %ss; age encrypt %ss, decrypt %ss; load %s\n' \
        "$i" "$le" "$ld" "$ae" "$ad" "$(cut -d' ' -f1 /proc/loadavg)"
done
printf '%d files of %d bytes, one call each, median of %d rounds:\n' "${#files[@]}" "$size" "$rounds"
printf '  age encrypt / legacy encrypt  %5.3f\n' "$(printf '%s\n' "${enc_ratios[@]}" | median)"
printf '  age decrypt / legacy decrypt  %5.3f\n' "$(printf '%s\n' "${dec_ratios[@]}" | median)"
printf '  peak memory: legacy %.1f MB, age %.1f MB\n' \
    "$(awk -v k="$peak_legacy" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v k="$peak_age" 'BEGIN { print k * 1024 / 1e6 }')"
