#!/usr/bin/env bash
# Question: does kestrival-compare say "no difference" for two repeated runs
# of one machine back to back, and "slower" when the second run lost about
# 6% of its processor, and at which noise floor?
# Answer (6 same and 10 slowed pairs on a shared 2-core machine, judged with
# compare-verdict-methods.sh): at the default floor of 3%, 6 of 6 same pairs'
# scores and 144 of 144 kernels "no difference", 8 of 10 slowed scores
# "slower"; at 5% only 3 of 10. Cited in docs/statistics.md ("Is a
# difference real?").
#
# Records pairs of repeated runs for judging kestrival-compare's verdicts:
# "same" pairs, two runs of one setting back to back, which should come out
# "no difference", and "slowed" pairs, whose second run shares its processor
# with a busy loop at a lower priority, which should come out "slower".
#   tools/measure/measure-verdict-pairs.sh [same pairs] [slowed pairs] [folder]
#                                                   (default 6, 10, build/measure-pairs)
# Every run is `kestrival --repeat 5 -t 0.05 -j 1`; its JSON report goes to
# <folder>/same/pair-N-{a,b}.json or <folder>/slowed/pair-N-{a,b}.json. The
# two kinds of pair alternate, round by round, their order swapped every other
# round, so that a change in the machine's load falls on both alike.
#
# The busy loop is pinned to the processor the run's thread is pinned to, at
# nice HOG_NICE (default 12) against the run's 0. By the kernel's scheduler
# weights (nice 0 = 1024, nice 12 = 70) it takes about 70 / 1094 = 6.4% of
# that processor from the run. After each slowed run the script prints the
# share of the run's wall time the loop got.
#
# On a machine busy with other people's work, nice alone does nothing against
# it: Linux schedules each session as one group (autogroup) and shares the
# processors between the groups first. GROUP_NICE (say -20; root only) starts
# the script in a session of its own and gives that session's group the
# priority, so that the pairs measure the benchmark's own noise more than the
# neighbours' (the busy loop is in the same group, so its share of the run is
# unchanged). The figures are the pairs themselves; compare them with
# kestrival-compare (compare-verdict-methods.sh judges them with two builds).
# KESTRIVAL names the program (default build/release/app/kestrival).
set -euo pipefail
if [ -n "${GROUP_NICE:-}" ] && [ -z "${MEASURE_PAIRS_SESSION:-}" ]; then
    MEASURE_PAIRS_SESSION=1 exec setsid "$0" "$@"
fi
if [ -n "${GROUP_NICE:-}" ]; then
    echo "$GROUP_NICE" >/proc/self/autogroup
fi
cd "$(dirname "$0")/../.."
same_pairs=${1:-6}
slowed_pairs=${2:-10}
folder=${3:-build/measure-pairs}
hog_nice=${HOG_NICE:-12}
program=${KESTRIVAL:-build/release/app/kestrival}
if [ ! -x "$program" ]; then
    echo "measure-verdict-pairs.sh: $program is missing; build it as the README says" >&2
    exit 2
fi
mkdir -p "$folder/same" "$folder/slowed"
work=$(mktemp -d)
hog=
cleanup() {
    if [ -n "$hog" ]; then kill "$hog" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

one_run() { # output base name
    "$program" --repeat 5 -t 0.05 -j 1 -o "$work/run" >/dev/null
    mv "$work/run.json" "$1.json"
    rm -f "$work/run.html" "$work/run.txt"
}

# The processor the run's single thread was pinned to, from its report.
processor_of() {
    jq -r '[.builds[].configurations[] | select(.copy_of == null) | .per_thread[0].processor]
        | map(select(. != null)) | first // 0' "$1"
}

# CPU seconds (user + system) a process has used, from /proc.
cpu_seconds() {
    awk -v tick="$(getconf CLK_TCK)" '{ print ($14 + $15) / tick }' "/proc/$1/stat"
}

slowed_run() { # output base name, processor
    taskset -c "$2" nice -n "$hog_nice" bash -c 'while :; do :; done' &
    hog=$!
    local start end used
    start=$(date +%s.%N)
    one_run "$1"
    end=$(date +%s.%N)
    used=$(cpu_seconds "$hog")
    kill "$hog"
    wait "$hog" 2>/dev/null || true
    hog=
    awk -v u="$used" -v s="$start" -v e="$end" -v p="$2" -v n="$1" \
        'BEGIN { printf "  %s: the busy loop on processor %s took %.1f%% of the run'"'"'s %.0f s\n",
                 n, p, 100 * u / (e - s), e - s }'
}

pair() { # kind, number
    local base="$folder/$1/pair-$2"
    one_run "$base-a"
    if [ "$1" = slowed ]; then
        slowed_run "$base-b" "$(processor_of "$base-a.json")"
    else
        one_run "$base-b"
    fi
    echo "$(date +%T) $1 pair $2 recorded"
}

echo "session group: $(cat /proc/self/autogroup); busy loop at nice $hog_nice;" \
    "load: $(cut -d' ' -f1-3 /proc/loadavg)"
rounds=$((same_pairs > slowed_pairs ? same_pairs : slowed_pairs))
for r in $(seq 1 "$rounds"); do
    kinds=(same slowed)
    if [ $((r % 2)) -eq 0 ]; then kinds=(slowed same); fi
    for kind in "${kinds[@]}"; do
        limit=$same_pairs
        if [ "$kind" = slowed ]; then limit=$slowed_pairs; fi
        if [ "$r" -le "$limit" ]; then pair "$kind" "$r"; fi
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
