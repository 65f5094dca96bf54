#!/usr/bin/env bash
# Question: how steady is the effective-clock probe, does it tell a busy
# processor from a slow clock, what floating-point addition latency does it
# measure, and what does it cost a run?
# Answer: figures in docs/clock.md ("Measured").
#
#   tools/measure/measure-clock.sh [program] [clock_probe] [processor] [seconds per kernel] [neighbour's nice]
#
# 1. Stability: 20 probe calls on one idle processor; their spread.
# 2. A neighbour: a busy loop at a lower priority (nice 19 by default) on the same
#    processor; 20 probe calls again, and one run of the benchmark bound to
#    that processor with and without the neighbour: its Single core score
#    drops, the clock it measured should not.
# 3. The self-check: the floating-point addition latency the probe measured.
# 4. Cost: what one probe call takes, times the probes a run makes (two per
#    thread and configuration), against the run's wall time.
# Nothing here asserts anything; run it on an otherwise idle machine.
set -euo pipefail
program=${1:-build/app/kestrival}
probe=${2:-build/tools/clock_probe}
cpu=${3:-1}
time_per_kernel=${4:-0.2}
# At nice 19 the scheduler gives the neighbour about 1.5% of the processor
# (weight 15 against 1024); nice 10 gives it about 10%, a neighbour that
# costs the benchmark several percent.
neighbour_nice=${5:-19}
work=$(mktemp -d)
neighbour=""
cleanup() {
    # Only the neighbour this script started, by its id.
    if [ -n "$neighbour" ]; then
        kill "$neighbour" 2>/dev/null || true
        wait "$neighbour" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

for tool in taskset nice python3; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed" >&2; exit 0; }
done

# The score of the run's one configuration (-t runs a Manual run of one
# thread), its median clock and the run's wall time.
run_figures() {
    python3 - "$1" "$2" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
for b in j["builds"]:
    for c in b["configurations"]:
        if c.get("copy_of"):
            continue
        clock = c.get("clock_mhz") or {}
        print(f'{b["build"]} {c["configuration"]}: score {c["score"]:.1f} MFLOPS, '
              f'clock {clock.get("median", float("nan")):.1f} MHz, wall {float(sys.argv[2]):.1f} s')
PY
}

timed_run() {
    local name=$1
    local start end
    start=$(date +%s.%N)
    taskset -c "$cpu" "$program" -t "$time_per_kernel" -o "$work/$name" >/dev/null 2>&1
    end=$(date +%s.%N)
    run_figures "$work/$name.json" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}

echo "== 1. stability: 20 calls on processor $cpu, idle"
taskset -c "$cpu" "$probe" 20 | tee "$work/idle.txt" | tail -1

echo "== 2. a neighbour at nice $neighbour_nice on processor $cpu"
echo "benchmark alone:          $(timed_run alone)"
nice -n "$neighbour_nice" taskset -c "$cpu" sh -c 'while :; do :; done' &
neighbour=$!
sleep 1
taskset -c "$cpu" "$probe" 20 | tail -1 | sed 's/^/probe with the neighbour: /'
echo "benchmark with neighbour: $(timed_run busy)"
kill "$neighbour"
wait "$neighbour" 2>/dev/null || true
neighbour=""

echo "== 3. floating-point addition latency (cycles), idle calls"
grep -o 'fp add [0-9.]* cycles' "$work/idle.txt" | awk '{ print $3 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "min %s, median %s, max %s\n", v[1], v[int((NR + 1) / 2)], v[NR] }'

echo "== 4. cost"
cost_ms=$(tail -1 "$work/idle.txt" | sed 's/.*median cost \([0-9.]*\) ms.*/\1/')
python3 - "$work/alone.json" "$cost_ms" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
cost = float(sys.argv[2]) / 1000
tasks = sum(1 for b in j["builds"] for c in b["configurations"] if not c.get("copy_of"))
wall = sum(c["wall_seconds"] for b in j["builds"] for c in b["configurations"] if not c.get("copy_of"))
# A task's threads probe at once, each on its own processor: two probes a task in wall time.
print(f"{tasks} configurations, 2 probes each at {cost * 1000:.1f} ms: {2 * tasks * cost:.2f} s "
      f"of {wall:.1f} s measured ({100 * 2 * tasks * cost / wall:.2f}%)")
PY
