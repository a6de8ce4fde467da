# shellcheck shell=bash
# Sourced by the file-manager tests: what each needs the same way. The
# test defines fail MESSAGE..., which shows what it can and exits 1.

# need_programs PROGRAM...: skips the test (exit 77) when one is missing,
# or fails it when QUORLIN_CLIENTS_REQUIRED=1 (as in CI).
need_programs() {
    local program
    for program in "$@"; do
        command -v "$program" >/dev/null && continue
        if [ "${QUORLIN_CLIENTS_REQUIRED:-0}" = 1 ]; then
            echo "FAIL: $program is not installed"
            exit 1
        fi
        echo "SKIP: $program is not installed"
        exit 77
    done
}

# wait_for WHAT COMMAND...: polls COMMAND every 0.1 s, up to wait_seconds
# (default 30: the machine may be busy with other work).
wait_for() {
    local what=$1 tries
    shift
    for ((tries = 10 * ${wait_seconds:-30}; tries > 0; tries--)); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    fail "waited in vain for $what"
}
