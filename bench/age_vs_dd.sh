#!/usr/bin/env bash
# Times `talvorin-cli encrypt --mode age` and `decrypt` of a 1 GiB random file
# in place against a durable copy of the same file (`dd bs=1M conv=fsync`) and
# against the age client writing the same file with its output made durable
# (`age ... -o OUT FILE && sync OUT`), on the same disk, and prints the medians,
# the median ratios and the tool's peak memory (maximum resident set size);
# and, for reference, the legacy full mode's in-place job on the same file,
# which pays the same in-place costs (a fresh file, freeing the old one's
# blocks at the rename) that a copy beside the input does not.
#
#   bench/age_vs_dd.sh [DIR]
#
# DIR: where the files are made (default: beside the build, on its disk).
# Environment: TALVORIN_CLI the tool's path; SIZE_MIB the file's size (default
# 1024); ROUNDS rounds per case (default 3); KEY=recipient|passphrase (default
# recipient: a passphrase adds one scrypt of 2^18, about half a second and 256
# MiB, to every file, ours and the client's alike); SETTLE seconds of rest
# before each timed step (default 1).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
size_mib="${SIZE_MIB:-1024}"
rounds="${ROUNDS:-3}"
key="${KEY:-recipient}"
settle="${SETTLE:-1}"

# shellcheck source=bench/lib.sh
source "$here/lib.sh"
cli="$(find_tool TALVORIN_CLI src/talvorin-cli)"
need_age_client
need_time

work="$(work_dir age-vs-dd "${1:-}")"
trap 'rm -rf "$work"' EXIT
echo "tool: $cli"
echo "work: $work ($(df --output=fstype "$work" | tail -1 | tr -d ' ')), key: $key"

since() { elapsed "$1" "$(now)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
rest() { sync; sleep "$settle"; }

passphrase='benchmark passphrase'
"$cli" keygen -o "$work/key.txt" > "$work/recipient"
recipient="$(cat "$work/recipient")"
if [[ "$key" == passphrase ]]; then
    ours_enc=(--password-stdin)
    ours_dec=(--password-stdin)
    # The client asks a passphrase only on a terminal: script(1) gives it one.
    command -v script >/dev/null || { echo "script(1) is needed for the client's passphrase" >&2; exit 2; }
else
    ours_enc=(--recipient "$recipient")
    ours_dec=(--identity "$work/key.txt")
fi

time_dd() {
    rm -f "$work/copy.bin"
    rest
    local t0
    t0=$(now)
    dd if="$1" of="$work/copy.bin" bs=1M conv=fsync status=none
    since "$t0"
}
# Our tool in place; the peak memory goes to $work/rss.
time_ours() {  # encrypt|decrypt file args...
    local command="$1" file="$2" t0
    shift 2
    rest
    t0=$(now)
    printf '%s\n' "$passphrase" | /usr/bin/time -f %M -o "$work/rss" "$cli" "$command" "$@" "$file"
    since "$t0"
}
time_client() {  # in out args...
    local in="$1" out="$2" t0
    shift 2
    rm -f "$out"
    rest
    t0=$(now)
    if [[ "$key" == passphrase ]]; then
        # Asked twice when encrypting, once when decrypting; the extra line is left unread.
        printf '%s\n%s\n' "$passphrase" "$passphrase" |
            script -qec "age $* -o '$out' '$in'" /dev/null > /dev/null
    else
        age "$@" -o "$out" "$in"
    fi
    sync "$out"
    since "$t0"
}

src="$work/source.bin"
bytes=$((size_mib * 1024 * 1024))
echo "making $size_mib MiB of random data"
head -c "$bytes" /dev/urandom > "$src"
plain="$work/plain.bin"
cp "$src" "$plain"
if [[ "$key" == passphrase ]]; then
    client_enc=(-p) client_dec=(-d)
else
    client_enc=(-r "$recipient") client_dec=(-d -i "$work/key.txt")
fi

enc=() dec=() dds=() cenc=() cdec=() rss=() r_dd_e=() r_dd_d=() r_c_e=() r_c_d=() legacy=()
for ((i = 1; i <= rounds; i++)); do
    d1=$(time_dd "$plain")
    ce=$(time_client "$plain" "$work/client.age" "${client_enc[@]}")
    e=$(time_ours encrypt "$plain" --mode age "${ours_enc[@]}")
    rss+=("$(cat "$work/rss")")
    # In place an age file is named NAME.age, and NAME again once decrypted.
    d2=$(time_dd "$plain.age")
    cd=$(time_client "$plain.age" "$work/client.out" "${client_dec[@]}")
    cmp -s "$src" "$work/client.out" || { echo "the client did not read our file back" >&2; exit 1; }
    rm -f "$work/client.out" "$work/client.age"
    d=$(time_ours decrypt "$plain.age" "${ours_dec[@]}")
    rss+=("$(cat "$work/rss")")
    cmp -s "$src" "$plain" || { echo "the round trip changed the file" >&2; exit 1; }
    le=$(time_ours encrypt "$plain" --mode full --password-stdin)
    ld=$(time_ours decrypt "$plain" --password-stdin)
    cmp -s "$src" "$plain" || { echo "the legacy round trip changed the file" >&2; exit 1; }
    legacy+=("$le" "$ld")
    enc+=("$e") dec+=("$d") dds+=("$d1" "$d2") cenc+=("$ce") cdec+=("$cd")
    r_dd_e+=("$(ratio "$e" "$d1")") r_dd_d+=("$(ratio "$d" "$d2")")
    r_c_e+=("$(ratio "$e" "$ce")") r_c_d+=("$(ratio "$d" "$cd")")
    printf '  round %d: dd %ss, age client encrypt %ss, ours %ss; dd %ss, client decrypt %ss, ours %ss; legacy %ss %ss\n' \
        "$i" "$d1" "$ce" "$e" "$d2" "$cd" "$d" "$le" "$ld"
done
m() { printf '%s\n' "$@" | median; }
printf 'age mode (%s), %d MiB in place, median of %d rounds:\n' "$key" "$size_mib" "$rounds"
printf '  dd bs=1M conv=fsync        %8.3f s\n' "$(m "${dds[@]}")"
printf '  age client + sync encrypt  %8.3f s   decrypt %8.3f s\n' "$(m "${cenc[@]}")" "$(m "${cdec[@]}")"
printf '  encrypt                    %8.3f s   ratio to dd %5.3f   to the client %5.3f\n' \
    "$(m "${enc[@]}")" "$(m "${r_dd_e[@]}")" "$(m "${r_c_e[@]}")"
printf '  decrypt                    %8.3f s   ratio to dd %5.3f   to the client %5.3f\n' \
    "$(m "${dec[@]}")" "$(m "${r_dd_d[@]}")" "$(m "${r_c_d[@]}")"
printf '  legacy full mode in place  %8.3f s   (encrypt and decrypt together)\n' "$(m "${legacy[@]}")"
printf '  peak memory (max RSS)      %8.1f MiB\n' "$(printf '%s\n' "${rss[@]}" | sort -g | tail -1 | awk '{ print $1 / 1024 }')"
