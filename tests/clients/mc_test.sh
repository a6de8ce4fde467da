#!/usr/bin/env bash
# Midnight Commander with the helper from contrib/mc, set up as its README
# says and driven in tmux as a user would: open a folder with Enter, copy a
# message out, copy a message file in, fail to copy in a file that is no
# message, delete a selection of three with one F8 and a whole sender folder
# with another, and sort messages of every age by date. Every result is
# checked on disk against what quorlin itself does, or on the screen.
#
#   tests/clients/mc_test.sh QUORLIN_PROGRAM SOURCE_DIR
#
# Exit 0: passed; 1: failed; 77: mc or tmux missing (a failure when
# QUORLIN_CLIENTS_REQUIRED=1).
set -euo pipefail

quorlin=$(realpath "$1")
source_dir=$(realpath "$2")
corpus=$source_dir/../shared/corpus

# shellcheck source=tests/clients/common.sh
. "$source_dir/tests/clients/common.sh"
need_programs mc tmux
wait_seconds=20
if [ "$(basename "$quorlin")" != quorlin ]; then
    echo "FAIL: the helper finds the program as quorlin on PATH, not $quorlin"
    exit 1
fi

scratch=$(mktemp -d)
socket=quorlin-mc-test-$$
session=mc
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- the screen:"
    tmux -L "$socket" capture-pane -p -t "$session" 2>/dev/null || true
    exit 1
}

screen() { tmux -L "$socket" capture-pane -p -t "$session"; }
screen_has() { screen | grep -qF -- "$1"; }
screen_lacks() { ! screen | grep -qF -- "$1"; }
keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }
# A line typed on mc's command line.
type_line() {
    keys -l "$1"
    keys Enter
}
# Moves the panel's cursor to the entry whose name begins with TEXT, with
# mc's quick search; the next key ends the search and acts on the entry.
# (mc reads Escape and a key soon after it as Alt and that key, hence the
# pauses and no Escape.)
go_to() {
    keys M-s
    sleep 0.3
    keys -l "$1"
    sleep 0.3
}
entries() { "$quorlin" v "$1" | wc -l; }
has_entries() { [ "$(entries "$1")" = "$2" ]; }

# --- Set up as contrib/mc/README.md says, in a scratch home ---
home=$scratch/home
mkdir -p "$home/.local/share/mc/extfs.d" "$home/.config/mc" "$scratch/left" "$scratch/right" "$scratch/expected"
ln -s "$source_dir/contrib/mc/quorlin" "$home/.local/share/mc/extfs.d/quorlin"
cp /etc/mc/mc.ext.ini "$home/.config/mc/mc.ext.ini"
sed -i "/^Version=/r $source_dir/contrib/mc/mc.ext.ini" "$home/.config/mc/mc.ext.ini"

cp "$source_dir/sample/sample.mbox" "$scratch/left/sample.mbox"
printf 'just some notes\n' >"$scratch/right/notes.txt"
# Dated in the separator line and in the Date: field alike, so that either
# gives the date; one with no date at all.
dated() {
    printf 'From s@example.org %s\nFrom: S <s@example.org>\nSubject: %s\n%s\n\nbody\n' "$@"
}
{
    dated "Sat Jun 15 08:00:00 1850" d1850 "Date: Sat, 15 Jun 1850 08:00:00 +0000"
    dated "Mon Mar 15 09:15:02 2004" d2004 "Date: Mon, 15 Mar 2004 09:15:02 +0000"
    dated "Mon Mar  4 10:00:00 1901" d1901 "Date: Mon, 4 Mar 1901 10:00:00 +0000"
    dated "Tue Jul 20 10:00:00 1965" d1965 "Date: Tue, 20 Jul 1965 10:00:00 +0000"
    printf 'From s@example.org\nFrom: S <s@example.org>\nSubject: undated\n\nbody\n'
    dated "Wed Dec 31 23:59:59 1969" d1969 "Date: Wed, 31 Dec 1969 23:59:59 +0000"
    dated "Fri Dec 31 23:59:59 2150" d2150 "Date: Fri, 31 Dec 2150 23:59:59 +0000"
    dated "Mon Jan  1 00:00:00 0001" d0001 "Date: Mon, 1 Jan 0001 00:00:00 +0000"
    dated "Thu Jan  1 00:00:01 1970" d1970 "Date: Thu, 1 Jan 1970 00:00:01 +0000"
    dated "Tue Nov 14 12:00:00 2023" d2023 "Date: Tue, 14 Nov 2023 12:00:00 +0000"
} >"$scratch/left/dates.mbox"
have_corpus=0
if [ -d "$corpus" ]; then
    have_corpus=1
    cp "$corpus/mailbox-lf.mbox" "$scratch/left/mailbox-lf.mbox"
    cp "$corpus/tb-01-plaintext.eml" "$scratch/right/tb-01-plaintext.eml"
