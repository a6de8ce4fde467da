#!/usr/bin/env bash
# Double Commander with the section from contrib/doublecmd, set up as its
# README says and driven under its own Xvfb as a user would: Enter opens a
# folder, F3 shows a message, F5 copies one message, a selection and a
# whole sender folder out, one F8 deletes three selected messages, F5 from
# the other panel copies a message file in, one F8 deletes a whole sender
# folder with a message beside it, a copy by a name another program made
# stale is refused, and sorting by date puts the messages in date order.
# Every result is checked on disk against a folder this script writes
# itself and against quorlin e. First, without Double Commander, the list
# filter quorlin-dc is checked on listings written here.
#
#   tests/clients/doublecmd_test.sh QUORLIN_PROGRAM SOURCE_DIR
#
# Exit 0: passed; 1: failed; 77: doublecmd, Xvfb, xdotool or xclip missing
# (a failure when QUORLIN_CLIENTS_REQUIRED=1). On a failure the scratch folder
# (the calls log, a screenshot) is kept and named.
set -euo pipefail

quorlin=$(realpath "$1")
source_dir=$(realpath "$2")
corpus=$source_dir/../shared/corpus
section=$source_dir/contrib/doublecmd/multiarc.ini
helper=$source_dir/contrib/doublecmd/quorlin-dc
started=$SECONDS

# shellcheck source=tests/clients/common.sh
. "$source_dir/tests/clients/common.sh"
[ -x "$quorlin" ] || { echo "FAIL: $quorlin is not a program"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-doublecmd.XXXXXX")
xvfb_pid=
dc_pid=
display=
keep_scratch=0

stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    # Double Commander ignores TERM while a modal dialog is open.
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    stop "$dc_pid"
    stop "$xvfb_pid"
    if [ "$keep_scratch" = 0 ]; then
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT

log=$scratch/calls.log
: >"$log"
x() { DISPLAY=$display xdotool "$@"; }

fail() {
    echo "FAIL: $*"
    if [ -n "$display" ] && command -v import >/dev/null; then
        DISPLAY=$display import -window root "$scratch/screen.png" 2>/dev/null || true
    fi
    echo "--- quorlin as Double Commander called it:"
    tail -n 30 "$log"
    keep_scratch=1
    echo "--- kept: $scratch"
    exit 1
}

# --- quorlin-dc list: the listing Double Commander reads ---
# Double Commander drops an entry dated before 1901 or after 2099. The
# filter moves such dates, and the listing's 1970-01-01 00:00:00 for an
# undated message, to the edges of that range, in order, and passes every
# other line as it is. It is run here on listings written by hand, through
# a stand-in for quorlin v that prints them.
mkdir -p "$scratch/filter"
fake=$scratch/filter/quorlin
cat >"$fake" <<'END'
#!/bin/sh
[ "$1" = v ] && exec cat "$2"
exit 9
END
chmod +x "$fake"
# listed LINE: the filter's output for a listing of that one line.
listed() {
    printf '%s\n' "$1" >"$scratch/filter/listing"
    "$helper" list "$fake" "$scratch/filter/listing"
}
# Each date as listed, and as Double Commander must get it.
while read -r date shown why; do
    got=$(listed "         104 ${date/_/ } A_(a@x)/1!s.eml")
    [ "$got" = "         104 ${shown/_/ } A_(a@x)/1!s.eml" ] ||
        fail "quorlin-dc list turned $date into '$got', not $shown ($why)"
done <<'END'
1970-01-01_00:00:00 1901-01-01_00:00:00 undated: the oldest of all
0001-01-01_00:00:00 1901-01-01_00:00:01 the first date: next after undated
1901-01-01_23:59:59 1901-01-01_23:59:59 the squeezed day's last second
1901-01-02_00:00:00 1901-01-02_00:00:00 Double Commander's own from here on
1969-12-31_23:59:59 1969-12-31_23:59:59 just before undated's stamp
1970-01-01_00:00:01 1970-01-01_00:00:01 just after undated's stamp
2099-12-30_23:59:59 2099-12-30_23:59:59 Double Commander's own up to here
2099-12-31_00:00:00 2099-12-31_00:00:00 the squeezed day's first second
9999-12-31_23:59:59 2099-12-31_23:59:59 the last date there is
END
# Dates more than a month apart stay apart, in order, on the squeezed day.
for edge in "0001-06-01 0500-01-01 1752-09-14 1850-06-01 1899-12-01 1900-12-01" \
    "2100-01-01 2500-01-01 5000-06-15 9000-01-01 9999-06-01"; do
    before=
    for day in $edge; do
        got=$(listed "10 $day 12:00:00 x")
        got=${got#10 }
        got=${got% x}
        case $got in
        "1901-01-01 "* | "2099-12-31 "*) ;;
        *) fail "quorlin-dc list turned $day into $got" ;;
        esac
        [[ -z "$before" || "$got" > "$before" ]] || fail "quorlin-dc list: $day shows as $got, not after $before"
        before=$got
    done
