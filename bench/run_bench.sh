#!/usr/bin/env bash
# Measures quorlin against the tools a user would pick instead, on generated
# folders of several shapes, and writes the tables to BENCHMARKS.md: first a
# sweep of the ways to read a folder (mapped windows of 512 KiB to 64 MiB,
# read in as mapped or faulted in, and read() into a buffer), then per shape,
# in two cache states, l and e of the last message against wc -l and against
# a one-core limit probe, and v against l; then d and e of 100 names in one call against one
# name; on the attachments shape d of the first and of the last message
# against cp + fsync + mv of the folder, and a; then Midnight Commander's
# helper (contrib/mc/quorlin) copying out one message and deleting a sender
# folder of 100 messages as mc does, against quorlin's own commands. With
# BASELINE set, also l, e, a and d of this build against a build of that
# commit.
#
#   bench/run_bench.sh [SIZE_MB [RUNS]]       (make bench SIZE_MB=... RUNS=...)
#
# SIZE_MB is the size of each shape's folder (default 1024), RUNS the number
# of timed runs per command (default 11; a gets ten times as many, being
# short). Each ratio is of two medians from one bench/time_in_turn run, which
# takes the runs in turn (ours, the reference, ours, ...) after a warm-up
# round, on a warm cache, so that a slow spell of this shared machine falls
# on both. How the folder came into the page cache changes what reading it
# costs, so the sweep and the l, e and v rows run twice: on the folder as
# written (copied with cat and synced, as the generator or a delivery leaves
# it), and after its pages were dropped (fadvise) and it was read back with
# cat.
#
# From the environment as well:
#   SHAPES      the folder shapes to measure, of those bench/generate_folder
#               makes (default: all five)
#   PEER_RUNS   runs of the side-by-side listing of a 256 MiB folder by
#               quorlin, formail and Python's mailbox (default 3: Python
#               takes seconds)
#   SWEEP_RUNS  timed runs of each way of reading in the sweep (default 5;
#               0 skips the sweep)
#   SCALE_MB    size of the attachments folder that l, e and d run on once
#               each to show that time grows with the size and memory does
#               not (default 10240; 0 skips it). Skipped, with a line in the
#               report, when the disk lacks room for d's two copies.
#   BASELINE    a commit (make bench BASELINE=6c3e17d): its program is built
#               from `git archive` under the scratch directory and timed in
#               turn with this build's, l and e on every shape, a and d of the
#               first and of the last message on the attachments shape, each
#               with the same commands and folders. Unset, the report says it
#               was not measured.
#   MC_ONLY     set (MC_ONLY=1): only the rows of Midnight Commander's
#               helper, printed and not written to the report (with
#               SHAPES=small and a small SIZE_MB the rest costs little)
#   BENCH_BUILD, BENCH_SCRATCH, BENCH_REPORT   the build directory
#               (build-bench), where folders are kept (scratch/bench) and the
#               report (BENCHMARKS.md)
#
# Generated folders stay in scratch/bench (git-ignored) for the next run; the
# copies the runs change are removed at the end. Memory is the peak of the
# process's own (anonymous) pages, which bench/time_in_turn --memory reads
# from /proc as the process runs and as it exits, beside its peak resident
# set, most of which is the mapped folder's pages: the page cache's, not the
# program's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

size_mb=${1:-1024}
runs=${2:-11}
all_shapes="attachments mailing-list small long-lines short-headers mailing-list-crlf"
read -r -a shapes <<<"${SHAPES:-$all_shapes}"
peer_runs=${PEER_RUNS:-3}
scale_mb=${SCALE_MB:-10240}
sweep_runs=${SWEEP_RUNS:-5}
scale_runs=1
peer_mb=256
build=${BENCH_BUILD:-build-bench}
scratch=${BENCH_SCRATCH:-scratch/bench}
report=${BENCH_REPORT:-BENCHMARKS.md}
baseline=
if [ -n "${BASELINE:-}" ]; then
    baseline=$(git rev-parse --short "$BASELINE^{commit}") ||
        { echo "BASELINE=$BASELINE names no commit" >&2; exit 2; }
fi

case "$size_mb$runs$peer_runs$scale_mb$sweep_runs" in
    *[!0-9]*) echo "usage: [SHAPES=...] [PEER_RUNS=N] [SCALE_MB=N] [SWEEP_RUNS=N] $0 [SIZE_MB [RUNS]]" >&2; exit 2 ;;
esac
[ "$size_mb" -ge 1 ] && [ "$runs" -ge 2 ] && [ "$peer_runs" -ge 1 ] ||
    { echo "SIZE_MB >= 1, RUNS >= 2 and PEER_RUNS >= 1" >&2; exit 2; }
for shape in "${shapes[@]}"; do
    case " $all_shapes " in
        *" $shape "*) ;;
        *) echo "unknown shape $shape: one of $all_shapes" >&2; exit 2 ;;
    esac
done
[ "${#shapes[@]}" -ge 1 ] || { echo "SHAPES names no shape" >&2; exit 2; }

# Debian packages the benchmark needs, installed when missing. The peers
# are formail (procmail) and Debian's own python3, run by its full path so
# that no other python3 on PATH stands in for it.
. .ci/packages.sh
need_packages cmake g++ make libbenchmark-dev coreutils procmail python3 util-linux
python=/usr/bin/python3

echo "== build ($build)"
# The bench preset: the build type the package ships.
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j 2
cmake --build "$build" --target sweep_programs -j 2
quorlin=$root/$build/quorlin
generate=$root/$build/bench/generate_folder
time_in_turn=$root/$build/bench/time_in_turn
probe=$root/$build/bench/limit_probe
scanner_bench=$root/$build/bench/line_scanner_bench

