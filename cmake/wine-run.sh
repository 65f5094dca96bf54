#!/bin/sh
# Runs a Windows program under Wine, in a Wine prefix of the build's own:
#   wine-run.sh <prefix folder> <program.exe> [arguments...]
#
# Wine starts its session (the wineserver and Wine's own services) with the
# first program of a prefix, and those services inherit that program's
# standard output and error. Whoever reads that program's output to its end,
# as every test does, then waits for the whole session to end, which happens
# only once no Wine program has run for a while: on a busy machine, minutes.
# So the session is started here on its own, its output away from every
# caller, and kept for a minute after its last program, so that the next
# program finds it running and starts in a fraction of a second. A prefix of
# the build's own keeps the tests clear of any other Wine session on the
# machine, and the machine's other Wine programs clear of the tests.
set -eu
prefix=$1
shift
export WINEPREFIX="${prefix}" WINEDEBUG=-all
wine_dir=/usr/lib/wine
server="${wine_dir}/wineserver64"
[ -x "${server}" ] || server="${wine_dir}/wineserver"
mkdir -p "${prefix}"
(
    # One caller starts the session; the others wait here until it runs.
    flock 9
    # Starts the prefix's server, or fails at once when it already runs.
    # Nothing of the session keeps the lock open.
    if "${server}" -p60 </dev/null >/dev/null 2>&1 9>&-; then
        "${wine_dir}/wine64" wineboot.exe </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"${prefix}.lock"
exec "${wine_dir}/wine64" "$@"
