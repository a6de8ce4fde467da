#!/usr/bin/env bash
# Measures quorlin against the tools a user would pick instead, on generated
# folders, and writes the tables to BENCHMARKS.md. d and e of 100 names in
# one call are measured against the same command with one name, v against l.
#
#   bench/run_bench.sh [SIZE_MB [RUNS]]       (make bench SIZE_MB=... RUNS=...)
#
# SIZE_MB is the size of the big folder (default 1024), RUNS the number of
# timed runs per command (default 11; a gets ten times as many, being short).
# Each ratio is of two medians from one bench/time_in_turn run, which takes
# the runs in turn (ours, the reference, ours, ...) after a warm-up round, on
# a warm cache, so that a slow spell of this shared machine falls on both.
#
# From the environment as well:
#   PEER_RUNS   runs of the side-by-side listing of a 256 MiB folder by
#               quorlin, formail and Python's mailbox (default 3: Python
#               takes seconds)
#   SCALE_MB    size of the folder that l, e and d run on once each to show
#               that time grows with the size and memory does not (default
#               10240; 0 skips it). Skipped, with a line in the report, when
#               the disk lacks room for d's two copies.
#   BENCH_BUILD, BENCH_SCRATCH, BENCH_REPORT   the build directory
#               (build-bench), where folders are kept (scratch/bench) and the
#               report (BENCHMARKS.md)
#
# Generated folders stay in scratch/bench (git-ignored) for the next run; the
# copies the runs change are removed at the end. Peak memory is the maximum
# resident set of wait4, as bench/time_in_turn reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

size_mb=${1:-1024}
runs=${2:-11}
peer_runs=${PEER_RUNS:-3}
scale_mb=${SCALE_MB:-10240}
scale_runs=1
small_mb=64
peer_mb=256
build=${BENCH_BUILD:-build-bench}
scratch=${BENCH_SCRATCH:-scratch/bench}
report=${BENCH_REPORT:-BENCHMARKS.md}

case "$size_mb$runs$peer_runs$scale_mb" in
    *[!0-9]*) echo "usage: [PEER_RUNS=N] [SCALE_MB=N] $0 [SIZE_MB [RUNS]]" >&2; exit 2 ;;
esac
[ "$size_mb" -ge 1 ] && [ "$runs" -ge 2 ] && [ "$peer_runs" -ge 1 ] ||
    { echo "SIZE_MB >= 1, RUNS >= 2 and PEER_RUNS >= 1" >&2; exit 2; }

# Debian packages the benchmark needs, installed when missing. The peers
# are formail (procmail) and Debian's own python3, run by its full path so
# that no other python3 on PATH stands in for it.
. .ci/packages.sh
need_packages cmake g++ make libbenchmark-dev coreutils procmail python3
python=/usr/bin/python3

echo "== build ($build)"
# The bench preset: the build type the package ships.
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j 2
quorlin=$root/$build/quorlin
generate=$root/$build/bench/generate_folder
time_in_turn=$root/$build/bench/time_in_turn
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
folder_stamp() { echo "$1 $(md5sum <"$generate" | cut -d' ' -f1)"; }
folder_current() {
    [ -f "$1" ] && [ -f "$1.stamp" ] && [ "$(cat "$1.stamp")" = "$(folder_stamp "$2")" ]
}
make_folder() {
    local name=$1 mb=$2
    folder_current "$name" "$mb" && return
    echo "== generate $name ($mb MiB)"
    rm -f "$name.stamp"
    "$generate" "$name" "$mb" >"$name.count"
    folder_stamp "$mb" >"$name.stamp"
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
    # v is timed against l, so it must show the same entries: its name
    # starts after the 12-column size and the date.
    if ! cmp -s <("$quorlin" l "$name" | sed -n 'p;n') <("$quorlin" v "$name" | cut -c 34-); then
        echo "$name: quorlin v does not list the entries quorlin l lists" >&2
        exit 1
    fi
}