# The baseline's program, from the commit's files alone (no checkout, so
# the work tree stays as it is), built once per commit with the same preset.
if [ -n "$baseline" ]; then
    baseline_dir=$root/$scratch/baseline-$baseline
    echo "== build baseline $baseline ($baseline_dir)"
    if [ ! -f "$baseline_dir/source.done" ]; then
        rm -rf "$baseline_dir"
        mkdir -p "$baseline_dir/source"
        git archive "$baseline" | tar -x -C "$baseline_dir/source"
        touch "$baseline_dir/source.done"
    fi
    cmake -S "$baseline_dir/source" --preset bench -B "$baseline_dir/build" >/dev/null
    cmake --build "$baseline_dir/build" --target quorlin -j 2
    old_quorlin=$baseline_dir/build/quorlin
fi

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

# A folder is generated again only when its shape, its size or the
# generator changed.
folder_stamp() { echo "$1 $2 $(md5sum <"$generate" | cut -d' ' -f1)"; }
folder_current() {
    [ -f "$1" ] && [ -f "$1.stamp" ] && [ "$(cat "$1.stamp")" = "$(folder_stamp "$2" "$3")" ]
}
make_folder() {
    local name=$1 shape=$2 mb=$3
    folder_current "$name" "$shape" "$mb" && return
    echo "== generate $name ($shape, $mb MiB)"
    rm -f "$name.stamp"
    "$generate" --shape "$shape" "$name" "$mb" >"$name.count"
    folder_stamp "$shape" "$mb" >"$name.stamp"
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
    # The probe must see the lines wc -l counts and one separator per
    # message, or it is no floor for this folder.
    if [ "$("$probe" "$name")" != "$(wc -l <"$name") $made" ]; then
        echo "$name: limit_probe does not count what wc -l and the generator count" >&2
        exit 1
    fi
}

folder_of() { echo "$data/$1-$size_mb.mbox"; }
peer=$data/mid-$peer_mb.mbox
tiny=$data/tiny-1.mbox
message=$data/message-1MiB.eml
work=$run/work.mbox
copy=$run/copy.mbox
tiny_work=$run/tiny_work.mbox
for shape in "${shapes[@]}"; do
    make_folder "$(folder_of "$shape")" "$shape" "$size_mb"
done
if [ "$size_mb" = "$peer_mb" ] && [[ " ${shapes[*]} " = *" attachments "* ]]; then
    peer=$(folder_of attachments)
else
    make_folder "$peer" attachments "$peer_mb"
fi
make_folder "$tiny" attachments 1
"$generate" --message "$message" 1048576
for shape in "${shapes[@]}"; do
    check_folder "$(folder_of "$shape")"
done
check_folder "$peer"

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
qprobe=$(quote "$probe")
qwork=$(quote "$work")
qcopy=$(quote "$copy")
qtiny_work=$(quote "$tiny_work")
qmessage=$(quote "$message")
tiny_size=$(size_of "$tiny")

# What e writes many at a time goes into a directory of its own, emptied
# before every run.
out=$run/extracted
mkdir "$out"
qout=$(quote "$out")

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
    [ -z "${with_memory:-}" ] || args+=(--memory)
    echo "== $group"
    "$time_in_turn" "${args[@]}" "$@"
}
# field GROUP NAME COLUMN: one column of a command's row in GROUP's CSV.
field() { awk -F, -v who="$2" -v col="$3" 'NR > 1 && $1 == who { print $col }' "$results/$1.csv"; }
wall() { field "$1" "$2" 3; }
cpu() { field "$1" "$2" 4; }
rss() { field "$1" "$2" 7; }
anon() { field "$1" "$2" 8; }
file_pages() { field "$1" "$2" 9; }

# peak_kib COMMAND...: of one run, in KiB: the peak of its own (anonymous)
# memory, its peak resident set and the peak of the file pages it mapped,
# on one line.
peak_kib() {
    local words="" word
    for word in "$@"; do
        words+="$(quote "$word") "
    done
    "$time_in_turn" --memory --runs 1 --warmup 0 --no-shell --csv "$results/peak.csv" peak \
        "$words" >/dev/null
    echo "$(anon peak peak) $(rss peak peak) $(file_pages peak peak)"
}

# The two cache states a folder is read in. As written: a fresh copy made
# with cat and synced, whose pages the writes put in the cache. Read back:
# its pages dropped, then read once with cat. Dropping one file's pages
# needs no privilege: fadvise drops clean pages that nothing maps.
cache_as_written() {
    cat "$1" >"$1.rewrite"
    sync "$1.rewrite"
    mv "$1.rewrite" "$1"
}
cache_read_back() {
    sync "$1"
    "$python" -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$1"
    local left
    left=$(fincore --bytes --noheadings --output RES "$1")
    if [ "$left" -gt $((64 * 1048576)) ]; then
        echo "$1: $left bytes still cached after fadvise" >&2
        exit 1
    fi
    cat "$1" >/dev/null
}
set_cache_state() {
    case $1 in
        written) cache_as_written "$2" ;;
        read) cache_read_back "$2" ;;
    esac
}
cache_states="written read"
state_text() {
    case $1 in
        written) echo "as written" ;;
        read) echo "dropped and read back" ;;
    esac
}

# The ways of reading a folder the sweep compares, as the names of the
# programs built for it: quorlin-HOW-SIZE.
# bytes_of SIZE: 512k, 8m, ... in bytes.
bytes_of() {
    case $1 in
        *k) echo $((${1%k} * 1024)) ;;
        *m) echo $((${1%m} * 1048576)) ;;
    esac
}
# In the order of the report: mapped and read in, mapped and faulted in,
# read(); each by size.
sweep_names=()
while read -r _ _ name; do
    sweep_names+=("$name")
done < <(
    for program in "$root/$build"/bench/quorlin-*-*; do
        name=${program##*/quorlin-}
        case $name in map-*) order=1 ;; lazy-*) order=2 ;; *) order=3 ;; esac
        echo "$order $(bytes_of "${name#*-}") $name"
    done | sort -n -k1,1 -k2,2
)