done
# Only the date changes: a size wider than its column, a name full of
# dashes and digits, a name with spaces.
for line in "1234567890123 1850-06-01 10:00:00 Ann-Lee_(a-b@x)/5!1999-01-01_re-run.eml" \
    "          12 0001-01-01 00:00:00 x/7!a  b c.eml"; do
    got=$(listed "$line")
    if [ "${got%% 1901-01-01 *}" != "${line%% [0-9][0-9][0-9][0-9]-*}" ] ||
        [ "${got#* 1901-01-01 [0-9][0-9]:[0-9][0-9]:[0-9][0-9] }" != "${line#* [0-9][0-9]:[0-9][0-9]:[0-9][0-9] }" ]; then
        fail "quorlin-dc list changed more than the date of '$line': '$got'"
    fi
done
# quorlin's failure comes through whole: no listing, its line, its status.
for target in /nonexistent/box.mbox "$scratch/filter"; do
    rc=0
    "$quorlin" v "$target" >"$scratch/filter/want.out" 2>"$scratch/filter/want.err" || rc=$?
    got_rc=0
    "$helper" list "$quorlin" "$target" >"$scratch/filter/got.out" 2>"$scratch/filter/got.err" || got_rc=$?
    if [ "$rc" = 0 ] || [ "$got_rc" != "$rc" ] || [ -s "$scratch/filter/got.out" ] ||
        ! cmp -s "$scratch/filter/got.err" "$scratch/filter/want.err"; then
        fail "quorlin-dc list $target: status $got_rc (quorlin's: $rc), output:" \
            "$(cat "$scratch/filter/got.out" "$scratch/filter/got.err")"
    fi
done
echo "ok: quorlin-dc list moves only the dates Double Commander cannot show, in order"

need_programs doublecmd Xvfb xdotool xclip

# --- A display of our own: the first free one from :91 on ---
# -noreset: a server that resets when its last client leaves refuses the
# next one for a moment, and the probe below is such a client.
for n in $(seq 91 190); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
        continue
    fi
    Xvfb ":$n" -nolisten tcp -noreset -screen 0 1280x800x24 >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if DISPLAY=:$n xdotool getmouselocation >/dev/null 2>&1; then
            display=:$n
            break
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$display" ] && break
    # Another server took this number first.
    stop "$xvfb_pid"
    xvfb_pid=
done
[ -n "$display" ] || fail "no free X display from :91 to :190"

# --- Set up as contrib/doublecmd/README.md says, in a scratch home ---
# The archiver is a logging wrapper; its name has no extension, as the
# README asks.
mkdir -p "$scratch/bin" "$scratch/home" "$scratch/config" "$scratch/tmp" \
    "$scratch/mail folders" "$scratch/out" "$scratch/expected"
