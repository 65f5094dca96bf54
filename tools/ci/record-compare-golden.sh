#!/usr/bin/env bash
# Records kestrival-compare's golden outputs again: the console text and the
# page of each list of fixture reports that the golden tests run. Only for a
# change of an output made on purpose; check the difference before committing.
#
#   tools/ci/record-compare-golden.sh <kestrival-compare program>
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "record-compare-golden.sh: expected the kestrival-compare program to run" >&2
    exit 2
fi
program=$(realpath "$1")
fixtures=$PWD/tests/results/fixtures
golden=$PWD/tests/compare/golden
# The same cases as the golden tests in tests/compare.cmake.
cases=(
    "desk desk" "desk_lab desk lab" "lab_desk lab desk"
    "repeat_desk_bios repeat_desk repeat_desk_bios" "repeat_quick repeat_quick"
    "repeat_single repeat_desk lab" "three_runs repeat_quick desk repeat_desk_bios"
)
for c in "${cases[@]}"; do
    read -r name reports <<<"${c}"
    files=()
    for r in ${reports}; do
        files+=("${fixtures}/${r}.json")
    done
    "${program}" -o "${golden}/${name}.html" "${files[@]}" >"${golden}/${name}.txt"
done
git status --short -- "${golden}"
