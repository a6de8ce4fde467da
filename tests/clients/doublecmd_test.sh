#!/usr/bin/env bash
# Double Commander with the section from contrib/doublecmd, set up as its
# README says and driven under its own Xvfb as a user would: Enter opens a
# folder, F5 copies a message out, one F8 deletes three selected messages,
# F5 from the other panel copies a message file in, and one F8 deletes a
# whole sender folder with a message beside it. Every result is checked on
# disk against a folder this script writes itself and against quorlin e.
#
#   tests/clients/doublecmd_test.sh QUORLIN_PROGRAM SOURCE_DIR
#
# Exit 0: passed; 1: failed; 77: doublecmd, Xvfb or xdotool missing (a
# failure when QUORLIN_CLIENTS_REQUIRED=1). On a failure the scratch folder
# (the calls log, a screenshot) is kept and named.
set -euo pipefail

quorlin=$(realpath "$1")
source_dir=$(realpath "$2")
corpus=$source_dir/../shared/corpus
section=$source_dir/contrib/doublecmd/multiarc.ini
started=$SECONDS

# shellcheck source=tests/clients/common.sh
. "$source_dir/tests/clients/common.sh"
need_programs doublecmd Xvfb xdotool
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
{
    sed "s|^Archiver=.*|Archiver=$wrapper|" "$section"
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
ends() { grep -c "^end $1 " "$log" || true; }
# wait_call CMD BEFORE: waits for one more CMD call to end, and wants 0.
wait_call() {
    wait_for "quorlin $1 to be called" test "$(ends "$1")" -gt "$2"
    local rc
    rc=$(grep "^end $1 " "$log" | tail -n 1 | cut -d' ' -f3)
    [ "$rc" = 0 ] || fail "quorlin $1 failed (exit status $rc)"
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

# --- Enter opens the folder through quorlin v ---
eval "$(x getwindowgeometry --shell "$main")"
x mousemove --window "$main" $((WIDTH / 4)) $((HEIGHT * 45 / 100)) click 1
sleep 0.3
# Out of the way, so no tooltip opens over the panels.
x mousemove 0 0
keys "$main" End Return
wait_call v 0
settle
echo "ok: Enter opened box.mbox through quorlin v"

# --- F5 on one message inside Ann's folder copies it out ---
keys "$main" Home Down Return
settle
keys "$main" Home Down
confirm F5
wait_call e 0
one=$("$quorlin" v "$scratch/expected/pristine.mbox" | grep -o '[0-9]*!One\.eml$')
out=$scratch/out/$one
wait_for "$out" test -f "$out"
(cd "$scratch/expected" && "$quorlin" e pristine.mbox "$ann/$one")
cmp "$out" "$scratch/expected/$one" || fail "$out differs from what quorlin e writes"
cmp "$out" <(message 3) || fail "$out is not Ann's message One as the folder holds it"
[ "$(find "$scratch/out" -type f | wc -l)" = 2 ] || fail "F5 wrote more than the one message:" "$(ls "$scratch/out")"
echo "ok: F5 copied $ann/$one out, byte for byte what quorlin e writes"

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

# --- One F8 on a whole sender folder and the message without a sender ---
vs=$(ends v)
keys "$main" Tab
# At the top: [..], Ann's, Ben's and test's folders, then the one file.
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

failed=$(grep '^end ' "$log" | grep -v ' 0$' || true)
[ -z "$failed" ] || fail "a call failed:" "$failed"
echo "PASS ($((SECONDS - started)) s)"
