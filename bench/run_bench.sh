#!/usr/bin/env bash
# Measures quorlin against the tools a user would pick instead, on a
# generated folder, and writes the table to BENCHMARKS.md.
#
#   bench/run_bench.sh [SIZE_MB [RUNS]]       (make bench SIZE_MB=... RUNS=...)
#
# SIZE_MB is the size of the big folder (default 1024), RUNS the number of
# timed runs per command (default 5; a gets four times as many, being short).
# All timings are hyperfine medians on a warm cache. Folders are generated
# under scratch/bench (git-ignored) and kept for the next run; the copies the
# runs change are removed at the end. Peak memory is /usr/bin/time's %M.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

size_mb=${1:-1024}
runs=${2:-5}
small_mb=64
build=${BENCH_BUILD:-build-bench}
scratch=${BENCH_SCRATCH:-scratch/bench}
report=${BENCH_REPORT:-BENCHMARKS.md}

case "$size_mb$runs" in
    *[!0-9]*) echo "usage: $0 [SIZE_MB [RUNS]]" >&2; exit 2 ;;
esac
[ "$size_mb" -ge 1 ] && [ "$runs" -ge 2 ] || { echo "SIZE_MB >= 1 and RUNS >= 2" >&2; exit 2; }

# Debian packages the benchmark needs, installed when missing.
. .ci/packages.sh
need_packages cmake g++ make hyperfine time libbenchmark-dev coreutils

echo "== build ($build)"
# The bench preset: the build type the package ships.
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j 2
quorlin=$root/$build/quorlin
generate=$root/$build/bench/generate_folder
scanner_bench=$root/$build/bench/line_scanner_bench

# Generated folders stay in $data for the next run; what the runs change or
# write (working copies, extracted messages) lives in $data/run, removed at
# the end.
data=$root/$scratch
run=$data/run
results=$data/results
mkdir -p "$data" "$results"
rm -rf "$run"
mkdir "$run"
trap 'rm -rf "$run"' EXIT
rm -f "$results"/*.csv
cd "$data"

# A folder is generated again only when its size or the generator changed.
make_folder() {
    local name=$1 mb=$2 want
    want="$mb $(md5sum <"$generate" | cut -d' ' -f1)"
    if [ -f "$name" ] && [ -f "$name.stamp" ] && [ "$(cat "$name.stamp")" = "$want" ]; then
        return
    fi
    echo "== generate $name ($mb MiB)"
    rm -f "$name.stamp"
    "$generate" "$name" "$mb" >"$name.count"
    echo "$want" >"$name.stamp"
}

# The listing must show every generated message, or the timings measure
# something other than a real folder.
check_folder() {
    local name=$1 made listed
    made=$(cut -d' ' -f1 "$name.count")
    lines=$("$quorlin" l "$name" | wc -l)
    listed=$((lines / 2))
    if [ "$made" != "$listed" ]; then
        echo "$name: generated $made messages, quorlin lists $listed" >&2
        exit 1
    fi
}

big=$data/big-$size_mb.mbox
small=$data/small-$small_mb.mbox
tiny=$data/tiny-1.mbox
message=$data/message-1MiB.eml
work=$run/work.mbox
copy=$run/copy.mbox
tiny_work=$run/tiny_work.mbox
make_folder "$big" "$size_mb"
[ "$size_mb" = "$small_mb" ] && small=$big || make_folder "$small" "$small_mb"
make_folder "$tiny" 1
"$generate" --message "$message" 1048576
for f in "$big" "$small" "$tiny"; do
    check_folder "$f"
done

# Single-quoted for the shell hyperfine runs commands in.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
last_entry() { local e; e=$("$quorlin" l "$1" | tail -n 2 | head -n 1); printf '%s' "${e##*/}"; }
first_entry() { local e; e=$("$quorlin" l "$1" | head -n 1); printf '%s' "${e##*/}"; }
size_of() { stat -c %s "$1"; }
a_factor=10  # a takes milliseconds: more runs for a steady median

q=$(quote "$quorlin")
qbig=$(quote "$big")
qwork=$(quote "$work")
qcopy=$(quote "$copy")
qtiny_work=$(quote "$tiny_work")
qmessage=$(quote "$message")
big_last=$(quote "$(last_entry "$big")")
big_first=$(quote "$(first_entry "$big")")
big_size=$(size_of "$big")
tiny_size=$(size_of "$tiny")

