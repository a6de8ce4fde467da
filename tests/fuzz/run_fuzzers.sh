#!/usr/bin/env bash
# Runs every fuzz target for a bounded time and prints how many inputs each
# one tried.
#
#   tests/fuzz/run_fuzzers.sh [BUILD_DIR [SECONDS_EACH]]     (default build-fuzz, 60)
#
# Seeds come from ../shared/corpus beside the project and from small cases
# written here; what the fuzzers learn is kept in BUILD_DIR/corpus/<target>
# for the next run, and a failing input lands in BUILD_DIR/artifacts.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build-fuzz}
seconds=${2:-60}
case $build in /*) ;; *) build=$root/$build ;; esac
targets=(fuzz_scan_list fuzz_extract_delete fuzz_add_check)
shared_corpus=$root/../shared/corpus

# The commands fsync what they write; on a memory file system that costs
# nothing, and the runs try many more inputs.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
    mkdir -p "$seeds/$t" "$build/corpus/$t"
done

# Small cases that reach each rule quickly.
two='From a@x Mon Mar 15 09:15:02 2004\nFrom: Ann Lee <a@x>\nSubject: one\n\nbody one\nFrom b@x Tue Mar 16 10:00:00 2004\nFrom: ..\nSubject: /etc/passwd\n\nbody two\n'
printf "$two" >"$seeds/fuzz_scan_list/two"
printf 'From a@x Mon Mar 15 09:15:02 2004\r\nFrom: A\r\nSubject: crlf\r\n\r\nbody\r\n' >"$seeds/fuzz_scan_list/crlf"
printf 'From a@x Mon Mar 3 09:15:02 2004\nSubject: no sender\nfrom here\nFrom: B\nFrom x\nSubject: s\n' >"$seeds/fuzz_scan_list/states"
# Dates for v: separators without a whole date, and Date: lines with and
# without a weekday, with short years, out of range, and a second one that
# does not count.
printf 'From a@x Mon Mar 15 24:00 2004\nDate: Fri, 9 Jun 06 1:02 +0000\n\nFrom b@x\r\nX: y\r\ndate:\t31 dec 999 23:59:59\r\n\r\nFrom c@x Feb 9, 2000 22:02 MET\nFrom d@x\nDate: 32 Jan 2001 00:00\nDate: 1 Jan 2001 00:00\n\nFrom e@x Sun Feb 30 7:05 0000\nDate: Sunday 1 Jan 75 0:00:60\n' >"$seeds/fuzz_scan_list/dates"
# Ctrl-Z where a Date: line has its colon: no Date: line.
printf 'From x\nDate\032 9 Jun 2006 00:44:16\n\n' >"$seeds/fuzz_scan_list/date-ctrl-z"
# A sender line of 509 characters and CR LF: the pair is its 510th.
{ printf 'From a@x Mon Mar 15 09:15:02 2004\nFrom: '; head -c 503 /dev/zero | tr '\0' 's'; printf '\r\nSubject: \0hidden\n'; } >"$seeds/fuzz_scan_list/limit"
# The same at the very end of the file, where fewer bytes than a line's
# reach are left, and a 510-character line with a plain LF.
{ printf 'From a@x Mon Mar 15 09:15:02 2004\nFrom: '; head -c 503 /dev/zero | tr '\0' 's'; printf '\r\n'; } >"$seeds/fuzz_scan_list/limit-at-end"
{ printf 'From a@x Mon Mar 15 09:15:02 2004\nSubject: '; head -c 501 /dev/zero | tr '\0' 's'; printf '\n'; } >"$seeds/fuzz_scan_list/lf-limit-at-end"
# A last line that ends in a lone CR gets a line end of its own.
printf '1!x\nFrom a@x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: s\n\nbody\r' >"$seeds/fuzz_extract_delete/lone-cr"
for name in '1!x' '6!two.eml' '0!x' '-1' '3' ' +7!x' 'x!1'; do
    { printf '%s\n' "$name"; printf "$two"; } >"$seeds/fuzz_extract_delete/$(printf '%s' "$name" | od -An -tx1 | tr -d ' \n')"
done
# Two messages from one sender and one from another, and a sender part that
# is also a number: a bare name equal to a listed sender part stands for
# all its messages, ahead of its number.
same='From a@x Mon Mar 15 09:15:02 2004\nFrom: Ann\nSubject: one\n\nbody one\nFrom b@x Tue Mar 16 10:00:00 2004\nFrom: 11\nSubject: two\n\nbody two\nFrom c@x Wed Mar 17 11:00:00 2004\nFrom: Ann\nSubject: three\n\nbody three'
printf "$same" >"$seeds/fuzz_scan_list/same-sender"
for name in 'Ann' '11' '11!three.eml' '1!one.eml' 'Ann!' 'Ann_'; do
    { printf '%s\n' "$name"; printf "$same"; } >"$seeds/fuzz_extract_delete/same-$(printf '%s' "$name" | od -An -tx1 | tr -d ' \n')"
done
# Two sender and two subject lines in one header section: the name takes
# the last sender and the first subject.
printf 'From a@x Mon Mar 15 09:15:02 2004\nFrom: First\nSubject: one\nFrom: Last\nSubject: two\n\nbody\n' >"$seeds/fuzz_scan_list/two-senders"
# A sender longer than the entry name has room for, so that the listing
# cuts it: named by the sender part as listed, and as the header gives it.
long_sender=$(head -c 260 /dev/zero | tr '\0' 's')
long='From a@x Mon Mar 15 09:15:02 2004\nFrom: %s\nSubject: one\n\nbody\nFrom b@x\nFrom: %s\nSubject: two\n'
printf "$long" "$long_sender" "$long_sender" >"$seeds/fuzz_scan_list/long-sender"
{ printf '%s\n' "${long_sender:0:252}"; printf "$long" "$long_sender" "$long_sender"; } >"$seeds/fuzz_extract_delete/long-sender-listed"
{ printf '%s\n' "${long_sender:0:255}"; printf "$long" "$long_sender" "$long_sender"; } >"$seeds/fuzz_extract_delete/long-sender-whole"
printf 'From a@x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: s\n\nbody' >"$seeds/fuzz_add_check/plain"
printf 'From: A\nSubject: s\nFrom a@x Mon Mar 15 09:15:02 2004\n' >"$seeds/fuzz_add_check/headers-first"
printf 'From a@x\nSubject: s\nFrom: A\n' >"$seeds/fuzz_add_check/subject-first"
: >"$seeds/fuzz_add_check/empty"
# Lines that only look like separators: a lower-case, indented, quoted or
# tab-separated From, and one that is a piece of a long line; and a message
# without a subject, whose header ends at an empty line.
lookalikes='From a@x Mon Mar 15 09:15:02 2004\nFrom: A\n\nfrom x\n From x\n>From x\nFrom\tx\nFromage\n'
printf "$lookalikes" >"$seeds/fuzz_scan_list/lookalikes"
{ printf "$lookalikes"; head -c 510 /dev/zero | tr '\0' 'p'; printf 'From piece\n\nFrom b@x Wed, 9 Feb 2000 22:02:00 +0100\nSubject: s\n'; } >"$seeds/fuzz_scan_list/piece"
{ printf '1!.eml\n'; printf "$lookalikes"; } >"$seeds/fuzz_extract_delete/lookalikes"
printf 'from a@x\nFrom: A\nSubject: s\n' >"$seeds/fuzz_add_check/lower-case"
printf ' From a@x\nFrom: A\nSubject: s\n' >"$seeds/fuzz_add_check/indented"
{ head -c 510 /dev/zero | tr '\0' 'p'; printf 'From a@x\nFrom: A\nSubject: s\n'; } >"$seeds/fuzz_add_check/piece"
printf 'From a@x\r\nFrom: A\r\nSubject: s\r\n\r\nbody\r\n' >"$seeds/fuzz_add_check/crlf"
# Messages as mail programs save them: addresses in brackets, quotes and
# comments, folded; dates with and without a weekday or seconds, broken
# ones; body lines that would read as separators.
printf 'From: "A <q>" (c <d>) <a@x>\r\nSubject: s\r\nDate: 29 Feb 1900 10:00 GMT\r\n\r\nFrom here\r\n>From there\r\n' >"$seeds/fuzz_add_check/plain-crlf"
printf 'Date: Sun, 31 Dec 23 23:59:59 +0000\nFrom: x@y\nFrom: Ann\n <a@x>\nSubject: s\n\nFrom me\nFrom' >"$seeds/fuzz_add_check/plain-folded"
printf 'To: a@x\nFrom: <>\nSubject: s\nDate: soon\n' >"$seeds/fuzz_add_check/plain-no-address"

# The shared corpus, and for extraction and deletion each file with the
# names of its first listed entries in front.
if [ -d "$shared_corpus" ]; then
    for f in "$shared_corpus"/*; do
        base=$(basename "$f")
        [ "$base" = README.md ] && continue
        cp "$f" "$seeds/fuzz_scan_list/$base"
        cp "$f" "$seeds/fuzz_add_check/$base"
        i=0
        while IFS= read -r entry; do
            i=$((i + 1))
            { printf '%s\n' "${entry##*/}"; cat "$f"; } >"$seeds/fuzz_extract_delete/$base.$i"
            case $entry in
            */*) { printf '%s\n' "${entry%%/*}"; cat "$f"; } >"$seeds/fuzz_extract_delete/$base.sender.$i" ;;
            esac
        done < <("$build/quorlin" l "$f" 2>/dev/null | awk 'NR % 2 == 1 && NR <= 5')
    done
elif [ "${QUORLIN_CORPUS_REQUIRED:-0}" = 1 ]; then
    echo "run_fuzzers: $shared_corpus not found, and QUORLIN_CORPUS_REQUIRED=1" >&2
    exit 1
else
    echo "run_fuzzers: $shared_corpus not found: seeding from the small cases only" >&2
fi

failed=0
summary=()
for t in "${targets[@]}"; do
    log=$build/$t.log
    echo "== $t: ${seconds}s"
    if timeout $((seconds + 120)) "$build/tests/fuzz/$t" -max_total_time="$seconds" -max_len=32768 \
        -timeout=20 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "$build/corpus/$t" "$seeds/$t" >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        failed=1
        tail -n 40 "$log"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    summary+=("$t: ${runs:-?} executions in ${seconds}s, $result")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