else
    echo "note: no corpus at $corpus; the corpus folder and .eml steps are skipped"
    printf 'From: Fay <fay@example.org>\nDate: Sat, 3 Apr 2004 10:00:00 +0000\nSubject: New\n\nhi\n' \
        >"$scratch/right/tb-01-plaintext.eml"
fi
chmod 600 "$scratch"/left/*

# mc's own temporary files (a copied-in file goes through one) in the scratch
# folder, so that the screen can be searched for their names.
mkdir "$scratch/tmp"
tmux -L "$socket" new-session -d -s "$session" -x 200 -y 50 \
    "env HOME=$home TMPDIR=$scratch/tmp PATH=$(dirname "$quorlin"):$PATH mc -u $scratch/left $scratch/right"
wait_for "mc to start" screen_has "1Help"

# --- sample.mbox: Enter opens it through the helper ---
go_to sample.mbox
keys Enter
wait_for "the folder to open" screen_has "sample.mbox/quorlin://"
wait_for "its sender folders" screen_has "Ann_Lee_(ann@example.org)"

# Copy one message out to the other panel.
go_to "Ann_Lee"
keys Enter
wait_for "Ann's folder" screen_has "1!Hello_there.eml"
go_to "1!Hello"
keys F5
wait_for "the copy dialog" screen_has "Copy file"
keys Enter
out=$scratch/right/1!Hello_there.eml
wait_for "the copied message" test -s "$out"
(cd "$scratch/expected" && "$quorlin" e "$source_dir/sample/sample.mbox" 'Ann_Lee_(ann@example.org)/1!Hello_there.eml')
wait_for "the whole message" cmp -s "$out" "$scratch/expected/1!Hello_there.eml"
echo "ok: F5 copied Ann_Lee_(ann@example.org)/1!Hello_there.eml out as quorlin e writes it"

# Copy a message file in from the other panel.
cp "$source_dir/sample/sample.mbox" "$scratch/expected/sample.mbox"
"$quorlin" a "$scratch/expected/sample.mbox" "$scratch/right/tb-01-plaintext.eml"
keys Tab
go_to "tb-01"
keys F5
wait_for "the copy dialog" screen_has 'Copy file "tb-01-plaintext.eml"'
keys Enter
wait_for "the added message" cmp -s "$scratch/left/sample.mbox" "$scratch/expected/sample.mbox"
echo "ok: F5 added tb-01-plaintext.eml as quorlin a does: $(entries "$scratch/left/sample.mbox") entries"

# A file that is no message: one line in mc's error dialog, naming the file
# as the user knows it, and nothing quorlin says drawn over the panels.
go_to "notes.txt"
keys F5
wait_for "the copy dialog" screen_has 'Copy file "notes.txt"'
keys Enter
# In Ann's folder, where the panel still is.
wait_for "the error" screen_has "quorlin-mc: Ann_Lee_(ann@example.org)/notes.txt: "
sleep 0.5 # anything more mc would show
shown=$(screen)
[ "$(grep -cE "quorlin(-mc)?: " <<<"$shown")" = 1 ] || fail "quorlin's words on more than one line"
! grep -qF "$scratch/tmp" <<<"$shown" || fail "mc's temporary file named on the screen"
! grep -qF "Email in file not found" <<<"$shown" || fail "quorlin's standard output on the screen"
cmp -s "$scratch/left/sample.mbox" "$scratch/expected/sample.mbox" || fail "the folder changed"
echo "ok: copying in notes.txt failed with one line naming it: $(grep -o 'quorlin-mc: [^│]*[^ │]' <<<"$shown")"
keys Enter
wait_for "the error to go" screen_lacks "quorlin-mc"
keys Tab

# --- A real folder: three of one sender's messages with one F8, then another
# sender's folder with another F8, all by the names of the first listing ---
if [ "$have_corpus" = 1 ]; then
    type_line "cd $scratch/left"
    wait_for "the folder list" screen_has "mailbox-lf.mbox"
    go_to mailbox-lf
    keys Enter
    wait_for "the folder to open" screen_has "mailbox-lf.mbox/quorlin://"
    go_to "Cristy_(cristy@m"
    keys Enter
    wait_for "the sender's messages" screen_has "1845!Re!_your_mail.eml"
    # Three alike in sender and subject, the first two next to each other.
    selected=('1845!Re!_your_mail.eml' '1876!Re!_your_mail.eml' '2068!Re!_your_mail.eml')
    go_to "1845!"
    keys Insert Insert Insert
    wait_for "three marked" screen_has "in 3 files"
    keys F8
    wait_for "the delete question" screen_has "Delete 3 files?"
    keys Enter
    names=()
    for name in "${selected[@]}"; do
        names+=("Cristy_(cristy@mystic.es.dupont.com)/$name")
    done
    cp "$corpus/mailbox-lf.mbox" "$scratch/expected/three.mbox"
    "$quorlin" d "$scratch/expected/three.mbox" "${names[@]}"
    # Made in the background once mc stops calling.
    wait_for "three deletions" cmp -s "$scratch/left/mailbox-lf.mbox" "$scratch/expected/three.mbox"
    echo "ok: one F8 on three selected messages deleted exactly those three"

    # F8 on a sender folder: mc calls rm once per message, then rmdir.
    sender='Mark_Overmeer_(markov@ATComputing.nl)'
    keys Up # to /.., as the quick search may leave the cursor anywhere
    go_to "/.."
    keys Enter
    wait_for "the folder's top" screen_has "/$sender"
    go_to "$sender"
    keys F8
    wait_for "the delete question" screen_has "Delete directory"
    keys Enter
    wait_for "the not-empty question" screen_has "not empty"
    keys Enter # Yes: recursively
    while IFS= read -r name; do
        names+=("$name")
    done < <("$quorlin" v "$corpus/mailbox-lf.mbox" | awk -v s="$sender/" 'index($4, s) == 1 { print $4 }')
    [ "${#names[@]}" -ge 8 ] || fail "the corpus folder has $((${#names[@]} - 3)) messages of $sender"
    cp "$corpus/mailbox-lf.mbox" "$scratch/expected/mailbox-lf.mbox"
    "$quorlin" d "$scratch/expected/mailbox-lf.mbox" "${names[@]}"
    wait_for "the sender's deletions" cmp -s "$scratch/left/mailbox-lf.mbox" "$scratch/expected/mailbox-lf.mbox"
    wait_for "the folder gone from the panel" screen_lacks "/$sender"
    echo "ok: F8 on $sender deleted exactly its $((${#names[@]} - 3)) messages"
    type_line "cd $scratch/left"
    wait_for "the folder list" screen_has "dates.mbox"
fi

# --- Dates of every age, sorted by date (F9, Left, Sort order, Modify time) ---
go_to dates.mbox
keys Enter
wait_for "the folder to open" screen_has "dates.mbox/quorlin://"
go_to "S_(s"
keys Enter
wait_for "its messages" screen_has "!d2150.eml"
keys F9
sleep 0.3
keys Enter
wait_for "the Left menu" screen_has "Sort order..."
keys s
wait_for "the sort dialog" screen_has "Modify time"
# The fifth choice; the cursor starts on the current one, Name, the second.
keys Down Down Down Down
sleep 0.2
keys Space
sleep 0.2
keys Enter
wait_for "sorted by date" sh -c "tmux -L $socket capture-pane -p -t $session | grep -q '^│\.m '"
order=$(screen | grep -o '[0-9]*!\(d[0-9]*\|undated\)\.eml' | sed 's/^[0-9]*!//; s/\.eml$//' | paste -sd ' ' || true)
expected_order="undated d0001 d1850 d1901 d1965 d1969 d1970 d2004 d2023 d2150"
[ "$order" = "$expected_order" ] || fail "sorted by date as: $order"
shown_years=$(screen | awk -F '│' '$2 ~ /!(d[0-9]+|undated)\.eml/ { n = split($4, w, " "); print w[n] }' | paste -sd ' ')
echo "ok: sorted by date in mc: $order (years shown: $shown_years)"

# Quit, answering mc's question where it asks one.
keys F10
sleep 0.3
keys Enter 2>/dev/null || true
echo "PASS"