# sweep_shape SHAPE: l and e of the last message by every way of reading,
# with wc -l, in one run per cache state.
sweep_shape() {
    local shape=$1 folder qfolder last state name args
    folder=$(folder_of "$shape")
    qfolder=$(quote "$folder")
    last=$(quote "$(last_entry "$folder")")
    cd "$run"
    for state in $cache_states; do
        set_cache_state "$state" "$folder"
        args=(wc "wc -l $qfolder")
        for name in "${sweep_names[@]}"; do
            args+=("l_$name" "$(quote "$root/$build/bench/quorlin-$name") l $qfolder"
                "e_$name" "$(quote "$root/$build/bench/quorlin-$name") e $qfolder $last")
        done
        measure "sweep_$state-$shape" "$sweep_runs" 1 none "" "${args[@]}"
    done
}

# sweep_mean WAY COMMAND STATE...: the geometric mean, over the shapes and
# those cache states, of COMMAND's time (l or e) by that way of reading
# against wc -l's from the same run.
sweep_mean() {
    local name=$1 cmd=$2 shape state
    shift 2
    for shape in "${shapes[@]}"; do
        for state in "$@"; do
            echo "$(wall "sweep_$state-$shape" "${cmd}_$name") $(wall "sweep_$state-$shape" wc)"
        done
    done | awk '{ t += log($1 / $2); n++ } END { printf "%.3f\n", exp(t / n) }'
}

# best_window: the mapped window whose l was fastest against wc -l over
# every shape and cache state, in bytes.
best_window() {
    local name
    for name in "${sweep_names[@]}"; do
        [[ $name = map-* ]] || continue
        # shellcheck disable=SC2086 # the states, one word each
        echo "$(sweep_mean "$name" l $cache_states) $name"
    done | sort -n | head -n 1 | {
        read -r _ name
        bytes_of "${name#map-}"
    }
}

