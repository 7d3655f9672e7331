#!/usr/bin/env bash
# Times `talvorin-cli encrypt --mode age` and `decrypt` of 1 GiB streamed
# through a pipe (`cat FILE | tool | cat > /dev/null`) against the age
# client in the same pipe, alternating, and prints the medians, the median
# ratio (goal: at most 0.6 of the client's time) and each tool's peak memory
# (maximum resident set size from /usr/bin/time; goal: at most 16 MB).
#
#   bench/age_pipe.sh [DIR]
#
# DIR: where the input is made (default: beside the build). Environment:
# TALVORIN_CLI the tool's path; SIZE_MIB the stream's size (default 1024);
# ROUNDS alternating rounds (default 5); ARMOR=1 for ASCII armor.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
size_mib="${SIZE_MIB:-1024}"
rounds="${ROUNDS:-5}"
armor=()
[[ "${ARMOR:-0}" == 1 ]] && armor=(-a)

# shellcheck source=bench/lib.sh
source "$here/lib.sh"
cli="$(find_tool TALVORIN_CLI src/talvorin-cli)"
need_age_client
need_time

work="$(work_dir age-pipe "${1:-}")"
trap 'rm -rf "$work"' EXIT
echo "tool: $cli ($(nproc) cores)"
echo "work: $work, ${size_mib} MiB${armor:+, armored}"

"$cli" keygen -o "$work/key.txt" > "$work/recipient"
recipient="$(cat "$work/recipient")"
src="$work/source.bin"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$src"
# Both decrypt the same file, the client's own.
age "${armor[@]}" -r "$recipient" -o "$work/sealed.age" "$src"
cat "$src" "$work/sealed.age" > /dev/null  # into the page cache

# One pipe: the time of the whole, and the middle program's peak memory
# (KiB) in $work/rss.
pipe() {  # input program args...
    local in="$1" t0
    shift
    t0=$(now)
    cat "$in" | /usr/bin/time -f %M -o "$work/rss" "$@" | cat > /dev/null
    elapsed "$t0" "$(now)"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

# Once each, checked: what goes through comes back.
"$cli" encrypt --mode age "${armor[@]}" --recipient "$recipient" - < "$src" | age -d -i "$work/key.txt" |
    cmp -s - "$src" || { echo "the client did not read our stream back" >&2; exit 1; }
"$cli" decrypt -i "$work/key.txt" < "$work/sealed.age" | cmp -s - "$src" ||
    { echo "we did not read the client's stream back" >&2; exit 1; }

oe=() ce=() od=() cd=() re=() rd=() rss_ours=() rss_age=()
for ((i = 1; i <= rounds; i++)); do
    a=$(pipe "$src" age "${armor[@]}" -r "$recipient"); rss_age+=("$(cat "$work/rss")")
    o=$(pipe "$src" "$cli" encrypt --mode age "${armor[@]}" --recipient "$recipient"); rss_ours+=("$(cat "$work/rss")")
    ce+=("$a") oe+=("$o") re+=("$(ratio "$o" "$a")")
    a=$(pipe "$work/sealed.age" age -d -i "$work/key.txt"); rss_age+=("$(cat "$work/rss")")
    o=$(pipe "$work/sealed.age" "$cli" decrypt -i "$work/key.txt"); rss_ours+=("$(cat "$work/rss")")
    cd+=("$a") od+=("$o") rd+=("$(ratio "$o" "$a")")
    printf '  round %d: encrypt age %ss ours %ss; decrypt age %ss ours %ss\n' "$i" "${ce[-1]}" "${oe[-1]}" \
        "${cd[-1]}" "${od[-1]}"
done
m() { printf '%s\n' "$@" | median; }
peak() { printf '%s\n' "$@" | sort -g | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
printf '%d MiB through a pipe, median of %d rounds:\n' "$size_mib" "$rounds"
printf '  encrypt  age %7.3f s  ours %7.3f s  ratio %5.3f (goal <= 0.6)\n' "$(m "${ce[@]}")" "$(m "${oe[@]}")" \
    "$(m "${re[@]}")"
printf '  decrypt  age %7.3f s  ours %7.3f s  ratio %5.3f (goal <= 0.6)\n' "$(m "${cd[@]}")" "$(m "${od[@]}")" \
    "$(m "${rd[@]}")"
printf '  peak memory: ours %s MiB, age %s MiB (goal <= 16 MB)\n' "$(peak "${rss_ours[@]}")" "$(peak "${rss_age[@]}")"
