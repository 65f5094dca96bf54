#!/usr/bin/env bash
# Question: how long does a Full run take, how much of it lies outside the
# timed passes, and how far does the Single core score spread between runs?
# Answer: not recorded with the script; the README says a Full run at 0.5 s
# per kernel takes several minutes. Described in docs/building-and-testing.md
# ("Measurement scripts").
#
# Measures whole Full runs of the built program: wall time, the share of it
# outside the timed passes, the MP ratios and the run-to-run spread of the
# Single core score of each build.
#   tools/measure/measure-full-run.sh [program] [runs] [seconds per kernel]
# Run it on an otherwise idle machine; the figures are the point, so nothing
# here asserts anything.
set -euo pipefail
program=${1:-build/app/kestrival}
runs=${2:-5}
time_per_kernel=${3:-0.5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq 1 "$runs"); do
    start=$(date +%s.%N)
    if [ "$time_per_kernel" = "0.5" ]; then
        "$program" -o "$work/run$i" >/dev/null
    else
        echo "only the default time runs the Full plan from the command line" >&2
        exit 2
    fi
    end=$(date +%s.%N)
    echo "$start $end" >"$work/time$i"
done

# Per run: wall seconds, the share outside the timed passes, both builds'
# Single core score and Multi core MP ratio.
for i in $(seq 1 "$runs"); do
    read -r start end <"$work/time$i"
    awk -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" -v t="$time_per_kernel" '
        { sub(/\r$/, "") }
        /^Logical cores/ { cores = $NF }
        /^OVERALL RESULT/ { build = 0 }
        /^Optimized score/ { build = 1 }
        /^Single core/ { single[build] = $NF }
        /^Multi core/ { ratio[build] = $NF; gsub(/[x)]/, "", ratio[build]) }
        END {
            tasks = (cores > 4 ? 6 : (cores > 1 ? 4 : 2))
            # The workers of a task run side by side; each aims at 72 kernels
            # x t seconds of timed passes.
            timed = tasks * 72 * t
            print wall, timed, single[0], single[1], ratio[0], ratio[1]
        }' "$work/run$i.txt"
done >"$work/data"

awk '{
        printf "run %d: wall %.1f s, timed passes about %.0f s, outside them %.1f%%; ", NR, $1, $2, 100 * ($1 - $2) / $1
        printf "Single core: Non optimized %s, Optimized %s; Multi core MP ratio: %s, %s\n", $3, $4, $5, $6
        if (NR == 1 || $3 < nmin) nmin = $3; if (NR == 1 || $3 > nmax) nmax = $3
        if (NR == 1 || $4 < omin) omin = $4; if (NR == 1 || $4 > omax) omax = $4
     }
     END { printf "Single core spread (max/min - 1): Non optimized %.1f%%, Optimized %.1f%%\n", 100 * (nmax / nmin - 1), 100 * (omax / omin - 1) }' "$work/data"