# Peak memory of every command on one folder, with LIST for the commands
# of many names, into $results/memory-SHAPE.txt in the order of the table's
# rows.
measure_memory() {
    local shape=$1 folder=$2 list=$3 last first
    last=$(last_entry "$folder")
    first=$(first_entry "$folder")
    {
        peak_kib "$quorlin" l "$folder"
        peak_kib "$quorlin" v "$folder"
        (cd "$run" && peak_kib "$quorlin" e "$folder" "$last")
        rm -f "$run/$last"
        (cd "$out" && peak_kib "$quorlin" e "$folder" "@$list")
        rm -f "$out"/*
        cp "$folder" "$work"
        peak_kib "$quorlin" d "$work" "$first"
        cp "$folder" "$work"
        peak_kib "$quorlin" d "$work" "@$list"
        cp "$folder" "$work"
        peak_kib "$quorlin" a "$work" "$message"
        peak_kib wc -l "$folder"
        peak_kib "$probe" "$folder"
        peak_kib cp "$folder" "$copy"
    } >"$results/memory-$shape.txt"
    rm -f "$work" "$copy"
}

# Everything measured on one shape's folder.
measure_shape() {
    local shape=$1 folder qfolder list last first_full last_full
    folder=$(folder_of "$shape")
    qfolder=$(quote "$folder")
    list=$run/$shape-names.txt
    pick_names "$folder" "$list"
    check_names "$folder" "$list"
    last=$(quote "$(last_entry "$folder")")
    first_full=$(quote "$(head -n 1 "$list")")
    last_full=$(quote "$(tail -n 1 "$list")")
    cat "$tiny" "$message" >/dev/null  # warm the cache
    cd "$run"  # e writes the extracted message here
    # l, e, the probe (with the program's window and with the sweep's
    # best) and wc -l in one run; v and l in another; both in each cache
    # state.
    local state
    for state in $cache_states; do
        set_cache_state "$state" "$folder"
        measure "list_$state-$shape" "$runs" 1 none "" \
            l "$q l $qfolder" e "$q e $qfolder $last" wc "wc -l $qfolder" \
            probe "$qprobe $qfolder" probe_best "$qprobe --window $best_bytes $qfolder"
        measure "view_$state-$shape" "$runs" 1 none "" \
            v "$q v $qfolder" l "$q l $qfolder"
    done
    # What e writes is removed before every run, so that every run creates
    # its files.
    cd "$out"
    measure "extract_many-$shape" "$runs" 1 none "rm -f $qout/*" \
        many "$q e $qfolder $(quote "@$list")" last "$q e $qfolder $last_full"
    cd "$run"
    if [ "$shape" = attachments ]; then
        # Each run starts from the same folder, written back and synced
        # beforehand, untimed. The reference is what d used to do and what
        # a user would do by hand: a synced copy renamed over the folder,
        # whose old blocks the kernel then frees. d rewrites the folder in
        # its file instead, through a synced journal of the bytes from the
        # first removed message on: of the first message, that is all of
        # them out and back again; of the last, only its own bytes. One
        # synced copy is what the journal alone writes; by hand, the same
        # steps are a synced copy out, the folder overwritten from it in
        # place and synced, and the copy removed.
        measure delete "$runs" 1 sh "cp $qfolder $qwork && sync $qwork && rm -f $qcopy" \
            d_first "$q d $qwork $(quote "$(first_entry "$folder")")" \
            d_last "$q d $qwork $last" \
            cp_sync_mv "cp $qwork $qcopy && sync $qcopy && mv $qcopy $qwork" \
            cp_sync "cp $qwork $qcopy && sync $qcopy" \
            by_hand "cp $qwork $qcopy && sync $qcopy && dd if=$qcopy of=$qwork bs=4M conv=notrunc,fsync status=none && rm $qcopy"
        rm -f "$copy"
        cp "$folder" "$work"
        cp "$tiny" "$tiny_work"
        # Both folders are cut back to their size before each run.
        measure add "$((runs * a_factor))" 1 none \
            "truncate -s $(size_of "$folder") $qwork && truncate -s $tiny_size $qtiny_work && sync $qwork $qtiny_work" \
            big "$q a $qwork $qmessage" tiny "$q a $qtiny_work $qmessage"
        rm -f "$work" "$tiny_work"
    fi
    measure "delete_many-$shape" "$runs" 1 none "cp $qfolder $qwork && sync $qwork" \
        many "$q d $qwork $(quote "@$list")" first "$q d $qwork $first_full"
    rm -f "$work"
    echo "== peak memory ($shape)"
    measure_memory "$shape" "$folder" "$list"
}

# This build against the baseline's, the same commands on the same folders,
# taken in turn: l and e of the last message on every shape; a and d of the
# first and of the last message on the attachments shape, as above. l, e
# and a also run a second time from this build, whose ratio to the first is
# the noise of that run. l and e take a tenth of a second: three times the
# runs, for a steadier median.
baseline_factor=3
measure_baseline() {
    local shape=$1 folder qfolder last qold
    folder=$(folder_of "$shape")
    qfolder=$(quote "$folder")
    qold=$(quote "$old_quorlin")
    last=$(quote "$(last_entry "$folder")")
    cat "$folder" "$message" >/dev/null
    cd "$run"
    measure "baseline_list-$shape" "$((runs * baseline_factor))" 1 none "" \
        l "$q l $qfolder" old_l "$qold l $qfolder" again_l "$q l $qfolder" \
        e "$q e $qfolder $last" old_e "$qold e $qfolder $last" again_e "$q e $qfolder $last"
    if [ "$shape" = attachments ]; then
        cp "$folder" "$work"
        measure baseline_add "$((runs * a_factor))" 1 none \
            "truncate -s $(size_of "$folder") $qwork && sync $qwork" \
            a "$q a $qwork $qmessage" old_a "$qold a $qwork $qmessage" \
            again_a "$q a $qwork $qmessage"
        local first
        first=$(quote "$(first_entry "$folder")")
        measure baseline_delete "$runs" 1 none "cp $qfolder $qwork && sync $qwork" \
            d_first "$q d $qwork $first" old_d_first "$qold d $qwork $first" \
            d_last "$q d $qwork $last" old_d_last "$qold d $qwork $last"
        rm -f "$work"
    fi
}

# Midnight Commander's helper, called as mc calls it, on the peers' folder
# with 100 small messages of one sender put in evenly through it: what F8
# on that sender's folder deletes. F3 and F5 are one copyout with the name
# of mc's first listing; F8 on a sender folder is one rm per message with
# those names, then rmdir.
mc_sender='Mc_Bench_(mc.bench@example.org)'
mc_folder=$data/mc-$peer_mb.mbox
make_mc_folder() {
    local stamp every
    stamp="$(cat "$peer.stamp") with 100 of $mc_sender"
    [ -f "$mc_folder" ] && [ "$(cat "$mc_folder.stamp" 2>/dev/null)" = "$stamp" ] && return
    echo "== generate $mc_folder"
    every=$(($(cut -d' ' -f1 "$peer.count") / 100))
    awk -v every="$every" '
        /^From / && n++ % every == 0 && added < 100 {
            added++
            printf "From mc.bench@example.org Mon Jan 15 10:00:00 2024\nFrom: Mc Bench <mc.bench@example.org>\n"
            printf "Subject: Bench %d\n\nA line of body.\n\n", added
        }
        { print }' "$peer" >"$mc_folder"
    echo "$stamp" >"$mc_folder.stamp"
}
measure_mc() {
    local helper names=$run/mc-names.txt dest=$run/mc-copy.eml last qmc f8=$run/mc-f8.sh
    make_mc_folder
    qmc=$(quote "$mc_folder")
    "$quorlin" v "$mc_folder" | awk -v s="$mc_sender/" 'index($4, s) == 1 { print $4 }' >"$names"
    if [ "$(wc -l <"$names")" != 100 ]; then
        echo "$mc_folder: $(wc -l <"$names") messages of $mc_sender, not 100" >&2
        exit 1
    fi
    last=$("$quorlin" v "$mc_folder" | tail -n 1 | awk '{ print $4 }')
    # The helper's state in the scratch directory; its background flusher
    # waits the default time.
    helper="QUORLIN=$q XDG_CACHE_HOME=$(quote "$run/mc-cache") sh $(quote "$root/contrib/mc/quorlin")"
    {
        echo "while IFS= read -r name; do $helper rm $qwork \"\$name\" || exit 1; done <$(quote "$names")"
        echo "$helper rmdir $qwork $(quote "$mc_sender")"
    } >"$f8"
    # Checked once: the copy is what e writes, and F8 leaves what d of the
    # same names leaves.
    cd "$run"
    sh -c "$helper list $qmc" >/dev/null
    sh -c "$helper copyout $qmc $(quote "$last") $(quote "$dest")"
    "$quorlin" e "$mc_folder" "$last"
    cp "$mc_folder" "$work"
    sh -c "$helper list $qwork" >/dev/null
    sh "$f8"
    cp "$mc_folder" "$copy"
    "$quorlin" d "$copy" "@$names"
    if ! cmp -s "$dest" "${last##*/}" || ! cmp -s "$work" "$copy"; then
        echo "$mc_folder: the helper's copy-out or F8 differs from quorlin e or d" >&2
        exit 1
    fi
    measure mc_copyout "$runs" 1 sh "rm -f $(quote "${last##*/}") $(quote "$dest")" \
        helper "$helper copyout $qmc $(quote "$last") $(quote "$dest")" \
        v_v_e "$q v $qmc >/dev/null && $q v $qmc >/dev/null && $q e $qmc $(quote "$last")"
    # mc listed the folder before F8: each run starts from a fresh synced
    # copy, listed through the helper, untimed.
    measure mc_delete "$runs" 1 sh "cp $qmc $qwork && sync $qwork && $helper list $qwork >/dev/null" \
        helper "sh $(quote "$f8")" \
        d "$q d $qwork $(quote "@$names")"
    rm -f "$work" "$copy" "$dest" "${last##*/}"
}

if [ -n "${MC_ONLY:-}" ]; then
    echo "== Midnight Commander's helper (MC_ONLY: the medians above are the rows)"
    measure_mc
    exit 0
fi

program_window=$("$probe" --program-window)
best_bytes=$program_window
if [ "$sweep_runs" -gt 0 ]; then
    for shape in "${shapes[@]}"; do
        echo "== sweep ($shape)"
        sweep_shape "$shape"
    done
    best_bytes=$(best_window)
fi

for shape in "${shapes[@]}"; do
    measure_shape "$shape"
    [ -z "$baseline" ] || measure_baseline "$shape"
done

cd "$run"
cat "$peer" >/dev/null
qpeer=$(quote "$peer")
# formail -s with no command writes the messages it splits off to standard
# output, which is the listing's work and more.
measure peers "$peer_runs" 1 sh "" \
    quorlin "$q l $qpeer" \
    formail "formail -s <$qpeer" \
    python "$python $(quote "$root/bench/python_listing.py") $qpeer"

echo "== Midnight Commander's helper"
measure_mc

gib() { awk -v b="$1" 'BEGIN { printf "%.1f GiB", b / 1073741824 }'; }

# The scale check: l, e of the last message and d of the first once each on
# a folder far bigger than memory's share of any one command. d of the
# first message writes a journal as big as the folder, beside a working
# copy; a folder not yet generated needs its own room too.
scale_ran=
scale_note=
scale=$data/attachments-$scale_mb.mbox
if [ "$scale_mb" -eq 0 ]; then
    scale_note="Skipped (SCALE_MB=0)."
else
    copies=23  # tenths of the folder's size: two copies and some margin
    room="a working copy and the journal d writes"
    if ! folder_current "$scale" attachments "$scale_mb"; then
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
        make_folder "$scale" attachments "$scale_mb"
        check_folder "$scale"
        qscale=$(quote "$scale")
        scale_last=$(last_entry "$scale")
        scale_first=$(first_entry "$scale")
        cat "$scale" >/dev/null  # warm the cache, as for the others
        # One run each: the memory is watched as they run.
        with_memory=yes
        measure scale "$scale_runs" 0 none "" \
            l "$q l $qscale" e "$q e $qscale $(quote "$scale_last")" wc "wc -l $qscale"
        rm -f "$run/$scale_last"
        measure scale_delete "$scale_runs" 0 none "cp $qscale $qwork && sync $qwork" \
            d "$q d $qwork $(quote "$scale_first")"
        with_memory=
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
# No slowdown against the baseline, within what the medians of one build
# run twice in turn still differ by on this machine: up to 6-15 % for l
# and e, 4 % for a with its many runs.
list_baseline_target=1.1
add_baseline_target=1.05
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
seconds() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }
verdict() {
    awk -v r="$1" -v t="$2" 'BEGIN {
        if (r <= t) { print "yes" } else { printf "**no**: %.0f %% over\n", (r / t - 1) * 100 } }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
