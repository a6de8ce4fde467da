#!/usr/bin/env bash
# Midnight Commander with the helper from contrib/mc, set up as its README
# says and driven in tmux as a user would: open a folder with Enter, copy a
# message out, copy a message file in, delete a selection of three with one
# F8. Every result is checked on disk against what quorlin itself does.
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
have_corpus=0
if [ -d "$corpus" ]; then
    have_corpus=1
    cp "$corpus/git-sample.mbox" "$scratch/left/git-sample.mbox"
    cp "$corpus/tb-01-plaintext.eml" "$scratch/right/tb-01-plaintext.eml"
else
    echo "note: no corpus at $corpus; the corpus folder and .eml steps are skipped"
    printf 'From: Fay <fay@example.org>\nDate: Sat, 3 Apr 2004 10:00:00 +0000\nSubject: New\n\nhi\n' \
        >"$scratch/right/tb-01-plaintext.eml"
fi
chmod 600 "$scratch"/left/*

tmux -L "$socket" new-session -d -s "$session" -x 200 -y 50 \
    "env HOME=$home PATH=$(dirname "$quorlin"):$PATH mc -u $scratch/left $scratch/right"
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
keys Tab

# --- A real folder: select three of one sender's messages, one F8 ---
if [ "$have_corpus" = 1 ]; then
    type_line "cd $scratch/left"
    wait_for "the folder list" screen_has "git-sample.mbox"
    go_to git-sample
    keys Enter
    wait_for "the folder to open" screen_has "git-sample.mbox/quorlin://"
    go_to "A_U_Thor_(a"
    keys Enter
    wait_for "the sender's messages" screen_has "28![PATCH]_another_patch.eml"
    # The first three as mc sorts them: two share sender and subject, and
    # the second and third move up once the first is gone.
    selected=('28![PATCH]_another_patch.eml' '324![PATCH]_a_commit..eml' '395![PATCH]_another_patch.eml')
    go_to "28!"
    keys Insert Insert Insert
    wait_for "three marked" screen_has "in 3 files"
    keys F8
    wait_for "the delete question" screen_has "Delete 3 files?"
    keys Enter
    before=$(entries "$corpus/git-sample.mbox")
    wait_for "three deletions" has_entries "$scratch/left/git-sample.mbox" $((before - 3))
    sleep 0.5 # anything more mc would do

    cp "$corpus/git-sample.mbox" "$scratch/expected/git-sample.mbox"
    names=()
    for name in "${selected[@]}"; do
        names+=("A_U_Thor_(a.u.thor@example.com)/$name")
    done
    "$quorlin" d "$scratch/expected/git-sample.mbox" "${names[@]}"
    cmp "$scratch/left/git-sample.mbox" "$scratch/expected/git-sample.mbox" ||
        fail "the folder is not the corpus folder without the three selected messages"
    # The same by sender and subject: what is gone, numbers left out.
    gone=$(diff <("$quorlin" v "$corpus/git-sample.mbox" | sed 's|/[0-9]*!| |') \
        <("$quorlin" v "$scratch/left/git-sample.mbox" | sed 's|/[0-9]*!| |') | sed -n 's/^< *[0-9]* [^ ]* [^ ]* //p' || true)
    expected_gone=$'A_U_Thor_(a.u.thor@example.com) [PATCH]_another_patch.eml\nA_U_Thor_(a.u.thor@example.com) [PATCH]_a_commit..eml\nA_U_Thor_(a.u.thor@example.com) [PATCH]_another_patch.eml'
    [ "$gone" = "$expected_gone" ] || fail "gone by sender and subject:" "$gone"
    echo "ok: one F8 on three selected messages deleted exactly those three"
fi

# Quit, answering mc's question where it asks one.
keys F10
sleep 0.3
keys Enter 2>/dev/null || true
echo "PASS"
