#!/usr/bin/env bash
# Whether an Armv9-A + SVE2 build of the Optimized kernel suite would be a
# level of its own: compiles the suite's sources for armv8.2-a+sve (the SVE
# level) and for armv9-a+sve2 with the SVE level's flags, and lists the
# instructions each uses. An instruction of the SVE2 build that the SVE build
# lacks is printed with its count; SVE2's own instructions (those SVE lacks)
# would make the build run only on SVE2 processors and could make it faster.
#   tools/measure/measure-sve2-code.sh [build folder of an AArch64 configure]
# The build folder gives the kernels' include links (default build/test-arm64,
# which tools/ci/test-all.sh arm64 configures).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test-arm64}
[ -d "${build}/include" ] || { echo "measure-sve2-code.sh: no ${build}/include: configure an AArch64 build there first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
includes=()
for d in "${build}"/include/*; do includes+=("-I${d}"); done
for march in armv8.2-a+sve armv9-a+sve2; do
    for source in kernels/lfk_setup.cpp kernels/lfk_kernels.cpp kernels/lfk_test.cpp kernels/lfk_worker.cpp; do
        extra=()
        [ "${source}" != kernels/lfk_setup.cpp ] || extra=(-fno-tree-slp-vectorize)
        aarch64-linux-gnu-g++ -std=c++20 -O3 -ffp-contract=off -fno-fast-math "${extra[@]}" \
            -march="${march}" -mtune=generic -DLFK_NAMESPACE=lfk_optimized "${includes[@]}" \
            -c "${source}" -o "${work}/$(basename "${source}" .cpp).${march}.o"
    done
    aarch64-linux-gnu-objdump -d --no-show-raw-insn "${work}"/*."${march}".o |
        awk -F'\t' '/^ *[0-9a-f]+:/ { split($2, a, " "); print a[1] }' | sort | uniq -c |
        awk '{ print $2, $1 }' >"${work}/${march}.txt"
    echo "${march}: $(wc -l <"${work}/${march}.txt") distinct instructions, $(awk '{ n += $2 } END { print n }' "${work}/${march}.txt") in all"
done
echo "in the armv9-a+sve2 build only (instruction, count):"
join -v 2 "${work}/armv8.2-a+sve.txt" "${work}/armv9-a+sve2.txt" | sed 's/^/  /'
