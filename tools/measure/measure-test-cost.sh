#!/usr/bin/env bash
# Question: what does the test command cost, per suite and phase?
# Answer (an idle 2-core machine, empty build folders, no compiler cache):
# about 17 minutes of wall time and 29 of CPU time for every suite. Cited,
# per suite, in docs/building-and-testing.md ("The tests") and in short in
# the README.
#
# Measures what the README's test command costs, per suite and per phase
# (configure, compile, test): wall time and CPU time (user + system of every
# process the phase waited for). Each suite starts from an empty build folder
# and without the compiler cache, as on a fresh CI machine.
#
#   tools/measure/measure-test-cost.sh [-s source-tree] [-o output-folder] [suite ...]
#
# The source tree (default: this one) is measured through its own
# tools/ci/test-all.sh (tools/test-all.sh in older ones), so an older
# checkout can be measured the same way for a
# before-and-after comparison. Its build/test-<suite> folders are deleted
# first. The output folder (default: a new temporary one) keeps every phase's
# log; the table of figures goes to standard output, followed by the slowest
# tests of each suite as ctest timed them.
#
# The CPU figures come from a control group per call where the machine allows
# one (see below); otherwise they leave out Wine's wineserver and services,
# which no phase waits for. On a shared machine the wall times follow the
# load; the CPU times much less so.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
source_tree=${here}
out=""
while getopts "s:o:" flag; do
    case "${flag}" in
        s) source_tree=$(cd "${OPTARG}" && pwd) ;;
        o) out=${OPTARG} ;;
        *) echo "usage: $0 [-s source-tree] [-o output-folder] [suite ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- native asan-ubsan tsan windows
[ -n "${out}" ] || out=$(mktemp -d)
mkdir -p "${out}"
out=$(cd "${out}" && pwd)

# No compiler cache: CI has none.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

# cmake and ctest are reached through wrappers that time every call and file
# it under its phase.
shims="${out}/shims"
mkdir -p "${shims}"
# Where the machine lets a script make a CPU-accounting control group
# (cgroup v1 cpuacct, as root), each call runs in a group of its own, so that
# processes which leave the call's process tree (Wine's wineserver and
# services) are counted too; otherwise only what the call waited for counts.
cgroups=/sys/fs/cgroup/cpuacct
measure_id=$$
[ -w "${cgroups}" ] && [ -e "${cgroups}/cpuacct.usage_user" ] || cgroups=""
for tool in cmake ctest; do
    real=$(command -v "${tool}")
    cat >"${shims}/${tool}" <<EOF
#!/usr/bin/env bash
phase=test
if [ "${tool}" = cmake ]; then
    phase=configure
    for arg in "\$@"; do [ "\${arg}" = --build ] && phase=compile; done
fi
group=""
if [ -n "${cgroups}" ] && mkdir "${cgroups}/kestrival-measure-${measure_id}-\$\$" 2>/dev/null; then
    group="${cgroups}/kestrival-measure-${measure_id}-\$\$"
    echo \$\$ >"\${group}/cgroup.procs"
fi
status=0
/usr/bin/time -a -o "\${KESTRIVAL_MEASURE_LOG}" -f "\${phase} %e %U %S" "${real}" "\$@" || status=\$?
if [ -n "\${group}" ]; then
    # Milliseconds; the counters are in nanoseconds.
    echo "cgroup \${phase} \$((\$(cat "\${group}/cpuacct.usage_user") / 1000000)) \$((\$(cat "\${group}/cpuacct.usage_sys") / 1000000))" \\
        >>"\${KESTRIVAL_MEASURE_LOG}"
fi
exit "\${status}"
EOF
    chmod +x "${shims}/${tool}"
done

# The test script's place: tools/ci/ now, tools/ in older checkouts.
test_all=${source_tree}/tools/ci/test-all.sh
[ -x "${test_all}" ] || test_all=${source_tree}/tools/test-all.sh

printf '%-11s %-9s %9s %9s %9s %9s\n' suite phase wall_s user_s sys_s cpu_s
for suite in "$@"; do
    rm -rf "${source_tree}/build/test-${suite}"
    export KESTRIVAL_MEASURE_LOG="${out}/${suite}.times"
    : >"${KESTRIVAL_MEASURE_LOG}"
    status=0
    start=$(date +%s.%N)
    PATH="${shims}:${PATH}" "${test_all}" "${suite}" \
        >"${out}/${suite}.log" 2>&1 || status=$?
    end=$(date +%s.%N)
    awk -v suite="${suite}" -v total="$(awk -v a="${start}" -v b="${end}" 'BEGIN { print b - a }')" '
        $1 == "cgroup" { grouped = 1; guser[$2] += $3 / 1000; gsys[$2] += $4 / 1000; next }
        NF == 4 { wall[$1] += $2; user[$1] += $3; sys[$1] += $4 }
        END {
            if (grouped)
                for (p in wall) { user[p] = guser[p]; sys[p] = gsys[p] }
            n = split("configure compile test", order, " ")
            for (i = 1; i <= n; i++) {
                p = order[i]
                printf "%-11s %-9s %9.1f %9.1f %9.1f %9.1f\n", suite, p, wall[p], user[p], sys[p], user[p] + sys[p]
                tw += wall[p]; tu += user[p]; ts += sys[p]
            }
            printf "%-11s %-9s %9.1f %9.1f %9.1f %9.1f\n", suite, "total", total, tu, ts, tu + ts
        }' "${KESTRIVAL_MEASURE_LOG}"
    [ "${status}" -eq 0 ] || echo "${suite}: the suite failed (exit ${status}); see ${out}/${suite}.log"
done

echo
echo "Slowest tests (ctest's wall seconds):"
for suite in "$@"; do
    grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "${out}/${suite}.log" |
        sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
        sort -rn | head -8 | awk -v suite="${suite}" '{ printf "  %-11s %8.1f  %s\n", suite, $1, $2 }'
done
echo "Logs: ${out}"
# The groups whose processes have all ended (a Wine session may linger).
[ -z "${cgroups}" ] || { sleep 1; rmdir "${cgroups}/kestrival-measure-${measure_id}-"* 2>/dev/null || true; }
