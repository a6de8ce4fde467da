#!/usr/bin/env bash
# Runs the black-box suite against a Windows build under Wine.
#
#   tests/run_under_wine.sh [--32] [LINUX_BUILD [WIN_BUILD]] [-- gtest arguments]
#
# LINUX_BUILD holds the black-box test binary (default: build), WIN_BUILD
# the Windows program (default: build-win64, or build-win32 with --32).
# Wine gets a scratch prefix and one persistent wineserver, so each case
# costs a process start, not a Wine start-up. With --32 the prefix is a
# 32-bit Windows (WINEARCH=win32) and the 32-bit loader runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bits=64
if [ "${1:-}" = --32 ]; then bits=32; shift; fi
linux_build=build
win_build=build-win$bits
if [ $# -gt 0 ] && [ "$1" != "--" ]; then linux_build=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then win_build=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi

absolute() { case $1 in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
tests="$(absolute "$linux_build")/tests/quorlin_blackbox_tests"
program="$(absolute "$win_build")/quorlin.exe"
if [ "$bits" = 32 ]; then
    wine=${WINE32:-/usr/lib/wine/wine}
    export WINEARCH=win32
else
    wine=${WINE64:-/usr/lib/wine/wine64}
fi
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
for f in "$tests" "$program" "$wine" "$wineserver"; do
    if [ ! -x "$f" ]; then
        echo "run_under_wine: missing $f" >&2
        exit 2
    fi
done

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-wine.XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all
# Wine reads its arguments in the Unix locale's character set and makes the
# program's UTF-16 command line from them; the tests give them in UTF-8.
export LC_ALL=C.UTF-8
# No .NET or HTML engine in a console program's prefix; skipping them keeps
# the prefix's creation short and quiet.
export WINEDLLOVERRIDES="mscoree=;mshtml="

stop_wine() {
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT

"$wineserver" -p
# The first start creates the prefix and talks about it on standard error;
# do it here, so that no test case sees that.
if ! "$wine" "$program" >/dev/null 2>&1; then
    echo "run_under_wine: $program does not start under Wine" >&2
    exit 2
fi

# Tells the tests that Wine, not Windows, runs the program.
export QUORLIN_WINE=$wine
export QUORLIN_TEST_TOOL="$wine $program"
export QUORLIN_TEST_PLATFORM=windows
"$tests" "$@"
