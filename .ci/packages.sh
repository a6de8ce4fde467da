# shellcheck shell=bash
# Sourced by .ci/run and bench/run_bench.sh: installs Debian packages that a
# fresh machine lacks.

# need_packages NAME...: installs those of the packages not installed yet;
# the package lists are refreshed at most once per run, and only when
# something is missing.
need_packages() {
    local missing=() p
    for p in "$@"; do
        # dpkg -s alone also succeeds for a removed package's left-over
        # configuration files.
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] ||
            missing+=("$p")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    if [ -z "${quorlin_apt_updated:-}" ]; then
        apt-get update -qq
        quorlin_apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# add_i386: lets need_packages install i386 packages (NAME:i386), which the
# package lists hold only once the architecture is added.
add_i386() {
    dpkg --print-foreign-architectures | grep -qx i386 && return 0
    dpkg --add-architecture i386
    quorlin_apt_updated=
}
