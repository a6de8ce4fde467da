#!/usr/bin/env bash
# Starts a Windows program under Wine as a Windows console would: the
# program takes its command line in UTF-16, which Wine makes from its own
# arguments, read in the Unix locale (UTF-8, set by run_under_wine.sh). So
# the arguments pass as they are: a name holds the characters whose UTF-8
# the test gives.
#
#   tests/wine_tool.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
wine=${QUORLIN_WINE64:-/usr/lib/wine/wine64}
exec "$wine" "$@"
