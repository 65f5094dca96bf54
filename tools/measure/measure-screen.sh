#!/usr/bin/env bash
# Question: does `kestrival --screen` find a wrong result in any single
# repetition, and on the right processor; what does checking every
# repetition cost; and how long is one full round, so that a user can choose
# a duration?
# Answer (figures in docs/screen.md): see the report it prints.
#
# Sensitivity: <faults> screens with the fault seam's program, each with one
# fault injected at random (processor of the list, level, kernel, pass,
# round 0 to 3, repetition 0 to 31: every case runs at least 32), for 2 s of
# that one kernel; the share of the faults found at their kernel, level,
# round and repetition, and the share of those attributed to the processor
# they were injected on.
# Cost: <rounds> rounds of <seconds> s each on one processor, the checked
# screen and the same loop unchecked (--unchecked) alternated (the order
# reversed every other round): repetitions per CPU second of each, every
# round's ratio checked / unchecked, and their median.
# Time: one full round of all 24 kernels, 3 passes and every level this
# machine supports on one processor: the program's CPU time over the
# rounds it completed, from each checked run (the wall time of a round on an
# idle processor; a busy one makes the wall time longer).
#   tools/measure/measure-screen.sh [faults] [rounds] [seconds] [processors]
# (default 24 faults, 7 rounds of 6 s, processors 0,1). Builds
# build/seam-release (Release with KESTRIVAL_FAULT_SEAM=ON) when its program
# is missing; KESTRIVAL_SEAM names another. Nothing here asserts anything: a
# shared or busy machine makes the figures noisy, so look at every round.
set -euo pipefail
cd "$(dirname "$0")/../.."
faults=${1:-24}
rounds=${2:-7}
seconds=${3:-6}
processors=${4:-0,1}
jobs=${KESTRIVAL_JOBS:-2}
seam=${KESTRIVAL_SEAM:-build/seam-release/app/kestrival_fault_seam}
if [ ! -x "$seam" ]; then
    cmake -S . -B build/seam-release -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF \
        -DKESTRIVAL_FAULT_SEAM=ON >/dev/null
    cmake --build build/seam-release -j "$jobs" --target kestrival_fault_seam >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

levels=$("$seam" --version | sed -n 's/^Optimized build levels this machine supports: //p' | tr -d ',')
[ -n "$levels" ] || levels=auto
read -r -a level_list <<<"$levels"
IFS=, read -r -a processor_list <<<"$processors"

echo "== sensitivity: $faults single-repetition faults on processors $processors =="
found=0
attributed=0
for ((i = 0; i < faults; i++)); do
    p=${processor_list[RANDOM % ${#processor_list[@]}]}
    level=${level_list[RANDOM % ${#level_list[@]}]}
    kernel=$((RANDOM % 24 + 1))
    pass=$((RANDOM % 3))
    round=$((RANDOM % 4))
    rep=$((RANDOM % 32))
    "$seam" --screen --duration 2s --processors "$processors" --kernel "$kernel" \
        --fault "$p:$level:$kernel:$pass:$round:$rep" -o "$work/s" >/dev/null 2>&1 || true
    verdict=$(python3 - "$work/s.json" "$p" "$level" "$kernel" "$pass" "$round" "$rep" <<'PY'
import json, sys
path, p, level, kernel, pass_, round_, rep = sys.argv[1:]
s = json.load(open(path))["screen"]
hit = [f for f in s["failures"] + s["unresolved"]
       if f["isa"] == level and f["kernel"] == int(kernel) and f["pass"] == int(pass_)
       and f["round"] == int(round_) and f["repetition"] == int(rep)]
print("found" if hit else "missed",
      "attributed" if any(f["processor"] == int(p) for f in hit) else "elsewhere",
      s["failure_count"])
PY
)
    echo "fault $((i + 1)): processor $p $level kernel $kernel pass $pass round $round repetition $rep: $verdict"
    case $verdict in found*) found=$((found + 1)) ;; esac
    case $verdict in *" attributed "*) attributed=$((attributed + 1)) ;; esac
done
echo "found $found of $faults; attributed to the processor injected on: $attributed of $found"

echo "== cost: $rounds rounds of $seconds s on processor ${processor_list[0]} =="
ratios=()
round_times=()
# Repetitions per second of the program's CPU time (its one screening
# thread; the waiting thread takes next to none), which a busy machine
# disturbs less than the wall time, and the CPU time of one round.
rate() {
    python3 - "$seam" "${seconds}s" "${processor_list[0]}" "$work/c" "$@" <<'PY'
import json, resource, subprocess, sys
seam, duration, processor, report, *more = sys.argv[1:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
subprocess.run([seam, "--screen", "--duration", duration, "--processors", processor,
                *more, "-o", report], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
s = json.load(open(report + ".json"))["screen"]
print(s["repetitions_checked"] / cpu, cpu / max(s["rounds_completed"], 1))
PY
}
for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then
        read -r checked round_time < <(rate)
        read -r unchecked _ < <(rate --unchecked)
    else
        read -r unchecked _ < <(rate --unchecked)
        read -r checked round_time < <(rate)
    fi
    ratio=$(python3 -c "print(f'{$checked / $unchecked:.4f}')")
    ratios+=("$ratio")
    round_times+=("$round_time")
    printf 'round %d: checked %.0f, unchecked %.0f repetitions per CPU second, ratio %s, one full round %.3f s\n' \
        "$((r + 1))" "$checked" "$unchecked" "$ratio" "$round_time"
done
python3 - "${ratios[*]}" "${round_times[*]}" <<'PY'
import statistics, sys
ratios = [float(x) for x in sys.argv[1].split()]
times = [float(x) for x in sys.argv[2].split()]
m = statistics.median(ratios)
print(f"median ratio checked/unchecked {m:.4f} (overhead {100 * (1 - m):.1f}%), "
      f"range {min(ratios):.4f} - {max(ratios):.4f}")
print(f"one full round on one processor: median {statistics.median(times):.3f} CPU s, "
      f"range {min(times):.3f} - {max(times):.3f} s")
PY