wrapper=$scratch/bin/quorlin-logged
cat >"$wrapper" <<EOF
#!/usr/bin/env bash
# quorlin as Double Commander calls it: the call, its list files, its
# standard error and its exit status go to the log.
log=$(printf %q "$log")
{
    printf 'call %s in %s:' "\$1" "\$PWD"
    printf ' [%s]' "\$@"
    echo
    for a in "\$@"; do
        case \$a in @*) sed 's/^/  list: /' "\${a#@}" ;; esac
    done
} >>"\$log"
$(printf %q "$quorlin") "\$@" 2>>"\$log"
rc=\$?
echo "end \$1 \$rc" >>"\$log"
exit \$rc
EOF
chmod +x "$wrapper"

grep -q '^\[quorlin\]$' "$section" || fail "$section has no [quorlin] section"
[ "$(grep -c '^Archiver=' "$section")" = 1 ] || fail "$section must have one Archiver= line"
# The section runs quorlin-dc where the package installs it; here, the one
# in this tree.
installed_helper=/usr/share/quorlin/doublecmd/quorlin-dc
# Double Commander splits these command lines at spaces itself.
[[ "$helper" != *[[:space:]]* ]] || fail "$helper: Double Commander cannot run a program whose path has a space"
grep -q "^List=$installed_helper list " "$section" || fail "$section does not list through $installed_helper"
grep -q "^Extract=$installed_helper extract " "$section" || fail "$section does not extract through $installed_helper"
{
    sed "s|^Archiver=.*|Archiver=$wrapper|; s|$installed_helper|$helper|" "$section"
    printf '\n[MultiArc]\nFirstTime=0\n'
} >"$scratch/config/multiarc.ini"

# --- The folder: Ann has five messages, Ben two, one has no From: line ---
# message N prints message N exactly as it stands in the folder, so every
# expected folder below is written here, not by quorlin. Ann's messages
# start on two-digit lines, so any sort by name keeps them in this order.
# Four is dated in the year 1, which a file manager must still show.
message() {
    case $1 in
    1) printf 'From ben@example.net Tue Mar 16 18:02:44 2004\nFrom: Ben Ross <ben@example.net>\nSubject: Hi Ann\n\nben body\n\n' ;;
    2) printf 'From nobody Fri Mar 19 10:00:00 2004\nSubject: No sender\n\nno From: line\n\n' ;;
    3) printf 'From ann@example.org Mon Mar 15 09:15:02 2004\nFrom: Ann Lee <ann@example.org>\nSubject: One\n\nfirst body\n\n' ;;
    4) printf 'From ann@example.org Wed Mar 17 07:30:00 2004\nFrom: Ann Lee <ann@example.org>\nSubject: Two\n\nsecond body\n\n' ;;
    5) printf 'From ben@example.net Sun Mar 21 12:12:12 2004\nFrom: Ben Ross <ben@example.net>\nSubject: Bye\n\nben again\n\n' ;;
    6) printf 'From ann@example.org Thu Mar 18 08:00:00 2004\nFrom: Ann Lee <ann@example.org>\nSubject: Three\n\nthird body\n\n' ;;
    7) printf 'From ann@example.org Sat Mar 20 11:11:11 0001\nFrom: Ann Lee <ann@example.org>\nSubject: Four\n\nfourth body\n\n' ;;
    8) printf 'From ann@example.org Sun Mar 28 16:40:00 2004\nFrom: Ann Lee <ann@example.org>\nSubject: Five\n\nfifth body\n\n' ;;
    esac
}
messages() {
    for m in "$@"; do
        message "$m"
    done
}
ann='Ann_Lee_(ann@example.org)'
ben='Ben_Ross_(ben@example.net)'
folder="$scratch/mail folders/box.mbox"
messages 1 2 3 4 5 6 7 8 >"$folder"
messages 1 2 3 4 5 6 7 8 >"$scratch/expected/pristine.mbox"

# same.mbox: B's and C's messages have one subject, so after A's message
# goes, B's old number starts C's message: a last name part alone would
# name C's.
same() { printf 'From %s@x Mon Jan  1 1%s:00:00 2024\nFrom: %s <%s@x>\nSubject: %s\n\nbody %s\n' "$1" "$2" "$3" "$1" "$4" "$3"; }
{
    same a 0 A first
    same b 1 B hello
    same c 2 C hello
} >"$scratch/mail folders/same.mbox"