memory_verdict() {
    if [ "$1" -le 4096 ]; then
        echo yes
    else
        awk -v k="$1" 'BEGIN { printf "**no**: %.1f MiB over\n", (k - 4096) / 1024 }'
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

# info_row LABEL GROUP OURS OURS_TEXT REFERENCE REFERENCE_TEXT: a ratio of
# wall times with no target, to explain the others.
info_row() {
    local a b
    a=$(wall "$2" "$3")
    b=$(wall "$2" "$5")
    printf '| %s | %s | %s | %s | %s | %s | | |\n' "$1" "$4" "$(seconds "$a")" "$6" \
        "$(seconds "$b")" "$(ratio "$a" "$b")"
}

# baseline_row LABEL GROUP NAME TEXT [TARGET]: this build's NAME against
# the baseline's old_NAME from one run; with a target, also NAME against
# this build's second run of it, again_NAME.
baseline_row() {
    local label=$1 group=$2 name=$3 text=$4 target=${5:-} a b r
    a=$(wall "$group" "$name")
    b=$(wall "$group" "old_$name")
    r=$(ratio "$a" "$b")
    if [ -n "$target" ]; then
        printf '| %s | %s | %s | %s | %s | %s | ≤ %s | %s |\n' "$label" "$text" "$(seconds "$b")" \
            "$(seconds "$a")" "$r" "$(ratio "$a" "$(wall "$group" "again_$name")")" "$target" \
            "$(verdict "$r" "$target")"
    else
        printf '| %s | %s | %s | %s | %s | | | |\n' "$label" "$text" "$(seconds "$b")" \
            "$(seconds "$a")" "$r"
    fi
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
    [ -n "$met" ] && met=$(memory_verdict "$(anon "$group" "$name")")
    printf '| %s | %s | %s | %s | %s | %s |\n' "$text" "$(seconds "$(wall "$group" "$name")")" \
        "$(seconds "$(cpu "$group" "$name")")" "$(mib "$(anon "$group" "$name")")" \
        "$(mib "$(rss "$group" "$name")")" "$met"
}

# The ceiling of l against wc -l: a folder of small messages prints over a
# million entries per GiB, which wc -l need not, and the mailing-list shapes
# have 20-40 header lines a message to look at; e only finds separators.
list_target() {
    case $1 in
        small) echo 3.0 ;;
        mailing-list | mailing-list-crlf) echo 1.6 ;;
        *) echo 1.3 ;;
    esac
}
extract_target=1.0
shape_text() {
    case $1 in
        attachments) echo "messages of 60 KB on average, a third of them with attachments" ;;
        mailing-list) echo "mailing-list messages of 3-6 KB, 20-40 header lines with folded fields, short body lines" ;;
        small) echo "small messages under 1 KB, nearly all header" ;;
        long-lines) echo "bodies of 600-4000-character lines" ;;
        short-headers) echo "messages of about 7 KB: wrapped text under seven header lines" ;;
        mailing-list-crlf) echo "the mailing-list shape with CR LF line ends" ;;
    esac
}
messages_of() { cut -d' ' -f1 "$1.count"; }
# The limit of one list run: the faster of the probe with the program's
# window and with the sweep's best.
limit_of() {
    awk -v a="$(wall "$1" probe)" -v b="$(wall "$1" probe_best)" 'BEGIN { print (b < a ? b : a) }'
}
window_text() {
    awk -v b="$1" 'BEGIN { if (b >= 1048576) printf "%d MiB", b / 1048576; else printf "%d KiB", b / 1024 }'
}