# measure NAME RUNS SHELL PREPARE OURS REFERENCE [OTHER]: hyperfine, all
# side by side. SHELL "none" runs the commands without a shell, which times
# short commands more precisely; the prepare command then needs none either.
measure() {
    local name=$1 n=$2 shell=$3 prepare=$4 ours=$5 reference=$6
    local args=(--warmup 1 --runs "$n" --style basic --export-csv "$results/$name.csv")
    [ "$shell" = none ] && args+=(--shell=none)
    [ -n "$prepare" ] && args+=(--prepare "$prepare")
    args+=(-n quorlin "$ours" -n reference "$reference")
    [ $# -ge 7 ] && args+=(-n other "$7")
    echo "== $name"
    hyperfine "${args[@]}"
}
median() { awk -F, -v who="$2" 'NR > 1 && $1 == who { print $4 }' "$results/$1.csv"; }

cat "$big" "$tiny" "$message" >/dev/null  # warm the cache
cd "$run"  # e writes the extracted message here

measure l "$runs" none "" "$q l $qbig" "wc -l $qbig"
measure e "$runs" none "" "$q e $qbig $big_last" "wc -l $qbig"
# Each run starts from the same folder, written back and synced beforehand.
# The third command does what d does beyond the copy: it renames the synced
# copy over the folder, whose blocks the kernel then frees.
measure d "$runs" sh "cp $qbig $qwork && sync $qwork && rm -f $qcopy" \
    "$q d $qwork $big_first" "cp $qwork $qcopy && sync $qcopy" \
    "cp $qwork $qcopy && sync $qcopy && mv $qcopy $qwork"
rm -f "$copy"
cp "$big" "$work"
cp "$tiny" "$tiny_work"
# Both folders are cut back to their size before each run.
echo "truncate -s $big_size $qwork && truncate -s $tiny_size $qtiny_work && sync $qwork $qtiny_work" \
    >"$run/cut_back.sh"
measure a "$((runs * a_factor))" none "bash $(quote "$run/cut_back.sh")" \
    "$q a $qwork $qmessage" "$q a $qtiny_work $qmessage"

# peak_kib COMMAND...: the peak resident set of one run, in KiB.
peak_kib() {
    /usr/bin/time -f %M -o "$results/peak.txt" "$@" >/dev/null
    tail -n 1 "$results/peak.txt"
}

# Peak memory of every command on one folder; sets peak_l, peak_e, ...
measure_memory() {
    local folder=$1 last first
    last=$(last_entry "$folder")
    first=$(first_entry "$folder")
    peak_l=$(peak_kib "$quorlin" l "$folder")
    peak_e=$(peak_kib "$quorlin" e "$folder" "$last")
    rm -f "$run/$last"
    cp "$folder" "$work"
    peak_d=$(peak_kib "$quorlin" d "$work" "$first")
    cp "$folder" "$work"
    peak_a=$(peak_kib "$quorlin" a "$work" "$message")
    peak_wc=$(peak_kib wc -l "$folder")
    peak_cp=$(peak_kib cp "$folder" "$copy")
    rm -f "$work" "$copy"
}

echo "== peak memory"
measure_memory "$small"
small_peaks=("$peak_l" "$peak_e" "$peak_d" "$peak_a" "$peak_wc" "$peak_cp")
measure_memory "$big"
big_peaks=("$peak_l" "$peak_e" "$peak_d" "$peak_a" "$peak_wc" "$peak_cp")

echo "== line scanner micro-benchmark"
"$scanner_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv >"$results/scanner.csv" 2>"$results/scanner.log"
# MB/s (10^6 bytes) of one benchmark's median.
scanner_rate() {
    awk -F, -v want="\"$1_median\"" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == "bytes_per_second") col = i; next }
        $1 == want { printf "%.0f", $col / 1e6 }
    ' "$results/scanner.csv"
}
rate_line=$(scanner_rate read_line_only/real_time)
rate_classify=$(scanner_rate read_line_and_classify/real_time)
rate_memchr=$(scanner_rate read_and_memchr/real_time)

# --- the report -------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
seconds() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }
verdict() {
    awk -v r="$1" -v t="$2" 'BEGIN {
        if (r <= t) { print "yes" } else { printf "**no**: %.0f %% over\n", (r / t - 1) * 100 } }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
memory_verdict() {
    if [ "$1" -le 4096 ] && [ "$2" -le 4096 ]; then
        echo yes
    else
        awk -v a="$1" -v b="$2" 'BEGIN { m = a > b ? a : b
            printf "**no**: %.1f MiB over\n", (m - 4096) / 1024 }'
    fi
}