# dates.mbox: Dora's messages, each dated by its Date: field only (the
# separator lines carry none), one undated, out of date order.
dated() {
    local date=
    [ -z "${2:-}" ] || date="Date: $2"$'\n'
    printf 'From dora@example.org\nFrom: Dora <dora@example.org>\n%sSubject: %s\n\nbody\n\n' "$date" "$1"
}
{
    dated "oh six" "Fri, 9 Jun 2006 00:44:16 -0700"
    dated "year one" "Mon, 1 Jan 0001 10:00:00 +0000"
    dated "sixty-nine" "Wed, 31 Dec 1969 23:59:59 +0000"
    dated "no date"
    dated "eighteen fifty" "Sat, 1 Jun 1850 10:00:00 +0000"
    dated "far" "Sun, 1 Jun 2150 10:00:00 +0000"
    dated "nineteen oh one" "Thu, 4 Jul 1901 12:00:00 +0000"
    dated "sixty-five" "Wed, 5 May 1965 05:05:05 +0000"
    dated "oh four" "Mon, 15 Mar 2004 09:15:02 +0000"
    dated "twenty three" "Thu, 14 Dec 2023 12:00:00 +0000"
} >"$scratch/mail folders/dates.mbox"
# Newest first, undated last: the oldest of all.
by_date=(far twenty_three oh_six oh_four sixty-nine sixty-five nineteen_oh_one eighteen_fifty year_one no_date)

# The message file to copy in: a corpus message when the corpus is there.
if [ -f "$corpus/tb-01-plaintext.eml" ]; then
    eml_source=$corpus/tb-01-plaintext.eml
    eml_sender=test@example.com
    eml_subject=1_plaintext
else
    echo "note: no corpus at $corpus; a message written here is copied in"
    eml_source=$scratch/expected/new.eml
    printf 'From: Fay <fay@example.org>\nDate: Sat, 3 Apr 2004 10:00:00 +0000\nSubject: New\n\nhi\n' >"$eml_source"
    eml_sender='Fay_(fay@example.org)'
    eml_subject=New
fi
cp "$eml_source" "$scratch/out/tb-01-plaintext.eml"

# by_name FOLDER: the folder's entries as SENDER/SUBJECT, numbers left out.
by_name() { "$quorlin" v "$1" | sed -E 's#^ *[0-9]+ [0-9-]+ [0-9:]+ ##; s#(^|/)[0-9]+!#\1!#'; }
# by_entry FOLDER: the folder's entry names, as quorlin v lists them.
by_entry() { "$quorlin" v "$1" | sed 's|^ *[0-9]* [0-9-]* [0-9:]* ||'; }
# listed_as FOLDER SUBJECT: the last name part, N!SUBJECT.eml, of the
# folder's message with that subject.
listed_as() { "$quorlin" v "$1" | grep -o "[0-9]*!$2\.eml\$"; }
ends() { grep -c "^end $1 " "$log" || true; }
# wait_call CMD BEFORE [STATUS]: waits for one more CMD call to end, and
# wants STATUS (0 by default).
wait_call() {
    wait_for "quorlin $1 to be called" test "$(ends "$1")" -gt "$2"
    local rc
    rc=$(grep "^end $1 " "$log" | tail -n 1 | cut -d' ' -f3)
    [ "$rc" = "${3:-0}" ] || fail "quorlin $1 ended with exit status $rc, not ${3:-0}"
}
# last_call CMD: the last CMD call's line and its list file's lines.
last_call() { awk -v c="call $1 " 'index($0, c) == 1 { n = $0; next } /^  list: / && n { n = n "\n" $0; next } n { last = n; n = "" } END { print n ? n : last }' "$log"; }
# opened NAME: the last listing was of the folder NAME.
opened() {
    last_call v | grep -qF "[$scratch/mail folders/$1]" || fail "Double Commander listed another folder than $1"
}