# sweep_table STATE: l and e of every way of reading, against wc -l from the
# same run, on every shape.
sweep_table() {
    local state=$1 name shape line header="| reading |" rule="|---|" group
    for shape in "${shapes[@]}"; do
        header+=" $shape l | e |"
        rule+="---|---|"
    done
    echo "$header"
    echo "$rule"
    for name in "${sweep_names[@]}"; do
        line="| $(way_text "$name") |"
        for shape in "${shapes[@]}"; do
            group=sweep_$state-$shape
            line+=" $(ratio "$(wall "$group" "l_$name")" "$(wall "$group" wc)") |"
            line+=" $(ratio "$(wall "$group" "e_$name")" "$(wall "$group" wc)") |"
        done
        echo "$line"
    done
    line="| (\`wc -l\`, seconds) |"
    for shape in "${shapes[@]}"; do
        line+=" $(seconds "$(wall "sweep_$state-$shape" wc)") | |"
    done
    echo "$line"
}
# sweep_summary: per way of reading, the geometric mean over the shapes of
# its l and of its e against wc -l, in each cache state and in both.
sweep_summary() {
    local name line
    echo "| reading | l, as written | e, as written | l, read back | e, read back | l, both | e, both |"
    echo "|---|---|---|---|---|---|---|"
    for name in "${sweep_names[@]}"; do
        line="| $(way_text "$name") |"
        line+=" $(sweep_mean "$name" l written) | $(sweep_mean "$name" e written) |"
        line+=" $(sweep_mean "$name" l read) | $(sweep_mean "$name" e read) |"
        line+=" $(sweep_mean "$name" l written read) | $(sweep_mean "$name" e written read) |"
        echo "$line"
    done
}
way_text() {
    local how=${1%%-*} size
    size=$(window_text "$(bytes_of "${1#*-}")")
    case $how in
        map) echo "mapped, $size windows, read in as mapped" ;;
        lazy) echo "mapped, $size windows, faulted in" ;;
        read) echo "\`read()\` into $size" ;;
    esac
}

# shape_table SHAPE: the timings of one shape's folder.
shape_table() {
    local shape=$1 folder t
    folder=$(folder_of "$shape")
    t=$(list_target "$shape")
    echo "### $shape: $(shape_text "$shape")"
    echo
    echo "$(size_of "$folder") bytes, $(messages_of "$folder") messages, $(wc -l <"$folder") lines."
    echo
    echo "| Target | quorlin | median | reference | median | ratio | target | met |"
    echo "|---|---|---|---|---|---|---|---|"
    local state in
    for state in $cache_states; do
        in=", $(state_text "$state")"
        row "l: list, wall time$in" "list_$state-$shape" wall l "\`quorlin l\`" wc "\`wc -l\`" "$t"
        # The CPU ceiling was set for this shape, where l reads mostly bodies.
        if [ "$shape" = attachments ]; then
            row "l: list, CPU time$in" "list_$state-$shape" cpu l "\`quorlin l\`" wc \
                "\`wc -l\`" 1.5
        fi
        row "e: extract the last message, wall time$in" "list_$state-$shape" wall e \
            "\`quorlin e\` last" wc "\`wc -l\`" "$extract_target"
        row "v: list with sizes and dates, wall time$in" "view_$state-$shape" wall v \
            "\`quorlin v\`" l "\`quorlin l\`" 1.1
    done
    row "e: extract $many messages in one call, wall time" "extract_many-$shape" wall many \
        "\`quorlin e\`, $many names" last "\`quorlin e\`, last" 1.2
    row "d: delete $many messages in one call, wall time" "delete_many-$shape" wall many \
        "\`quorlin d\`, $many names" first "\`quorlin d\`, first" 1.2
    if [ "$shape" = attachments ]; then
        local reference="\`cp\` + \`sync\` (fsync) + \`mv\` over the folder"
        row "d: delete the last message, wall time" delete wall d_last "\`quorlin d\` last" \
            cp_sync_mv "$reference" 0.1
        row "d: delete the first message, wall time" delete wall d_first "\`quorlin d\` first" \
            cp_sync_mv "$reference" 2.2
        info_row "(d: the journal alone)" delete d_first "\`quorlin d\` first" \
            cp_sync "\`cp\` + \`sync\`, one synced copy, no \`mv\`"
        info_row "(d: the same steps by hand)" delete d_first "\`quorlin d\` first" \
            by_hand "\`cp\` + \`sync\` out, \`dd conv=notrunc,fsync\` back, \`rm\`"
        row "a: add a 1 MiB message, wall time" add wall big "\`quorlin a\` into this folder" \
            tiny "\`quorlin a\` into a 1 MiB folder" 1.2
    fi
    local group limit which cmd
    for state in $cache_states; do
        group=list_$state-$shape
        limit=$(limit_of "$group")
        which="the program's window"
        [ "$limit" = "$(wall "$group" probe)" ] || which="$(window_text "$best_bytes") windows"
        for cmd in l e; do
            printf '| (the one-core limit, %s) | `quorlin %s`%s | %s | `limit_probe`, %s | %s | %s | | |\n' \
                "$(state_text "$state")" "$cmd" "$([ "$cmd" = e ] && echo " last")" \
                "$(seconds "$(wall "$group" "$cmd")")" "$which" "$(seconds "$limit")" \
                "$(ratio "$(wall "$group" "$cmd")" "$limit")"
        done
    done
    echo
}

