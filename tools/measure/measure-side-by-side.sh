#!/usr/bin/env bash
# Question: what do two threads running at once cost each other, per build,
# and do two logical processors share one physical core where the machine
# does not say so?
# Answer: the figures were not kept with the script; docs/building-and-testing.md
# ("Measurement scripts") describes it.
#
# What two threads running side by side cost each other, per build: in
# alternated rounds, each build's worker alone on processor A, alone on
# processor B, and on both at once (tools' thread_rates, every thread pinned).
# Prints every round's geometric means, then per build the medians over the
# rounds of: B alone / A alone (is the pair of processors itself uneven?) and
# side by side / alone on each processor (what a sibling costs).
#   tools/measure/measure-side-by-side.sh [rounds] [seconds per kernel] [A] [B] [build...]
#       (default 5, 0.05, processors 0 and 1, builds non-optimized, the
#        highest x86-64 level, and alu: a loop of independent integer additions)
# The alu "build" tells whether the two logical processors share one physical
# core's execution units although the machine does not say so (a virtual
# machine's processors can be the two hardware threads of one host core): on
# cores of their own it loses nothing side by side.
# GROUP_NICE (say -20; root only): as in measure-verdict-pairs.sh, the script
# runs in a session of its own whose scheduling group gets that priority, so
# that other people's work on a shared machine disturbs the rounds less.
# SEPARATE=1 runs the two side by side as two processes, each in a session
# (and scheduling group) of its own, rather than two threads of one process:
# with GROUP_NICE, the two threads of one group share that group's weight,
# which alone costs them a little against other people's work.
# PROGRAM_DIR holds thread_rates (default build/release/tools).
set -euo pipefail
if [ -n "${GROUP_NICE:-}" ] && [ -z "${SIDE_BY_SIDE_SESSION:-}" ]; then
    SIDE_BY_SIDE_SESSION=1 exec setsid "$0" "$@"
fi
if [ -n "${GROUP_NICE:-}" ]; then
    echo "$GROUP_NICE" >/proc/self/autogroup
fi
cd "$(dirname "$0")/../.."
rounds=${1:-5}
seconds=${2:-0.05}
a=${3:-0}
b=${4:-1}
shift $(($# < 4 ? $# : 4))
tool=${PROGRAM_DIR:-build/release/tools}/thread_rates
if [ ! -x "$tool" ]; then
    echo "measure-side-by-side.sh: $tool is missing; build the thread_rates target" >&2
    exit 2
fi
builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
    top=$("${PROGRAM_DIR:-build/release/tools}/isa_rates" -t 0.001 | awk 'END { print $1 }')
    builds=(non-optimized "$top" alu)
fi
echo "builds: ${builds[*]}; processors $a and $b; ${seconds} s per kernel;" \
    "side by side as $(if [ -n "${SEPARATE:-}" ]; then echo two processes; else echo two threads; fi);" \
    "group $(cat /proc/self/autogroup); load $(cut -d' ' -f1-3 /proc/loadavg)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per thread: round build setting processor geometric-mean.
one_round() { # round
    local steps=() step
    for build in "${builds[@]}"; do
        steps+=("$build alone $a" "$build alone $b" "$build pair $a $b")
    done
    if [ $(($1 % 2)) -eq 0 ]; then
        local reversed=()
        for ((i = ${#steps[@]} - 1; i >= 0; i--)); do reversed+=("${steps[i]}"); done
        steps=("${reversed[@]}")
    fi
    for step in "${steps[@]}"; do
        set -- $step
        if [ "$2" = pair ] && [ -n "${SEPARATE:-}" ]; then
            for p in "${@:3}"; do
                setsid bash -c 'if [ -n "$1" ]; then echo "$1" >/proc/self/autogroup; fi; shift
                    exec "$@"' - "${GROUP_NICE:-}" "$tool" -t "$seconds" "$1" "$p" >"$work/$p" &
            done
            wait
            for p in "${@:3}"; do cat "$work/$p"; done
        else
            "$tool" -t "$seconds" "$1" "${@:3}"
        fi | awk -v r="$round" -v s="$2" '{ print r, $1, s, $3, $4 }'
    done
}

for round in $(seq 1 "$rounds"); do
    one_round "$round" | tee -a "$work/lines" |
        awk -v r="$round" 'BEGIN { printf "round %s:", r } { printf "  %s %s %s %s", $2, $3, $4, $5 }
            END { print "" }'
done

awk -v builds="${builds[*]}" -v a="$a" -v b="$b" '
    function median(list, n,    i, j, t) {
        for (i = 1; i <= n; i++)
            for (j = i + 1; j <= n; j++)
                if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
        return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    { rate[$1, $2, $3, $4] = $5; rounds[$1] = 1 }
    END {
        for (r in rounds) nr++
        nb = split(builds, list, " ")
        print "medians of the per-round ratios:"
        for (i = 1; i <= nb; i++) {
            x = list[i]
            for (r = 1; r <= nr; r++) {
                uneven[r] = rate[r, x, "alone", b] / rate[r, x, "alone", a]
                pa[r] = rate[r, x, "pair", a] / rate[r, x, "alone", a]
                pb[r] = rate[r, x, "pair", b] / rate[r, x, "alone", b]
            }
            printf "  %-14s %s alone / %s alone x%.3f   side by side / alone: on %s x%.3f, on %s x%.3f\n",
                   x, b, a, median(uneven, nr), a, median(pa, nr), b, median(pb, nr)
        }
    }' "$work/lines"
