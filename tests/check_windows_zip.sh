#!/usr/bin/env bash
# Checks the Windows download as a user gets it: unpacked, it holds what
# the README promises, its text has CR LF line ends, and each program runs
# (under Wine, the 32-bit one in a 32-bit prefix) and lists the sample
# folder as the Linux build does.
#
#   tests/check_windows_zip.sh ZIP LINUX_QUORLIN
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
zip=$(realpath "$1")
linux_quorlin=$(realpath "$2")

fail() {
    printf 'check_windows_zip: %s\n' "$@" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-zip.XXXXXX")
stop() {
    for bits in 32 64; do
        [ -d "$work/prefix$bits" ] || continue
        WINEPREFIX="$work/prefix$bits" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
        WINEPREFIX="$work/prefix$bits" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
    done
    rm -rf "$work"
}
trap stop EXIT
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")

expected="LICENSE.txt
README.txt
doublecmd/README.txt
doublecmd/multiarc.ini
x64/quorlin.exe
x86/quorlin.exe"
found=$(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "the zip holds:" "$found" "instead of:" "$expected"

# Text: the sources' own lines, each ended by CR LF.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }
cmp <(crlf README.md) "$work/unpacked/README.txt" || fail "README.txt is not README.md with CR LF"
cmp <(crlf LICENSE) "$work/unpacked/LICENSE.txt" || fail "LICENSE.txt is not LICENSE with CR LF"
cmp <(crlf contrib/doublecmd/README.md) "$work/unpacked/doublecmd/README.txt" ||
    fail "doublecmd/README.txt is not contrib/doublecmd/README.md with CR LF"
ini="$work/unpacked/doublecmd/multiarc.ini"
[ "$(grep -c $'\r$' "$ini")" = "$(wc -l <"$ini")" ] || fail "multiarc.ini has lines without CR LF"
grep -qxF $'Archiver=C:\\quorlin\\quorlin.exe\r' "$ini" ||
    fail "multiarc.ini does not run C:\\quorlin\\quorlin.exe"
# Windows runs no shell script: the section calls the program itself,
# with the lines contrib/doublecmd/README.md gives for Windows.
# shellcheck disable=SC2016 # $z is Double Commander's, not the shell's
for line in 'Format0=$z+ ??yy-tt-dd hh:mm:ss n+' 'List=%P v %AQ' 'Extract=%P e %AQ %FQ' \
    'ExtractWithoutPath=%P e %AQ %FQ'; do
    grep -qxF "$line"$'\r' "$ini" || fail "multiarc.ini has no line '$line'"
    grep -qF "    $line" contrib/doublecmd/README.md ||
        fail "contrib/doublecmd/README.md does not give the Windows line '$line'"
done
# Apart from those, where it finds the program and its first comment, it is
# the section the Linux package carries.
windows_own='^(Archiver=|; Merge into|Format0=|List=|Extract=|ExtractWithoutPath=)'
diff <(sed 's/\r$//' "$ini" | grep -Ev "$windows_own") \
    <(grep -Ev "$windows_own" contrib/doublecmd/multiarc.ini) ||
    fail "multiarc.ini differs from contrib/doublecmd/multiarc.ini"

for pair in x64:pei-x86-64 x86:pei-i386; do
    exe="$work/unpacked/${pair%%:*}/quorlin.exe"
    [[ $(x86_64-w64-mingw32-objdump -f "$exe") == *"file format ${pair#*:}"* ]] ||
        fail "${pair%%:*}/quorlin.exe is not ${pair#*:}"
done

# Each program lists the sample folder as the Linux one does, with the
# console's CR LF.
want=$("$linux_quorlin" l sample/sample.mbox | sed 's/$/\r/')
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
for run in "64 x64 /usr/lib/wine/wine64 win64" "32 x86 /usr/lib/wine/wine win32"; do
    read -r bits arch wine winearch <<<"$run"
    got=$(WINEPREFIX="$work/prefix$bits" WINEARCH=$winearch \
        "$wine" "$work/unpacked/$arch/quorlin.exe" l "$root/sample/sample.mbox" 2>/dev/null) ||
        fail "$arch/quorlin.exe failed to list the sample folder"
    [ "$got" = "$want" ] || fail "$arch/quorlin.exe lists the sample folder otherwise:" "$got"
done
echo "check_windows_zip: $(basename "$zip") holds both programs, which run, and CR LF text"
