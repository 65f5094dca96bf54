#!/usr/bin/env bash
# Question: at a short time per kernel, does every run still give 24 positive
# rates, and how far do the scores spread?
# Answer: not recorded with the script; the short-run tests check the
# output's shape instead of a rate. Described in docs/building-and-testing.md
# ("Measurement scripts").
#
# Runs the program several times at a short time per kernel and reports, per
# run, the Manual score and how many of the 24 kernel rates are not positive
# numbers (zero, negative or nan), then the spread of the score.
#   tools/measure/measure-short-runs.sh [runs] [seconds per kernel] [cores] -- program [prefix args]
# For the Windows program: ... -- /usr/lib/wine/wine64 build/windows-release/app/kestrival.exe
# Nothing here asserts anything: the figures are the point.
set -euo pipefail
runs=${1:-5}
time_per_kernel=${2:-0.01}
cores=${3:-2}
shift 3 || true
[ "${1:-}" = "--" ] && shift
if [ $# -eq 0 ]; then
    set -- build/release/app/kestrival
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq 1 "$runs"); do
    status=0
    start=$(date +%s.%N)
    "$@" -t "$time_per_kernel" -j "$cores" -o "$work/run$i" >"$work/out$i" 2>"$work/err$i" || status=$?
    end=$(date +%s.%N)
    # The first table's 24 kernel rows hold the Manual rates.
    awk -v run="$i" -v status="$status" -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
        { sub(/\r$/, "") }
        /^Manual  / && score == "" { score = $3 }
        /^\| [0-9]+ +\|/ && rows < 24 {
            rows++
            split($0, cell, "|")
            value = cell[3]; gsub(/ /, "", value)
            if (value ~ /nan/ || value + 0 <= 0) bad++
        }
        END { printf "run %d: exit %d, %.1f s, Manual score %s, rates not positive: %d of %d\n", run, status, wall, score, bad + 0, rows }
    ' "$work/run$i.txt"
done | tee "$work/summary"

awk '{ for (i = 1; i <= NF; i++) if ($i == "score") s = $(i + 1); gsub(/,/, "", s)
       if (s ~ /nan/) { nan++; next }
       n++; v = s + 0; if (n == 1 || v < lo) lo = v; if (n == 1 || v > hi) hi = v }
     END { if (n > 0) printf "score spread (max/min - 1): %.1f%% over %d runs with a number", 100 * (hi / lo - 1), n
           if (nan > 0) printf ", %d runs scored nan", nan
           printf "\n" }' "$work/summary"
