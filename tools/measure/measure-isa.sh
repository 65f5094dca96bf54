#!/usr/bin/env bash
# Question: how fast is the Optimized build at each x86-64 level, each with
# and without -funroll-loops, and against a -march=native build?
# Answer (12 alternated rounds, a shared 2-core machine with AVX-512): unrolled
# faster at the baseline by a median of x1.07 and at x86-64-v4 by x1.06 (11
# and 10 of 12 rounds), no clear difference at x86-64-v3 then (x1.01, 7 of
# 12; re-measured since with measure-unroll.sh). Cited beside the kernel flags
# in kernels/CMakeLists.txt and in docs/building-and-testing.md ("Build
# options").
#
# Measures the Optimized build's single-thread speed at each x86-64 level this
# machine supports, each level also compiled with -funroll-loops, and a
# -march=native -funroll-loops build, in alternated rounds: every round runs
# each build once (the order reversed every other round), and prints each
# build's geometric mean of the 24 rates. At the end: the median over the
# rounds of each build's ratio to the baseline, the median of the per-round
# ratios unrolled / plain for every level, and per kernel the median ratio of
# the highest level to the baseline.
#   tools/measure/measure-isa.sh [rounds] [seconds per kernel]     (default 5 and 0.1)
# Builds build/measure-levels, build/measure-unroll and build/measure-native
# (Release, no tests), and prints the size of each build's kestrival program.
# A shared or busy machine makes the figures noisy: look at every round.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
seconds=${2:-0.1}
jobs=${KESTRIVAL_JOBS:-2}

# The level builds without the unrolling the project adopts at some levels,
# so that every level is measured both ways.
configure() { # folder, native (ON/OFF), extra Optimized flags
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF \
        -DKESTRIVAL_NATIVE_ARCH="$2" "-DKESTRIVAL_OPTIMIZED_FLAGS=$3" \
        -DKESTRIVAL_UNROLL_LOOPS=OFF >/dev/null
    cmake --build "$1" -j "$jobs" --target isa_rates lfk_checksums kestrival >/dev/null
}
configure build/measure-levels OFF ""
configure build/measure-unroll OFF -funroll-loops
configure build/measure-native ON -funroll-loops

# Every build must compute the same bits, or its speed means nothing: each
# Optimized compilation against the Non optimized one.
reference=$(build/measure-levels/tools/lfk_checksums | awk '$1 == "non-optimized" { print $2, $3, $5 }')
for folder in measure-levels measure-unroll measure-native; do
    for b in $(build/$folder/tools/lfk_checksums | awk '$1 != "non-optimized" { print $1 }' | sort -u); do
        sums=$(build/$folder/tools/lfk_checksums | awk -v b="$b" '$1 == b { print $2, $3, $5 }')
        if [ "$sums" != "$reference" ]; then
            echo "measure-isa.sh: $folder's $b computes other checksums; not measured" >&2
            exit 1
        fi
    done
done
for folder in measure-levels measure-unroll measure-native; do
    echo "size of $folder's kestrival: $(size -B build/$folder/app/kestrival | awk 'NR == 2 { print $1 " text, " $4 " total bytes" }')"
done

levels=$(build/measure-levels/tools/isa_rates -t 0.001 | awk '{ print $1 }' | tr '\n' ' ')
echo "levels: ${levels}; each also with -funroll-loops (+unroll); native: -march=native -funroll-loops; ${seconds} s per kernel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
builds=()
for l in $levels; do builds+=("$l" "$l+unroll"); done
builds+=(native)

run_build() { # name
    case "$1" in
        native) build/measure-native/tools/isa_rates -t "$seconds" | sed 's/^optimized/native/' ;;
        *+unroll) build/measure-unroll/tools/isa_rates -t "$seconds" "${1%+unroll}" |
            sed "s/^[^ ]*/$1/" ;;
        *) build/measure-levels/tools/isa_rates -t "$seconds" "$1" ;;
    esac
}

for r in $(seq 1 "$rounds"); do
    order=("${builds[@]}")
    if [ $((r % 2)) -eq 0 ]; then
        order=()
        for ((i = ${#builds[@]} - 1; i >= 0; i--)); do order+=("${builds[i]}"); done
    fi
    for b in "${order[@]}"; do run_build "$b"; done | sed "s/^/$r /" >>"$work/rates"
    awk -v r="$r" 'BEGIN { printf "round %s:", r } $1 == r { printf "  %s %s", $2, $3 }
        END { print "" }' "$work/rates"
done

# Medians of the per-round ratios to the baseline (x86-64) and of unrolled to plain.
awk -v builds="${builds[*]}" -v levels="$levels" '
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
            printf "  %-17s x%.3f\n", b[i], median(ratio, nr)
        }
        nl = split(levels, l, " ")
        print "-funroll-loops per level, median of the per-round ratios unrolled / plain:"
        for (i = 1; i <= nl; i++) {
            line = ""
            for (r = 1; r <= nr; r++) {
                ratio[r] = geo[r, l[i] "+unroll"] / geo[r, l[i]]
                line = line sprintf(" %.3f", ratio[r])
            }
            printf "  %-10s x%.3f  (rounds:%s)\n", l[i], median(ratio, nr), line
        }
        top = l[nl]
        printf "per kernel, median ratio %s / x86-64:", top
        for (k = 1; k <= 24; k++) {
            for (r = 1; r <= nr; r++) ratio[r] = rate[r, top, k] / rate[r, "x86-64", k]
            printf " %d:%.2f", k, median(ratio, nr)
        }
        print ""
        printf "per kernel, median ratio %s+unroll / %s:", top, top
        for (k = 1; k <= 24; k++) {
            for (r = 1; r <= nr; r++) ratio[r] = rate[r, top "+unroll", k] / rate[r, top, k]
            printf " %d:%.2f", k, median(ratio, nr)
        }
        print ""
    }' "$work/rates"