cpu_model=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$root" diff --quiet HEAD -- src 2>/dev/null || commit="$commit (with uncommitted changes in src/)"

cd "$root"
{
    echo "# Benchmarks"
    echo
    echo "Written by \`make bench SIZE_MB=$size_mb RUNS=$runs${baseline:+ BASELINE=$baseline}\` (bench/run_bench.sh); run it again to"
    echo "refresh. Times are medians of $runs runs ($((runs * a_factor)) for \`a\`) on a warm cache, taken"
    echo "in turn by bench/time_in_turn: one run of each command of a comparison per round, after"
    echo "one warm-up round, so that the machine's slow spells fall on both sides. The ratio is"
    echo "quorlin's median over the reference's from the same run; CPU time is user + system."
    echo "How the folder came into the page cache changes what reading it costs, so the sweep"
    echo "and the rows of \`l\`, \`e\` and \`v\` are taken in two cache states: *as written*, the"
    echo "folder copied with \`cat\` and synced, as a generator or a delivery leaves it; and"
    echo "*dropped and read back*, its pages dropped (\`posix_fadvise\`) and the folder read once"
    echo "with \`cat\`."
    echo
    echo "- Machine: $cpu_model, $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory,"
    echo "  Linux $(uname -r), $(df -T "$scratch" | awk 'NR == 2 { print $2 }') file system"
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "- quorlin $commit, built $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt");" \
        "$(wc --version | head -n 1); formail of procmail $(dpkg-query -W -f='${Version}' procmail);" \
        "$("$python" --version)"
    echo "- Folders: generated by \`bench/generate_folder --shape SHAPE\`, deterministic, $size_mb MiB"
    echo "  of each shape; $peer_mb MiB of the attachments shape for the peers ($(messages_of "$peer")"
    echo "  messages); a 1 MiB folder ($tiny_size bytes) for \`a\`, whose added message is exactly 1 MiB."
    echo
    echo "## How a folder is read: the sweep"
    echo
    if [ "$sweep_runs" -gt 0 ]; then
        echo "The program built with each way of reading a regular file (bench/CMakeLists.txt:"
        echo "\`quorlin-HOW-SIZE\`), everything else the same: windows mapped and read in as each is"
        echo "mapped (\`MAP_POPULATE\`), windows mapped with \`MADV_SEQUENTIAL\` and faulted in as"
        echo "they are read, and \`read()\` into a buffer. \`l\` and \`e\` of the last message of each,"
        echo "and \`wc -l\`, in one run per shape and cache state, $sweep_runs runs in turn after a"
        echo "warm-up round; each cell is a median over \`wc -l\`'s from that run. The window"
        echo "whose \`l\` was fastest over every shape and state (geometric mean) was"
        echo "$(window_text "$best_bytes"); the program maps $(window_text "$program_window") (32-bit builds: 8 MiB), for the"
        echo "reasons in the notes at the end (*Window size*)."
        echo
        echo "Geometric means over the shapes of each way's time against \`wc -l\`:"
        echo
        sweep_summary
        for state in $cache_states; do
            echo
            echo "### $(state_text "$state")"
            echo
            sweep_table "$state"
        done
    else
        echo "Skipped (SWEEP_RUNS=0)."
    fi
    echo
    echo "## Time, per shape"
    echo
    echo "\`l\`, \`e\`, \`wc -l\` and the probe are one run of four commands; \`v\` and \`l\` one of"
    echo "two. The $many names for \`d\` and \`e\` are entries 1 + ⌊i · (N − 1) / $((many - 1))⌋"
    echo "(i = 0 … $((many - 1))) of the folder's listing of N entries: evenly spread from the first"
    echo "message to the last, written as \`l\` prints them, sender part included, one per line"
    echo "into a file passed as \`@FILE\`. The single name beside them, also in full, is the"
    echo "first message's for \`d\` and the last one's for \`e\`. \`d\` starts from a fresh synced"
    echo "copy of the folder and \`e\` from an empty directory, untimed; these run without a"
    echo "shell. \`d\` against \`cp\` + \`sync\` + \`mv\` runs through sh, and so each pays its"
    echo "start-up (about 1 ms); each of those runs, the references' too, starts from the same"
    echo "folder written back and synced, untimed. \`d\` rewrites the folder in its own file"
    echo "through a synced journal of the bytes from the first removed message on: of the"
    echo "last message it moves only that message's bytes, of the first nearly the whole"
    echo "folder out and back. Of its two rows without a target, one synced copy of the folder"
    echo "is what the journal alone writes; the steps by hand are those \`d\` of the first"
    echo "message takes, with standard tools: the folder copied out and synced, overwritten"
    echo "from the copy in place (\`dd\`) and synced, the copy removed. \`a\` starts from"
    echo "folders cut back to their size (truncate + sync)."
    echo
    echo "\`limit_probe\` (bench/limit_probe.cpp) is the one-core limit: it reads the folder as"
    echo "\`l\` does, through mapped windows, and only finds the line ends and the separator"
    echo "lines, 64 bytes at a time with no work per line. It runs with the program's window"
    echo "($(window_text "$program_window")) and with the sweep's best ($(window_text "$best_bytes")); the limit is the faster."
    echo "Its rows have no target: they say how far each command is from reading alone."
    echo
    for shape in "${shapes[@]}"; do
        shape_table "$shape"
    done
    echo "## Against an earlier build"
    echo
    if [ -n "$baseline" ]; then
        echo "\`make bench BASELINE=$baseline\`: the program of commit $baseline, built from its"
        echo "files with the same preset, against this build, with the same commands on the same"
        echo "folders, taken in turn in one run per row group: \`l\` and \`e\` together,"
        echo "$((runs * baseline_factor)) runs; \`a\`, $((runs * a_factor)) runs; \`d\` of the first and of the last"
        echo "message together, $runs runs, each from the folder written back and synced, untimed."
        echo "\`l\`, \`e\` and \`a\` of this build also run a second time in each round: \"same build"
        echo "twice\" is the ratio of its two medians, the noise of that run. The target of \`l\`,"
        echo "\`e\` and \`a\` is no slowdown, within that noise as measured here beforehand"
        echo "(\`l\` and \`e\` ≤ $list_baseline_target, \`a\` ≤ $add_baseline_target); \`d\` changed on purpose and has its"
        echo "targets above."
        echo
        echo "| Target | command | $baseline | this build | ratio | same build twice | target | met |"
        echo "|---|---|---|---|---|---|---|---|"
        for shape in "${shapes[@]}"; do
            baseline_row "l: list, $shape" "baseline_list-$shape" l "\`quorlin l\`" \
                "$list_baseline_target"
            baseline_row "e: extract the last message, $shape" "baseline_list-$shape" e \
                "\`quorlin e\` last" "$list_baseline_target"
            if [ "$shape" = attachments ]; then
                baseline_row "a: add a 1 MiB message, $shape" baseline_add a \
                    "\`quorlin a\`" "$add_baseline_target"
                baseline_row "(d: delete the first message, $shape)" baseline_delete d_first \
                    "\`quorlin d\` first"
                baseline_row "(d: delete the last message, $shape)" baseline_delete d_last \
                    "\`quorlin d\` last"
            fi
        done
    else
        echo "Not measured in this run: \`make bench BASELINE=<commit>\` times \`l\`, \`e\`, \`a\`"
        echo "and \`d\` of this build in turn with those of a build of that commit."
    fi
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
    echo "The program's own memory: the peak of its anonymous (private) pages, \`RssAnon\` in"
    echo "/proc/PID/status, which bench/time_in_turn --memory reads every 0.2 ms while the"
    echo "process runs and once more as it exits (stopped there by ptrace), in one run on each"
    echo "shape's $size_mb MiB folder; target at most 4 MiB on every one. In brackets, the peak"
    echo "resident set (wait4's) and, of it, the peak of mapped file pages (\`RssFile\`): the"
    echo "program and its libraries (about 3 MiB) and the window onto the folder"
    echo "($(window_text "$program_window")), pages of the page cache that are shared and clean, not the program's."
    echo
    header="| Command |"
    rule="|---|"
    for shape in "${shapes[@]}"; do
        header+=" $shape |"
        rule+="---|"
    done
    echo "$header met |"
    echo "$rule---|"
    names=("\`quorlin l\`" "\`quorlin v\`" "\`quorlin e\` (last)" "\`quorlin e\` ($many names)"
        "\`quorlin d\` (first)" "\`quorlin d\` ($many names)" "\`quorlin a\` (1 MiB message)"
        "\`wc -l\` (reference)" "\`limit_probe\` (reference)" "\`cp\` (reference)")
    for i in "${!names[@]}"; do
        line="| ${names[$i]} |"
        worst=0
        for shape in "${shapes[@]}"; do
            read -r kib rss_kib file_kib < <(sed -n "$((i + 1))p" "$results/memory-$shape.txt")
            line+=" $(mib "$kib") ($(mib "$rss_kib"), $(mib "$file_kib") file) |"
            [ "$kib" -gt "$worst" ] && worst=$kib
        done
        if [ "$i" -lt 7 ]; then
            line+=" $(memory_verdict "$worst") |"
        else
            line+=" |"
        fi
        echo "$line"
    done
    echo
    echo "## Scale"
    echo
    if [ -n "$scale_ran" ]; then
        echo "A $scale_mb MiB folder of the attachments shape ($(size_of "$scale") bytes, $(messages_of "$scale") messages):"
        echo "one run of each, no warm-up but the folder read once beforehand; \`d\` runs on a copy"
        echo "written and synced beforehand, untimed."
        echo "Peak memory (the program's own, as above) target at most 4 MiB."
        echo
        echo "| Command | wall | CPU | peak own memory | peak resident set | met |"
        echo "|---|---|---|---|---|---|"
        scale_row scale l "\`quorlin l\`" yes
        scale_row scale e "\`quorlin e\` (last)" yes
        scale_row scale_delete d "\`quorlin d\` (first)" yes
        scale_row scale wc "\`wc -l\` (for scale)" ""
    else
        echo "$scale_note"
    fi
    echo
    echo "## Midnight Commander's helper"
    echo
    echo "contrib/mc/quorlin called as mc calls it, on the $peer_mb MiB folder of the peers with 100"
    echo "small messages of one sender put in evenly ($(($(messages_of "$peer") + 100)) messages), $runs runs in"
    echo "turn through sh. F3 and F5 copy the last message out by the name of mc's first listing;"
    echo "the reference is what the helper used to cost at best, two listings and \`e\`. F8 on the"
    echo "sender's folder is one \`rm\` per message with the first listing's names, then"
    echo "\`rmdir\`, each a run of the helper; each run starts from a fresh synced copy that"
    echo "the helper listed, untimed."
    echo
    echo "| Target | helper | median | reference | median | ratio | target | met |"
    echo "|---|---|---|---|---|---|---|---|"
    row "mc: F3/F5, copy out the last message, wall time" mc_copyout wall helper \
        "\`copyout\`" v_v_e "2 × \`quorlin v\` + \`quorlin e\`" 1.0
    row "mc: F8 on a sender folder of 100 messages, wall time" mc_delete wall helper \
        "100 × \`rm\`, \`rmdir\`" d "\`quorlin d\`, 100 names" 5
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
# Every target, met or not, in one line at the end of the run.
misses=$(grep -c '\*\*no\*\*' "$report" || true)
echo "== targets missed: $misses"
cat "$report"
