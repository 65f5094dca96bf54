#!/usr/bin/env bash
# Question: how long does `kestrival --health` take, natively and under Wine,
# and what does the machine's load do to it?
# Answer: each task about 82 times the time per kernel on an idle machine
# (the default check about 17 s); 73 to 197 s natively and 56 s under Wine on
# a 2-core machine at load 17 to 30. Cited in docs/health-check.md ("How long
# it takes").
#
# Measures the wall time of `kestrival --health`, natively and under Wine, in
# alternated rounds (the order reversed every other round): per run the wall
# time, the exit status, the line it printed and the wall time of each of its
# tasks (read from its JSON report), then per program the median wall time
# and the median of the per-round ratios Wine / native.
#   tools/measure/measure-health.sh [rounds] [seconds per kernel]
# (default 3 rounds at the check's own time per kernel). Builds build/release
# (native) and build/windows-release (MinGW-w64, as tools/ci/test-all.sh's
# windows suite does) when their programs are missing; KESTRIVAL_NATIVE and
# KESTRIVAL_WINDOWS name other programs to measure (for example those of
# build/test-native and build/test-windows). Without MinGW or Wine only the
# native program is measured. Nothing here asserts anything: a
# shared or busy machine makes the figures noisy, so look at every round.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
seconds=${2:-}
jobs=${KESTRIVAL_JOBS:-2}
native=${KESTRIVAL_NATIVE:-build/release/app/kestrival}
windows=${KESTRIVAL_WINDOWS:-build/windows-release/app/kestrival.exe}
wine=/usr/lib/wine/wine64

if [ ! -x "$native" ]; then
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF >/dev/null
    cmake --build build/release -j "$jobs" --target kestrival >/dev/null
fi
programs=(native)
if [ -n "${KESTRIVAL_WINDOWS:-}" ] && [ ! -f "$windows" ]; then
    echo "measure-health.sh: no Windows program \"$windows\"; measuring the native program only" >&2
elif [ -x "$wine" ] && { [ -f "$windows" ] || command -v x86_64-w64-mingw32-g++-posix >/dev/null; }; then
    if [ ! -f "$windows" ]; then
        cmake -S . -B build/windows-release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
            -DKESTRIVAL_TESTS=OFF >/dev/null
        cmake --build build/windows-release -j "$jobs" --target kestrival >/dev/null
    fi
    programs+=(wine)
    export WINEDEBUG=-all
else
    echo "measure-health.sh: MinGW-w64 or Wine is missing; measuring the native program only" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
time_args=()
[ -n "$seconds" ] && time_args=(-t "$seconds")
echo "$(nproc) logical processors; time per kernel: ${seconds:-default}"

# The wall time of each task of a check's JSON report: the Single core task,
# then each level's all-processor task.
cat >"$work/tasks.cmake" <<'EOF_CMAKE'
file(READ "${REPORT}" r)
string(JSON w GET "${r}" builds 1 configurations 0 wall_seconds)
set(text "single ${w}")
string(JSON n LENGTH "${r}" health levels)
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
    string(JSON isa GET "${r}" health levels ${i} isa)
    string(JSON w GET "${r}" health levels ${i} configuration wall_seconds)
    string(APPEND text ", ${isa} ${w}")
endforeach()
message("${text}")
EOF_CMAKE

# One check: "<program> <wall seconds> <exit status> <task walls> | <line>".
measure() {
    local name=$1 status=0 start end
    local -a command=("$native")
    [ "$name" = wine ] && command=("$wine" "$windows")
    rm -f "$work"/check.*
    start=$(date +%s.%N)
    "${command[@]}" --health "${time_args[@]}" -o "$work/check" >"$work/line" 2>"$work/err" ||
        status=$?
    end=$(date +%s.%N)
    # The Single core task, then each level's all-processor task.
    local tasks
    tasks=$(cmake -DREPORT="$work/check.json" -P "$work/tasks.cmake" 2>&1 || echo "no report")
    printf '%s %.1f %d %s | %s\n' "$name" "$(echo "$end - $start" | bc)" "$status" \
        "($tasks)" "$(head -n 1 "$work/line")"
}

for r in $(seq 1 "$rounds"); do
    order=("${programs[@]}")
    if [ $((r % 2)) -eq 0 ]; then
        order=()
        for ((i = ${#programs[@]} - 1; i >= 0; i--)); do order+=("${programs[i]}"); done
    fi
    for p in "${order[@]}"; do
        measure "$p" | sed "s/^/$r /"
    done | tee -a "$work/runs"
done

awk '
    function median(list, n,    i, j, t) {
        for (i = 1; i <= n; i++)
            for (j = i + 1; j <= n; j++)
                if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
        return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    { wall[$1, $2] = $3; n[$2]++; values[$2, n[$2]] = $3 }
    END {
        for (p in n) {
            delete sorted
            for (i = 1; i <= n[p]; i++) sorted[i] = values[p, i]
            printf "%s: median wall time %.1f s over %d runs\n", p, median(sorted, n[p]), n[p]
        }
        if ("wine" in n && "native" in n) {
            k = 0
            for (r = 1; r <= n["native"]; r++)
                if ((r, "wine") in wall) ratio[++k] = wall[r, "wine"] / wall[r, "native"]
            printf "median of the per-round ratios wine / native: %.2f\n", median(ratio, k)
        }
    }' "$work/runs"
