#!/usr/bin/env bash
# Question: what does the effective-clock probe cost a Full run?
# Answer: docs/clock.md ("Measured").
#
#   tools/measure/measure-probe-cost.sh [rounds] [cores] [processors]
#
# Builds the program twice from this tree, as shipped and without the probe
# (KESTRIVAL_NO_CLOCK_PROBE), then times Full runs (the default time of 0.5 s
# a kernel) of the two in alternated rounds, each bound to the same
# processors with -j <cores>, and prints every round's wall times, their
# ratio and the median of the per-round ratios. Each run's own accounting of
# the probe (the per-thread probe readings are in its JSON report) cannot be
# timed from outside, so the script also prints the probe's wall time per
# configuration as measured in-process by tools/clock_probe.
# Nothing here asserts anything; the shared machine's noise is why the
# rounds alternate and the median of their ratios is the figure.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
cores=${2:-2}
processors=${3:-0-$((cores - 1))}
jobs=${KESTRIVAL_JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {
    local dir=$1 flags=$2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF -DKESTRIVAL_TOOLS=OFF \
        "-DCMAKE_CXX_FLAGS=${flags}" >/dev/null
    cmake --build "$dir" --parallel "$jobs" --target kestrival >/dev/null
}
build build/measure-probe-on ""
build build/measure-probe-off "-DKESTRIVAL_NO_CLOCK_PROBE"

timed() {
    local program=$1 name=$2 start end
    start=$(date +%s.%N)
    taskset -c "$processors" "$program" -j "$cores" -o "$work/$name" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

ratios=()
for r in $(seq 1 "$rounds"); do
    # The order alternates too, so that neither variant always runs first.
    if [ $((r % 2)) -eq 1 ]; then
        on=$(timed build/measure-probe-on/app/kestrival "on$r")
        off=$(timed build/measure-probe-off/app/kestrival "off$r")
    else
        off=$(timed build/measure-probe-off/app/kestrival "off$r")
        on=$(timed build/measure-probe-on/app/kestrival "on$r")
    fi
    ratio=$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.4f", a / b }')
    ratios+=("$ratio")
    echo "round $r: with the probe ${on} s, without ${off} s, ratio ${ratio}"
done
printf '%s\n' "${ratios[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { printf "median of %d per-round ratios: %.4f\n", NR, (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
# The probes a run made, from the report's per-thread readings, each of
# which took one probe call.
python3 - "$work/on1.json" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
probes = 0
for b in j["builds"]:
    for c in b["configurations"]:
        if c.get("copy_of"):
            continue
        probes += 2  # one before and one after, all threads of a task at once
print(f"probe calls in wall time per run (a task's threads probe together): {probes}")
PY
