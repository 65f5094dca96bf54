#!/usr/bin/env bash
# Question: is one x86-64 level's Optimized build faster with its loops
# unrolled (-funroll-loops) than rolled, computing the same bits?
#
# Answer, at x86-64-v3, on a shared 2-core Intel Xeon KVM machine with AVX2
# and without AVX-512, other builds running (load 6 to 10), both builds
# computing the same bits: medians of the per-round ratios x0.999 (11 rounds
# at 0.1 s per kernel; unrolled faster in 5; rounds 0.938 to 1.057) and
# x1.023 (7 rounds at 0.2 s; faster in 4; 0.885 to 1.421), x1.001 over all
# 18 rounds: no gain beyond the noise, so x86-64-v3 stays rolled (32 kB of
# kernel code rather than 55 kB). An AMD EPYC had given x1.039. Cited beside
# the kernel flags in kernels/CMakeLists.txt and in
# docs/building-and-testing.md ("Build options").
#
#   tools/measure/measure-unroll.sh [level] [rounds] [seconds per kernel]
#                                            (default x86-64-v3, 7 and 0.1)
#
# Builds the level's Optimized kernels rolled (build/measure-levels) and
# unrolled (build/measure-unroll), both with KESTRIVAL_UNROLL_LOOPS=OFF so that
# the project's own choice plays no part, the same folders as
# tools/measure/measure-isa.sh. It first checks that both compute the Non
# optimized build's checksums bit for bit, then alternates the two in rounds
# (the order swapped every other round, so a change in the machine's load
# falls on both alike) with tools' isa_rates on one thread, and prints every
# round's ratio unrolled / rolled of the geometric mean of the 24 rates, the
# median of those per-round ratios, how many rounds came out faster, the
# per-kernel medians and the code size of each build's kernel library.
#
# On a machine shared with other work a single round says little, and the
# best round of each side even less: judge by the median of the per-round
# ratios and by how many rounds agree, and look at every round.
set -euo pipefail
cd "$(dirname "$0")/../.."
level=${1:-x86-64-v3}
rounds=${2:-7}
seconds=${3:-0.1}
jobs=${KESTRIVAL_JOBS:-2}

configure() { # folder, extra Optimized flags
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF \
        -DKESTRIVAL_NATIVE_ARCH=OFF "-DKESTRIVAL_OPTIMIZED_FLAGS=$2" \
        -DKESTRIVAL_UNROLL_LOOPS=OFF >/dev/null
    cmake --build "$1" -j "$jobs" --target isa_rates lfk_checksums >/dev/null
}
configure build/measure-levels ""
configure build/measure-unroll -funroll-loops
rolled=build/measure-levels/tools
unrolled=build/measure-unroll/tools

if ! "$rolled/isa_rates" -t 0.001 "$level" >/dev/null 2>&1; then
    echo "measure-unroll.sh: this machine or build has no level $level" >&2
    exit 2
fi

# The checksums of lfk_checksums' build "optimized" (the baseline) or
# "optimized-<level>", against the Non optimized build: pass, kernel,
# checksum in hexadecimal, flops.
sums() { # tools folder, build name
    "$1/lfk_checksums" 2>/dev/null | awk -v b="$2" '$1 == b { print $2, $3, $5, $6 }'
}
build_name=optimized-$level
[ "$level" = "x86-64" ] && build_name=optimized
reference=$(sums "$rolled" non-optimized)
for folder in "$rolled" "$unrolled"; do
    if [ "$(sums "$folder" "$build_name")" != "$reference" ]; then
        echo "measure-unroll.sh: ${folder%/tools}'s $level computes other checksums; not measured" >&2
        exit 1
    fi
done
echo "checksums: rolled and unrolled $level compute the Non optimized build's bits"

library=kernels/libkestrival_kernels_optimized_v${level#x86-64-v}.a
[ "$level" = "x86-64" ] && library=kernels/libkestrival_kernels_optimized.a
for folder in build/measure-levels build/measure-unroll; do
    if [ -f "$folder/$library" ]; then
        echo "code of $folder's $level kernels: $(size -t "$folder/$library" | awk 'END { print $1 }') bytes of text"
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "$level rolled against unrolled, $rounds rounds at $seconds s per kernel, one thread"
for r in $(seq 1 "$rounds"); do
    order="rolled unrolled"
    [ $((r % 2)) -eq 0 ] && order="unrolled rolled"
    for side in $order; do
        folder=$rolled
        [ "$side" = unrolled ] && folder=$unrolled
        "$folder/isa_rates" -t "$seconds" "$level" | sed "s/^[^ ]*/$r $side/"
    done >>"$work/rates"
    awk -v r="$r" '$1 == r { geo[$2] = $3 }
        END { printf "round %d: rolled %.1f  unrolled %.1f  ratio %.3f\n", r, geo["rolled"],
              geo["unrolled"], geo["unrolled"] / geo["rolled"] }' "$work/rates"
done

awk -v rounds="$rounds" '
    function median(list, n,    i, j, t) {
        for (i = 1; i <= n; i++)
            for (j = i + 1; j <= n; j++)
                if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
        return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    { geo[$1, $2] = $3; for (k = 1; k <= 24; k++) rate[$1, $2, k] = $(k + 3) }
    END {
        faster = 0
        for (r = 1; r <= rounds; r++) {
            ratio[r] = geo[r, "unrolled"] / geo[r, "rolled"]
            if (ratio[r] > 1) faster++
            line = line sprintf(" %.3f", ratio[r])
        }
        low = ratio[1]; high = ratio[1]
        for (r = 2; r <= rounds; r++) { if (ratio[r] < low) low = ratio[r]; if (ratio[r] > high) high = ratio[r] }
        printf "unrolled / rolled, per round:%s\n", line
        printf "median of the per-round ratios x%.3f (lowest %.3f, highest %.3f); unrolled faster in %d of %d rounds\n",
            median(ratio, rounds), low, high, faster, rounds
        printf "per kernel, median ratio unrolled / rolled:"
        for (k = 1; k <= 24; k++) {
            for (r = 1; r <= rounds; r++) ratio[r] = rate[r, "unrolled", k] / rate[r, "rolled", k]
            printf " %d:%.2f", k, median(ratio, rounds)
        }
        print ""
    }' "$work/rates"
