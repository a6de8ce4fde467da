#!/usr/bin/env bash
# Starts a Windows program under Wine as a Windows console would: the
# arguments reach it as bytes of the ANSI code page (1252 in a fresh
# prefix). Wine reads its own arguments in the Unix locale (UTF-8) instead,
# so each argument is re-encoded from code page 1252 first; plain ASCII
# arguments pass unchanged.
#
#   tests/wine_tool.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
wine=${QUORLIN_WINE64:-/usr/lib/wine/wine64}
program=$1
shift
args=()
if [ $# -gt 0 ]; then
    # Bytes that code page 1252 leaves undefined keep their own value.
    encoding=CP1252
    if ! printf '%s\0' "$@" | iconv -f CP1252 -t UTF-8 >/dev/null 2>&1; then
        encoding=ISO-8859-1
    fi
    mapfile -d '' args < <(printf '%s\0' "$@" | iconv -f "$encoding" -t UTF-8)
fi
exec "$wine" "$program" "${args[@]}"