# --- Start Double Commander on the two folders ---
DISPLAY=$display HOME=$scratch/home TMPDIR=$scratch/tmp LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    DBUS_SESSION_BUS_ADDRESS=disabled: \
    doublecmd --no-splash --config-dir="$scratch/config" \
    -L "$scratch/mail folders" -R "$scratch/out" >"$scratch/doublecmd.log" 2>&1 &
dc_pid=$!
main=
find_main() {
    kill -0 "$dc_pid" 2>/dev/null || fail "doublecmd exited; see $scratch/doublecmd.log"
    main=$(x search --onlyvisible --name 'Double Commander' 2>/dev/null | head -n 1)
    [ -n "$main" ]
}
for _ in $(seq 900); do
    find_main && break
    sleep 0.1
done
[ -n "$main" ] || fail "no Double Commander window after 90 s"
echo "ok: Double Commander is up on $display after $((SECONDS - started)) s"

visible() { x search --onlyvisible --name . 2>/dev/null | sort || true; }
# new_dialog BEFORE: a window shown since BEFORE was taken, other than the
# small helper windows Double Commander names after itself.
new_dialog() {
    local w
    for w in $(comm -13 <(echo "$1") <(visible)); do
        [ "$(x getwindowname "$w" 2>/dev/null)" = doublecmd ] || { echo "$w"; return; }
    done
}
# keys WINDOW KEY...: KEYs to WINDOW, one at a time, as typed.
keys() {
    local window=$1
    shift
    DISPLAY=$display timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || true
    for key in "$@"; do
        x key --clearmodifiers "$key"
        sleep 0.3
    done
}
# confirm KEY: KEY in the main window, then Return in the dialog it opens.
confirm() {
    local before
    before=$(visible)
    keys "$main" "$1"
    dialog=
    for _ in $(seq 300); do
        dialog=$(new_dialog "$before")
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || fail "$1 opened no dialog"
    keys "$dialog" Return
    wait_for "the dialog to close" bash -c "! DISPLAY=$display xdotool search --onlyvisible --name . 2>/dev/null | grep -qx $dialog"
}
# After a listing, give the panel a moment to show it before keys move in it.
settle() { sleep 1; }
# other_windows: the visible windows other than the main one and the small
# helper windows Double Commander names after itself.
other_windows() {
    local w
    for w in $(visible); do
        [ "$w" = "$main" ] || [ "$(x getwindowname "$w" 2>/dev/null)" = doublecmd ] || echo "$w"
    done
}
no_other_windows() { [ -z "$(other_windows)" ]; }
# window_named NAME: the visible window, other than the main one, named NAME.
window_named() {
    local w
    for w in $(other_windows); do
        [ "$(x getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return; }
    done
    return 1
}

# --- Enter opens the folder through quorlin v ---
eval "$(x getwindowgeometry --shell "$main")"
x mousemove --window "$main" $((WIDTH / 4)) $((HEIGHT * 45 / 100)) click 1
sleep 0.3
# Out of the way, so no tooltip opens over the panels.
x mousemove 0 0
# The folders: [..], box.mbox, dates.mbox, same.mbox.
keys "$main" Home Down Return
wait_call v 0
opened box.mbox
settle
echo "ok: Enter opened box.mbox through quorlin v"

# --- F5 on one message inside Ann's folder copies it out ---
keys "$main" Home Down Return
settle
keys "$main" Home Down
confirm F5
wait_call e 0
one=$(listed_as "$scratch/expected/pristine.mbox" One)
out=$scratch/out/$one
wait_for "$out" test -f "$out"
(cd "$scratch/expected" && "$quorlin" e pristine.mbox "$ann/$one")
cmp "$out" "$scratch/expected/$one" || fail "$out differs from what quorlin e writes"
cmp "$out" <(message 3) || fail "$out is not Ann's message One as the folder holds it"
[ "$(find "$scratch/out" -type f | wc -l)" = 2 ] || fail "F5 wrote more than the one message:" "$(ls "$scratch/out")"
# By its full name: a last name part alone cannot tell two messages with
# one subject apart.
[ "$(last_call e | sed -n 's/^  list: //p')" = "$ann/$one" ] || fail "F5 did not name $ann/$one:" "$(last_call e)"
echo "ok: F5 copied $ann/$one out, byte for byte what quorlin e writes"

# --- F3 shows the message under the cursor: One ---
# The viewer is named after the file Double Commander extracted for it.
keys "$main" F3
wait_for "a viewer" bash -c "DISPLAY=$display xdotool search --onlyvisible --name '/$one\$' >/dev/null"
viewer=$(x search --onlyvisible --name "/$one\$" | head -n 1)
viewed=$(x getwindowname "$viewer")
cmp "$viewed" <(message 3) || fail "F3 showed $viewed, not Ann's message One"
keys "$viewer" Escape
wait_for "the viewer to close" bash -c "! DISPLAY=$display xdotool search --onlyvisible --name '/$one\$' >/dev/null"
echo "ok: F3 showed $ann/$one"

# --- F5 on a selection inside Ann's folder: Two and Four, in one call ---
es=$(ends e)
keys "$main" Home Down Down Insert Down Insert
confirm F5
wait_call e "$es"
two=$(listed_as "$scratch/expected/pristine.mbox" Two)
four=$(listed_as "$scratch/expected/pristine.mbox" Four)
wait_for "$four" test -f "$scratch/out/$four"
cmp "$scratch/out/$two" <(message 4) || fail "$two is not Ann's message Two"
cmp "$scratch/out/$four" <(message 7) || fail "$four is not Ann's message Four"
[ "$(find "$scratch/out" -type f | wc -l)" = 4 ] || fail "F5 on two messages wrote other files:" "$(ls -A "$scratch/out")"
[ "$(ends e)" = $((es + 1)) ] || fail "the selection was not copied in one call"
echo "ok: F5 copied Two and Four out in one call"

# --- One F8 on three selected messages: One, Two and Four ---
vs=$(ends v)
keys "$main" Home Down Insert Insert Down Insert
confirm F8
wait_call d 0
wait_call v "$vs"
[ "$(grep -c '^call d ' "$log")" = 1 ] || fail "the selection was not deleted in one call"
messages 1 2 5 6 8 >"$scratch/expected/after-delete.mbox"
cmp "$folder" "$scratch/expected/after-delete.mbox" ||
    fail "the folder is not the old one without One, Two and Four"
expected=$(printf '%s\n' "$ben/!Hi_Ann.eml" "!No_sender.eml" "$ben/!Bye.eml" "$ann/!Three.eml" "$ann/!Five.eml")
[ "$(by_name "$folder")" = "$expected" ] || fail "left after F8:" "$(by_name "$folder")"
echo "ok: one F8 on three selected messages deleted exactly those three"

# --- F5 from the other panel copies a message file in ---
# Into the top of the folder: inside a sender folder Double Commander
# answers "Function not supported!" without calling quorlin.
cp "$folder" "$scratch/expected/before-add.mbox"
vs=$(ends v)
settle
keys "$main" BackSpace
settle
keys "$main" Tab End
confirm F5
wait_call a 0
wait_call v "$vs"
old_size=$(stat -c %s "$scratch/expected/before-add.mbox")
cmp -n "$old_size" "$folder" "$scratch/expected/before-add.mbox" ||
    fail "adding changed what the folder held"
expected=$(printf '%s\n' "$ben/!Hi_Ann.eml" "!No_sender.eml" "$ben/!Bye.eml" "$ann/!Three.eml" "$ann/!Five.eml" \
    "$eml_sender/!$eml_subject.eml")
[ "$(by_name "$folder")" = "$expected" ] || fail "after F5 in:" "$(by_name "$folder")"
# The new last entry is the message file behind a separator line of its own,
# and only line ends stand between it and the old end of the folder.
added=$("$quorlin" v "$folder" | tail -n 1 | sed 's|^ *[0-9]* [0-9-]* [0-9:]* ||')
(cd "$scratch/expected" && "$quorlin" e "$folder" "$added")
got=$scratch/expected/${added##*/}
head -n 1 "$got" | grep -q "^From [^ ]* " || fail "the added message has no separator line"
cmp <(tail -n +2 "$got") "$eml_source" || fail "the added message is not $eml_source"
new_size=$(stat -c %s "$folder")
got_size=$(stat -c %s "$got")
gap=$((new_size - old_size - got_size))
if [ "$gap" -lt 0 ] || [ -n "$(tail -c "+$((old_size + 1))" "$folder" | head -c "$gap" | tr -d '\n')" ] ||
    ! cmp <(tail -c "$got_size" "$folder") "$got"; then
    fail "the folder is not the old one, line ends and the added message"
fi
tail -c "+$((old_size + 1))" "$folder" >"$scratch/expected/added-part"
echo "ok: F5 copied $(basename "$eml_source") in as the last entry, $added"

# --- F5 on Ann's whole folder from the top copies it as a directory ---
es=$(ends e)
keys "$main" Tab
# At the top: [..], Ann's, Ben's and test's folders, then the one file.
keys "$main" Home Down
confirm F5
wait_call e "$es"
three=$(listed_as "$folder" Three)
five=$(listed_as "$folder" Five)
wait_for "$ann/$five" test -f "$scratch/out/$ann/$five"
cmp "$scratch/out/$ann/$three" <(message 6) || fail "$ann/$three is not Ann's message Three"
# Five, before the added message, keeps the line ends adding put after it.
(cd "$scratch/expected" && "$quorlin" e "$folder" "$ann/$five")
cmp "$scratch/out/$ann/$five" "$scratch/expected/$five" || fail "$ann/$five differs from what quorlin e writes"
[ "$(find "$scratch/out/$ann" -type f | wc -l)" = 2 ] || fail "F5 on Ann's folder wrote:" "$(ls -A "$scratch/out/$ann")"
[ "$(find "$scratch/out" -type f | wc -l)" = 6 ] || fail "F5 on Ann's folder wrote elsewhere:" "$(ls -AR "$scratch/out")"
echo "ok: F5 on Ann's folder copied its two messages into a directory $ann"

# --- Again, with Three there already: Skip must keep it ---
# Double Commander asks before it calls quorlin, then names the folder and
# only the messages to write: the folder's name alone stands for all.
rm "$scratch/out/$ann/$five"
echo "kept by the user" >"$scratch/out/$ann/$three"
es=$(ends e)
keys "$main" Home Down
confirm F5
wait_for "Double Commander to ask about $three" window_named "Double Commander"
keys "$(window_named "Double Commander")" alt+s
wait_call e "$es"
wait_for "the copy to end" no_other_windows
[ "$(cat "$scratch/out/$ann/$three")" = "kept by the user" ] || fail "F5 wrote over $ann/$three, which was skipped"
cmp "$scratch/out/$ann/$five" "$scratch/expected/$five" || fail "F5 did not copy $ann/$five again"
echo "ok: F5 on Ann's folder again kept the skipped $three and copied $five"

# --- One F8 on a whole sender folder and the message without a sender ---
vs=$(ends v)
keys "$main" Home Down Down Insert End Insert
confirm F8
wait_call d 1
wait_call v "$vs"
cat <(messages 6 8) "$scratch/expected/added-part" >"$scratch/expected/after-folder.mbox"
cmp "$folder" "$scratch/expected/after-folder.mbox" ||
    fail "the folder is not the old one without Ben's messages and the one without a sender"
expected=$(printf '%s\n' "$ann/!Three.eml" "$ann/!Five.eml" "$eml_sender/!$eml_subject.eml")
[ "$(by_name "$folder")" = "$expected" ] || fail "left after F8 on a folder:" "$(by_name "$folder")"
echo "ok: one F8 on Ben's folder and a message deleted all three messages"

# --- Unpack files (Alt+F9) without path names: every message into out ---
# On box.mbox in the folders' list; Alt+U turns "Unpack path names" off.
es=$(ends e)
keys "$main" BackSpace
settle
keys "$main" Home Down
keys "$main" alt+F9
wait_for "the Unpack files dialog" window_named "Unpack files"
keys "$(window_named "Unpack files")" alt+u Return
wait_call e "$es"
wait_for "the unpacking to end" no_other_windows
[ "$(last_call e | sed -n 's/^  list: \(.*\.eml\)$/\1/p' | sort)" = "$(by_entry "$folder" | sort)" ] ||
    fail "Unpack files did not name box.mbox's messages:" "$(last_call e)"
while read -r entry; do
    (cd "$scratch/expected" && "$quorlin" e "$folder" "$entry")
    cmp "$scratch/out/${entry##*/}" "$scratch/expected/${entry##*/}" ||
        fail "Unpack files did not write ${entry##*/} as quorlin e does"
done < <(by_entry "$folder")
[ "$(find "$scratch/out" -maxdepth 1 -type f | wc -l)" = 7 ] || fail "Unpack files wrote:" "$(ls -A "$scratch/out")"
echo "ok: Unpack files without path names wrote the folder's three messages into out"

# --- F5 by a name that another program made stale is refused ---
# In B's folder of same.mbox, A's message is deleted behind Double
# Commander's back: B's listed number now starts C's message, with the
# same subject. F5 on B's message must write nothing, not C's message.
vs=$(ends v)
keys "$main" Home Down Down Down Return
wait_call v "$vs"
opened same.mbox
settle
# At the top: [..], A's, B's and C's folders.
keys "$main" Home Down Down Return
settle
"$quorlin" d "$scratch/mail folders/same.mbox" 'A_(a@x)/1!first.eml'
cp "$scratch/mail folders/same.mbox" "$scratch/expected/same-after-d.mbox"
out_before=$(cd "$scratch/out" && find . | sort)
es=$(ends e)
keys "$main" Home Down
confirm F5
wait_call e "$es" 1
[ "$(last_call e | sed -n 's/^  list: //p')" = 'B_(b@x)/6!hello.eml' ] || fail "F5 did not name B's message in full:" "$(last_call e)"
wait_for "Double Commander's error message" window_named "Double Commander"
keys "$(window_named "Double Commander")" Return
wait_for "the copy to end" no_other_windows
[ "$(cd "$scratch/out" && find . | sort)" = "$out_before" ] ||
    fail "the refused copy left files:" "$(cd "$scratch/out" && find . | sort | comm -13 <(echo "$out_before") -)"
cmp "$scratch/mail folders/same.mbox" "$scratch/expected/same-after-d.mbox" || fail "the refused copy changed same.mbox"
echo "ok: F5 by a stale name was refused: nothing written, Double Commander showed its error"

# --- Sorting by date: every message shows, in date order, undated oldest ---
vs=$(ends v)
keys "$main" BackSpace
settle
keys "$main" BackSpace
settle
keys "$main" Home Down Down Return
wait_call v "$vs"
opened dates.mbox
settle
# Into Dora's folder, sort by date (Ctrl+F5), select all (Ctrl+A), and
# copy the names in the panel's order to the clipboard (Ctrl+Shift+X).
keys "$main" Home Down Return
settle
DISPLAY=$display xclip -selection clipboard </dev/null
keys "$main" ctrl+F5 ctrl+a ctrl+shift+x
wait_for "names on the clipboard" bash -c "DISPLAY=$display xclip -o -selection clipboard | grep -q ."
shown=$(DISPLAY=$display xclip -o -selection clipboard | sed -E 's/^[0-9]+!//; s/\.eml\r?$//')
newest_first=$(printf '%s\n' "${by_date[@]}")
oldest_first=$(printf '%s\n' "${by_date[@]}" | tac)
[ "$shown" = "$newest_first" ] || [ "$shown" = "$oldest_first" ] ||
    fail "sorted by date, Double Commander shows:" "$shown"
echo "ok: sorted by date, Double Commander shows all ${#by_date[@]} messages in date order, undated oldest"

# The stale copy above is the one call that must fail.
failed=$(grep '^end ' "$log" | grep -v ' 0$' || true)
[ "$failed" = "end e 1" ] || fail "calls failed:" "$failed"
echo "PASS ($((SECONDS - started)) s)"
