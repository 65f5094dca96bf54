#!/usr/bin/env bash
# Measures the Optimized build's single-thread speed at each x86-64 level this
# machine supports, and of a -march=native -funroll-loops build, in alternated
# rounds: every round runs each build once (the order reversed every other
# round), and prints each build's geometric mean of the 24 rates. At the end:
# the median over the rounds of each build's ratio to the baseline, and per
# kernel the median ratio of the highest level to the baseline.
#   tools/measure-isa.sh [rounds] [seconds per kernel]     (default 5 and 0.1)
# Builds build/measure-levels and build/measure-native (Release, no tests).
# A shared or busy machine makes the figures noisy: look at every round.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
seconds=${2:-0.1}
jobs=${KESTRIVAL_JOBS:-2}

cmake -S . -B build/measure-levels -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF \
    -DKESTRIVAL_NATIVE_ARCH=OFF -DKESTRIVAL_OPTIMIZED_FLAGS= >/dev/null
cmake --build build/measure-levels -j "$jobs" --target isa_rates lfk_checksums >/dev/null
cmake -S . -B build/measure-native -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF \
    -DKESTRIVAL_NATIVE_ARCH=ON -DKESTRIVAL_OPTIMIZED_FLAGS=-funroll-loops >/dev/null
cmake --build build/measure-native -j "$jobs" --target isa_rates lfk_checksums >/dev/null

# Every build must compute the same bits, or its speed means nothing.
levels_sums=$(build/measure-levels/tools/lfk_checksums | awk '$1 == "non-optimized" { print $2, $3, $5 }')
native_sums=$(build/measure-native/tools/lfk_checksums | awk '$1 == "optimized" { print $2, $3, $5 }')
if [ "$levels_sums" != "$native_sums" ]; then
    echo "measure-isa.sh: the native build computes other checksums; not measured" >&2
    exit 1
fi

levels=$(build/measure-levels/tools/isa_rates -t 0.001 | awk '{ print $1 }' | tr '\n' ' ')
echo "levels: ${levels}; native: -march=native -funroll-loops; ${seconds} s per kernel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
builds=()
for l in $levels; do builds+=("$l"); done
builds+=(native)

for r in $(seq 1 "$rounds"); do
    order=("${builds[@]}")
    if [ $((r % 2)) -eq 0 ]; then
        order=()
        for ((i = ${#builds[@]} - 1; i >= 0; i--)); do order+=("${builds[i]}"); done
    fi
    for b in "${order[@]}"; do
        if [ "$b" = native ]; then
            build/measure-native/tools/isa_rates -t "$seconds" | sed 's/^optimized/native/'
        else
            build/measure-levels/tools/isa_rates -t "$seconds" "$b"
        fi
    done | sed "s/^/$r /" >>"$work/rates"
    awk -v r="$r" 'BEGIN { printf "round %s:", r } $1 == r { printf "  %s %s", $2, $3 }
        END { print "" }' "$work/rates"
done

# Medians of the per-round ratios to the baseline (x86-64).
awk -v builds="${builds[*]}" '
    function median(list, n,    i, j, t) {
        for (i = 1; i <= n; i++)
            for (j = i + 1; j <= n; j++)
                if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
        return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    { geo[$1, $2] = $3; for (k = 1; k <= 24; k++) rate[$1, $2, k] = $(k + 3); rounds[$1] = 1 }
    END {
        n = split(builds, b, " ")
        nr = 0
        for (r in rounds) nr++
        print "median of the per-round ratios to x86-64 (geometric mean of the 24 rates):"
        for (i = 1; i <= n; i++) {
            for (r = 1; r <= nr; r++) ratio[r] = geo[r, b[i]] / geo[r, "x86-64"]
            printf "  %-10s x%.3f\n", b[i], median(ratio, nr)
        }
        top = b[n - 1]
        printf "per kernel, median ratio %s / x86-64:", top
        for (k = 1; k <= 24; k++) {
            for (r = 1; r <= nr; r++) ratio[r] = rate[r, top, k] / rate[r, "x86-64", k]
            printf " %d:%.2f", k, median(ratio, nr)
        }
        print ""
    }' "$work/rates"