big=$data/big-$size_mb.mbox
small=$data/small-$small_mb.mbox
peer=$data/mid-$peer_mb.mbox
tiny=$data/tiny-1.mbox
message=$data/message-1MiB.eml
work=$run/work.mbox
copy=$run/copy.mbox
tiny_work=$run/tiny_work.mbox
make_folder "$big" "$size_mb"
[ "$size_mb" = "$small_mb" ] && small=$big || make_folder "$small" "$small_mb"
[ "$size_mb" = "$peer_mb" ] && peer=$big || make_folder "$peer" "$peer_mb"
make_folder "$tiny" 1
"$generate" --message "$message" 1048576
for f in "$big" "$small" "$peer" "$tiny"; do
    check_folder "$f"
done

# Single-quoted for sh, and for time_in_turn --no-shell, which splits words
# the same way.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
last_entry() { local e; e=$("$quorlin" l "$1" | tail -n 2 | head -n 1); printf '%s' "${e##*/}"; }
first_entry() { local e; e=$("$quorlin" l "$1" | head -n 1); printf '%s' "${e##*/}"; }
# pick_names FOLDER LIST: $many entries of FOLDER, evenly spaced in the
# listing from the first message to the last, as full listed names, one per
# line: what a file manager passes when several entries are selected.
many=100
pick_names() {
    "$quorlin" l "$1" | awk -v want="$many" '
        NR % 2 == 1 { name[n++] = $0 }
        END {
            if (n < want) { print "only " n " messages" >"/dev/stderr"; exit 1 }
            for (i = 0; i < want; i++) print name[int(i * (n - 1) / (want - 1))]
        }' >"$2"
}
size_of() { stat -c %s "$1"; }
a_factor=10  # a takes milliseconds: more runs for a steady median

q=$(quote "$quorlin")
qbig=$(quote "$big")
qpeer=$(quote "$peer")
qwork=$(quote "$work")
qcopy=$(quote "$copy")
qtiny_work=$(quote "$tiny_work")
qmessage=$(quote "$message")
big_last=$(quote "$(last_entry "$big")")
big_first=$(quote "$(first_entry "$big")")
big_size=$(size_of "$big")
tiny_size=$(size_of "$tiny")

# The names d and e take many at a time, and where e writes them: a
# directory of their own, emptied before every run.
big_list=$run/big-names.txt
small_list=$run/small-names.txt
out=$run/extracted
mkdir "$out"
pick_names "$big" "$big_list"
pick_names "$small" "$small_list"
qbig_list=$(quote "@$big_list")
qout=$(quote "$out")
big_first_full=$(quote "$(head -n 1 "$big_list")")
big_last_full=$(quote "$(tail -n 1 "$big_list")")

