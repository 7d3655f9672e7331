# What the benchmark scripts share; sourced by them, not run. Needs `repo`
# set to the source tree.

# The tool the environment variable named $1 gives, or else $2 (a path
# under build/) in the first build that has it; exits 2 without one.
find_tool() {
    local given="${!1:-}"
    if [[ -n "$given" ]]; then echo "$given"; return; fi
    for c in "$repo"/build/"$2" "$repo"/build*/"$2"; do
        if [[ -x "$c" ]]; then echo "$c"; return; fi
    done
    echo "$2 not found; build it or set $1" >&2
    exit 2
}

# A fresh directory for a run's files, $1.XXXXXX, under $2 when given, or
# else beside the build that holds $cli (on its disk).
work_dir() {
    local base="${2:-$(dirname "$(dirname "$cli")")}"
    mkdir -p "$base" && mktemp -d "$base/$1.XXXXXX"
}

need_age_client() { command -v age >/dev/null || { echo "the age client is not installed" >&2; exit 2; }; }
need_time() {
    [[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for the peak memory (apt-get install time)" >&2; exit 2; }
}

now() { date +%s.%N; }
# Seconds from time $1 to time $2.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", b - a }'; }
# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