row() {
    local label=$1 name=$2 ours_text=$3 ref_text=$4 target=$5 ours ref r
    ours=$(median "$name" quorlin)
    ref=$(median "$name" reference)
    r=$(ratio "$ours" "$ref")
    printf '| %s | %s | %s | %s | %s | %s | ≤ %s | %s |\n' "$label" "$ours_text" "$(seconds "$ours")" \
        "$ref_text" "$(seconds "$ref")" "$r" "$target" "$(verdict "$r" "$target")"
}

cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$root" diff --quiet HEAD -- src 2>/dev/null || commit="$commit (with uncommitted changes in src/)"
messages_big=$(cut -d' ' -f1 "$big.count")
messages_small=$(cut -d' ' -f1 "$small.count")

cd "$root"
{
    echo "# Benchmarks"
    echo
    echo "Written by \`make bench SIZE_MB=$size_mb RUNS=$runs\` (bench/run_bench.sh); run it again to"
    echo "refresh. Times are hyperfine medians of $runs runs ($((runs * a_factor)) for \`a\`) after one warm-up"
    echo "run, on a warm cache; the ratio is quorlin's median over the reference's."
    echo
    echo "- Machine: $cpu, $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory,"
    echo "  Linux $(uname -r), $(df -T "$scratch" | awk 'NR == 2 { print $2 }') file system"
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "- quorlin $commit, built $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt");" \
        "$(hyperfine --version); $(wc --version | head -n 1)"
    echo "- Folders (generated by bench/generate_folder, deterministic): big $size_mb MiB" \
        "($big_size bytes, $messages_big messages), small $small_mb MiB ($messages_small messages)," \
        "1 MiB ($tiny_size bytes); the added message is exactly 1 MiB."
    echo
    echo "## Time"
    echo
    echo "| Command | quorlin | median | reference | median | ratio | target | met |"
    echo "|---|---|---|---|---|---|---|---|"
    row "l: list" l "\`quorlin l\` big" "\`wc -l\` big" 1.5
    row "e: extract the last message" e "\`quorlin e\` big, last" "\`wc -l\` big" 1.5
    row "d: delete the first message" d "\`quorlin d\` big, first" "\`cp\` big + \`sync\` (fsync) copy" 1.3
    other=$(median d other)
    quorlin_d=$(median d quorlin)
    printf '| (d, for comparison) | | | `cp` + `sync` + `mv` over the folder | %s | %s | | |\n' \
        "$(seconds "$other")" "$(ratio "$quorlin_d" "$other")"
    row "a: add a 1 MiB message" a "\`quorlin a\` into big" "\`quorlin a\` into 1 MiB folder" 1.2
    echo
    echo "\`d\` and its reference each start from a fresh copy of the folder, written and synced in"
    echo "hyperfine's --prepare, and run through sh (hyperfine subtracts the shell's start-up); the"
    echo "others run without a shell. \`a\` starts from folders cut back to their size (truncate + sync)."
    echo
    echo "## Peak memory"
    echo
    echo "Maximum resident set size (/usr/bin/time %M) of one run; target at most 4 MiB at both sizes."
    echo
    echo "| Command | $small_mb MiB folder | $size_mb MiB folder | met |"
    echo "|---|---|---|---|"
    names=("\`quorlin l\`" "\`quorlin e\` (last)" "\`quorlin d\` (first)" "\`quorlin a\` (1 MiB message)")
    for i in 0 1 2 3; do
        echo "| ${names[$i]} | $(mib "${small_peaks[$i]}") | $(mib "${big_peaks[$i]}") |" \
            "$(memory_verdict "${small_peaks[$i]}" "${big_peaks[$i]}") |"
    done
    echo "| \`wc -l\` (reference) | $(mib "${small_peaks[4]}") | $(mib "${big_peaks[4]}") | |"
    echo "| \`cp\` (reference) | $(mib "${small_peaks[5]}") | $(mib "${big_peaks[5]}") | |"
    echo
    echo "## Line scanner alone"
    echo
    echo "\`$build/bench/line_scanner_bench\` (Google Benchmark, median of 3 repetitions) over a"
    echo "generated 32 MiB folder in a temporary file, read from the page cache:"
    echo
    echo "| Pass | MB/s |"
    echo "|---|---|"
    echo "| \`read_line\` only | $rate_line |"
    echo "| \`read_line\` + \`classify_line\` (what \`l\` does per line) | $rate_classify |"
    echo "| plain \`read\` + \`memchr\` line count, for comparison | $rate_memchr |"
    if [ -f bench/notes.md ]; then
        echo
        cat bench/notes.md
    fi
} >"$report"
echo "== wrote $report"
cat "$report"