# e of the list must write one file per name, and d of it leave the others.
check_names() {
    local folder=$1 list=$2 made files left
    made=$(cut -d' ' -f1 "$folder.count")
    (cd "$out" && "$quorlin" e "$folder" "@$list")
    files=$(find "$out" -type f | wc -l)
    rm -f "$out"/*
    cp "$folder" "$work"
    "$quorlin" d "$work" "@$list"
    left=$(($("$quorlin" l "$work" | wc -l) / 2))
    rm -f "$work"
    if [ "$files" != "$many" ] || [ "$left" != "$((made - many))" ]; then
        echo "$folder: e of $many names wrote $files files; d of them left $left of $made messages" >&2
        exit 1
    fi
}
check_names "$big" "$big_list"

# measure GROUP RUNS WARMUP SHELL PREPARE NAME COMMAND [NAME COMMAND ...]:
# one time_in_turn run, into $results/GROUP.csv. SHELL "none" runs the
# commands without a shell, which times short commands more precisely; "sh"
# runs each through /bin/sh -c, whose start-up (about 1 ms) every command of
# the group then pays alike. PREPARE always runs through sh, untimed.
measure() {
    local group=$1 n=$2 warmup=$3 shell=$4 prepare=$5
    shift 5
    local args=(--runs "$n" --warmup "$warmup" --csv "$results/$group.csv"
        --runs-csv "$results/$group-runs.csv")
    [ "$shell" = none ] && args+=(--no-shell)
    [ -n "$prepare" ] && args+=(--prepare "$prepare")
    echo "== $group"
    "$time_in_turn" "${args[@]}" "$@"
}
# field GROUP NAME COLUMN: one column of a command's row in GROUP's CSV.
field() { awk -F, -v who="$2" -v col="$3" 'NR > 1 && $1 == who { print $col }' "$results/$1.csv"; }
wall() { field "$1" "$2" 3; }
cpu() { field "$1" "$2" 4; }
rss() { field "$1" "$2" 7; }

cat "$big" "$peer" "$tiny" "$message" >/dev/null  # warm the cache
cd "$run"  # e writes the extracted message here

# l and e against the same wc -l runs.
measure list "$runs" 1 none "" \
    l "$q l $qbig" e "$q e $qbig $big_last" wc "wc -l $qbig"
measure view "$runs" 1 none "" \
    v "$q v $qbig" l "$q l $qbig"
# What e writes is removed before every run, so that every run creates its
# files.
cd "$out"
measure extract_many "$runs" 1 none "rm -f $qout/*" \
    many "$q e $qbig $qbig_list" last "$q e $qbig $big_last_full"
cd "$run"
# Each run starts from the same folder, written back and synced beforehand.
# The reference does what d does: a synced copy renamed over the folder,
# whose old blocks the kernel then frees; the copy alone is for comparison.
measure delete "$runs" 1 sh "cp $qbig $qwork && sync $qwork && rm -f $qcopy" \
    d "$q d $qwork $big_first" \
    cp_sync_mv "cp $qwork $qcopy && sync $qcopy && mv $qcopy $qwork" \
    cp_sync "cp $qwork $qcopy && sync $qcopy"
rm -f "$copy"
measure delete_many "$runs" 1 none "cp $qbig $qwork && sync $qwork" \
    many "$q d $qwork $qbig_list" first "$q d $qwork $big_first_full"
cp "$big" "$work"
cp "$tiny" "$tiny_work"
# Both folders are cut back to their size before each run.
measure add "$((runs * a_factor))" 1 none \
    "truncate -s $big_size $qwork && truncate -s $tiny_size $qtiny_work && sync $qwork $qtiny_work" \
    big "$q a $qwork $qmessage" tiny "$q a $qtiny_work $qmessage"
rm -f "$work" "$tiny_work"
# formail -s with no command writes the messages it splits off to standard
# output, which is the listing's work and more.
measure peers "$peer_runs" 1 sh "" \
    quorlin "$q l $qpeer" \
    formail "formail -s <$qpeer" \
    python "$python $(quote "$root/bench/python_listing.py") $qpeer"

# peak_kib COMMAND...: the peak resident set of one run, in KiB.
peak_kib() {
    local words="" word
    for word in "$@"; do
        words+="$(quote "$word") "
    done
    "$time_in_turn" --runs 1 --warmup 0 --no-shell --csv "$results/peak.csv" peak "$words" \
        >/dev/null
    rss peak peak
}

# Peak memory of every command on one folder, with LIST for the commands
# of many names; sets peak_l, peak_e, ...
measure_memory() {
    local folder=$1 list=$2 last first
    last=$(last_entry "$folder")
    first=$(first_entry "$folder")
    peak_l=$(peak_kib "$quorlin" l "$folder")
    peak_v=$(peak_kib "$quorlin" v "$folder")
    peak_e=$(peak_kib "$quorlin" e "$folder" "$last")
    rm -f "$run/$last"
    peak_e_many=$(cd "$out" && peak_kib "$quorlin" e "$folder" "@$list")
    rm -f "$out"/*
    cp "$folder" "$work"
    peak_d=$(peak_kib "$quorlin" d "$work" "$first")
    cp "$folder" "$work"
    peak_d_many=$(peak_kib "$quorlin" d "$work" "@$list")
    cp "$folder" "$work"
    peak_a=$(peak_kib "$quorlin" a "$work" "$message")
    peak_wc=$(peak_kib wc -l "$folder")
    peak_cp=$(peak_kib cp "$folder" "$copy")
    rm -f "$work" "$copy"
}

echo "== peak memory"
# In the order of the table's rows.
peaks() {
    echo "$peak_l" "$peak_v" "$peak_e" "$peak_e_many" "$peak_d" "$peak_d_many" "$peak_a" \
        "$peak_wc" "$peak_cp"
}
measure_memory "$small" "$small_list"
read -r -a small_peaks <<<"$(peaks)"
measure_memory "$big" "$big_list"
read -r -a big_peaks <<<"$(peaks)"

gib() { awk -v b="$1" 'BEGIN { printf "%.1f GiB", b / 1073741824 }'; }

# The scale check: l, e of the last message and d of the first once each on
# a folder far bigger than memory's share of any one command. d writes a
# folder as big as the one it reads, beside a working copy; a folder not yet
# generated needs its own room too.
scale_ran=
scale_note=
scale=$data/big-$scale_mb.mbox
if [ "$scale_mb" -eq 0 ]; then
    scale_note="Skipped (SCALE_MB=0)."
else
    copies=23  # tenths of the folder's size: two copies and some margin
    room="a working copy and the folder d writes"
    if ! folder_current "$scale" "$scale_mb"; then
        copies=33
        room="the folder itself, $room"
    fi
    need=$((scale_mb * 1048576 / 10 * copies))
    avail=$(df -B1 --output=avail "$data" | tail -n 1)
    if [ "$avail" -lt "$need" ]; then
        scale_note="Skipped the $scale_mb MiB folder: it needs $(gib "$need") free in $scratch"
        scale_note+=" ($room), which has $(gib "$avail")."
        echo "== scale: $scale_note"
    else
        make_folder "$scale" "$scale_mb"
        check_folder "$scale"
        qscale=$(quote "$scale")
        scale_last=$(last_entry "$scale")
        scale_first=$(first_entry "$scale")
        cat "$scale" >/dev/null  # warm the cache, as for the others
        measure scale "$scale_runs" 0 none "" \
            l "$q l $qscale" e "$q e $qscale $(quote "$scale_last")" wc "wc -l $qscale"
        rm -f "$run/$scale_last"
        measure scale_delete "$scale_runs" 0 none "cp $qscale $qwork && sync $qwork" \
            d "$q d $qwork $(quote "$scale_first")"
        rm -f "$work"
        scale_ran=yes
    fi
fi

echo "== line scanner micro-benchmark"
# Whatever benchmarks the binary has, by the names it gives them.
"$scanner_bench" --benchmark_list_tests >"$results/scanner-names.txt"
"$scanner_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv >"$results/scanner.csv" 2>"$results/scanner.log"
# MB/s (10^6 bytes) of one benchmark's median.
scanner_rate() {
    awk -F, -v want="\"$1_median\"" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == "bytes_per_second") col = i; next }
        $1 == want && col && $col != "" { printf "%.0f", $col / 1e6 }
    ' "$results/scanner.csv"
}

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

# row LABEL GROUP MEASURE OURS OURS_TEXT REFERENCE REFERENCE_TEXT TARGET:
# MEASURE is wall or cpu; the ratio is of the two medians.
row() {
    local label=$1 group=$2 measure=$3 ours=$4 ours_text=$5 ref=$6 ref_text=$7 target=$8 a b r
    a=$("$measure" "$group" "$ours")
    b=$("$measure" "$group" "$ref")
    r=$(ratio "$a" "$b")
    printf '| %s | %s | %s | %s | %s | %s | ≤ %s | %s |\n' "$label" "$ours_text" "$(seconds "$a")" \
        "$ref_text" "$(seconds "$b")" "$r" "$target" "$(verdict "$r" "$target")"
}

peer_row() {
    local name=$1 text=$2
    printf '| %s | %s | %s | %s | %s | %s |\n' "$text" "$(seconds "$(wall peers "$name")")" \
        "$(seconds "$(cpu peers "$name")")" "$(mib "$(rss peers "$name")")" \
        "$(ratio "$(wall peers "$name")" "$(wall peers quorlin)")" \
        "$(ratio "$(cpu peers "$name")" "$(cpu peers quorlin)")"
}

scale_row() {
    local group=$1 name=$2 text=$3 met=$4
    [ -n "$met" ] && met=$(memory_verdict "$(rss "$group" "$name")" 0)
    printf '| %s | %s | %s | %s | %s |\n' "$text" "$(seconds "$(wall "$group" "$name")")" \
        "$(seconds "$(cpu "$group" "$name")")" "$(mib "$(rss "$group" "$name")")" "$met"
}

cpu_model=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$root" diff --quiet HEAD -- src 2>/dev/null || commit="$commit (with uncommitted changes in src/)"
messages_big=$(cut -d' ' -f1 "$big.count")
messages_small=$(cut -d' ' -f1 "$small.count")
messages_peer=$(cut -d' ' -f1 "$peer.count")

cd "$root"
{
    echo "# Benchmarks"
    echo
    echo "Written by \`make bench SIZE_MB=$size_mb RUNS=$runs\` (bench/run_bench.sh); run it again to"
    echo "refresh. Times are medians of $runs runs ($((runs * a_factor)) for \`a\`) on a warm cache, taken"
    echo "in turn by bench/time_in_turn: one run of each command of a comparison per round, after"
    echo "one warm-up round, so that the machine's slow spells fall on both sides. The ratio is"
    echo "quorlin's median over the reference's from the same run; CPU time is user + system."
    echo
    echo "- Machine: $cpu_model, $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory,"
    echo "  Linux $(uname -r), $(df -T "$scratch" | awk 'NR == 2 { print $2 }') file system"
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "- quorlin $commit, built $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt");" \
        "$(wc --version | head -n 1); formail of procmail $(dpkg-query -W -f='${Version}' procmail);" \
        "$("$python" --version)"
    echo "- Folders (generated by bench/generate_folder, deterministic): big $size_mb MiB" \
        "($big_size bytes, $messages_big messages), small $small_mb MiB ($messages_small messages)," \
        "$peer_mb MiB for the peers ($messages_peer messages), 1 MiB ($tiny_size bytes); the added" \
        "message is exactly 1 MiB."
    echo
    echo "## Time"
    echo
    echo "| Target | quorlin | median | reference | median | ratio | target | met |"
    echo "|---|---|---|---|---|---|---|---|"
    row "l: list, wall time" list wall l "\`quorlin l\` big" wc "\`wc -l\` big" 1.0
    row "l: list, CPU time" list cpu l "\`quorlin l\` big" wc "\`wc -l\` big" 1.5
    row "e: extract the last message, wall time" list wall e "\`quorlin e\` big, last" \
        wc "\`wc -l\` big" 1.0
    row "d: delete the first message, wall time" delete wall d "\`quorlin d\` big, first" \
        cp_sync_mv "\`cp\` + \`sync\` (fsync) + \`mv\` over the folder" 1.15
    printf '| (d, for comparison) | | | `cp` + `sync` (fsync) copy, no `mv` | %s | %s | | |\n' \
        "$(seconds "$(wall delete cp_sync)")" "$(ratio "$(wall delete d)" "$(wall delete cp_sync)")"
    row "a: add a 1 MiB message, wall time" add wall big "\`quorlin a\` into big" \
        tiny "\`quorlin a\` into 1 MiB folder" 1.2
    row "d: delete $many messages in one call, wall time" delete_many wall many \
        "\`quorlin d\` big, $many names" first "\`quorlin d\` big, first" 1.2
    row "e: extract $many messages in one call, wall time" extract_many wall many \
        "\`quorlin e\` big, $many names" last "\`quorlin e\` big, last" 1.2
    row "v: list with sizes and dates, wall time" view wall v "\`quorlin v\` big" \
        l "\`quorlin l\` big" 1.1
    echo
    echo "\`l\`, \`e\` and \`wc -l\` are one run of three commands, as are \`d\` and its two"
    echo "references, each started from a fresh copy of the folder written and synced beforehand,"
    echo "untimed. \`d\` and its references run through sh, and so each pays its start-up (about"
    echo "1 ms); the others run without a shell. \`a\` starts from folders cut back to their size"
    echo "(truncate + sync)."
    echo
    step=$(awk -v n="$messages_big" -v m="$many" 'BEGIN { printf "%.0f", (n - 1) / (m - 1) }')
    echo "The $many names for \`d\` and \`e\` are entries 1 + ⌊i · (N − 1) / $((many - 1))⌋ (i = 0 … $((many - 1))) of the"
    echo "big folder's listing, N = $messages_big: evenly spread, about one in $step, from the first"
    echo "message to the last. They are written as \`l\` prints them, sender part included, one"
    echo "per line into a file passed as \`@FILE\`. The single name beside them, also in full, is"
    echo "the first message's for \`d\` and the last one's for \`e\`. Each pair is one run, without"
    echo "a shell; \`d\` starts from a fresh synced copy of the folder and \`e\` from an empty"
    echo "directory, untimed. \`v\` and \`l\` are one run of two commands."
    echo
    echo "## Peers"
    echo
    echo "Listing the $peer_mb MiB folder, output to /dev/null: medians of $peer_runs runs in turn after"
    echo "one warm-up round, each through sh. formail -s with no command writes out every message it"
    echo "splits off; bench/python_listing.py prints each message's From and Subject through Python's"
    echo "\`mailbox\` module."
    echo
    echo "| Tool | median wall | median CPU | peak memory | wall / \`quorlin l\` | CPU / \`quorlin l\` |"
    echo "|---|---|---|---|---|---|"
    peer_row quorlin "\`quorlin l\`"
    peer_row formail "\`formail -s\`"
    peer_row python "Python \`mailbox\`"
    echo
    echo "## Peak memory"
    echo
    echo "Maximum resident set size (wait4's, through bench/time_in_turn) of one run; target at most 4 MiB at both sizes."
    echo
    echo "| Command | $small_mb MiB folder | $size_mb MiB folder | met |"
    echo "|---|---|---|---|"
    names=("\`quorlin l\`" "\`quorlin v\`" "\`quorlin e\` (last)" "\`quorlin e\` ($many names)"
        "\`quorlin d\` (first)" "\`quorlin d\` ($many names)" "\`quorlin a\` (1 MiB message)")
    for i in 0 1 2 3 4 5 6; do
        echo "| ${names[$i]} | $(mib "${small_peaks[$i]}") | $(mib "${big_peaks[$i]}") |" \
            "$(memory_verdict "${small_peaks[$i]}" "${big_peaks[$i]}") |"
    done
    echo "| \`wc -l\` (reference) | $(mib "${small_peaks[7]}") | $(mib "${big_peaks[7]}") | |"
    echo "| \`cp\` (reference) | $(mib "${small_peaks[8]}") | $(mib "${big_peaks[8]}") | |"
    echo
    echo "## Scale"
    echo
    if [ -n "$scale_ran" ]; then
        echo "A $scale_mb MiB folder ($(size_of "$scale") bytes, $(cut -d' ' -f1 "$scale.count") messages):"
        echo "one run of each, no warm-up but the folder read once beforehand; \`d\` runs on a copy"
        echo "written and synced beforehand, untimed."
        echo "Peak memory target at most 4 MiB."
        echo
        echo "| Command | wall | CPU | peak memory | met |"
        echo "|---|---|---|---|---|"
        scale_row scale l "\`quorlin l\`" yes
        scale_row scale e "\`quorlin e\` (last)" yes
        scale_row scale_delete d "\`quorlin d\` (first)" yes
        scale_row scale wc "\`wc -l\` (for scale)" ""
    else
        echo "$scale_note"
    fi
    echo
    echo "## Line scanner alone"
    echo
    echo "\`$build/bench/line_scanner_bench\` (Google Benchmark, median of 3 repetitions), each of"
    echo "its benchmarks by the name it reports, over the data it sets up:"
    echo
    echo "| Benchmark | MB/s |"
    echo "|---|---|"
    while read -r name; do
        [ -n "$name" ] || continue
        rate=$(scanner_rate "$name")
        echo "| \`$name\` | ${rate:-n/a} |"
    done <"$results/scanner-names.txt"
    if [ -f bench/notes.md ]; then
        echo
        cat bench/notes.md
    fi
} >"$report"
echo "== wrote $report"
cat "$report"
