#!/usr/bin/env bash
# Measures how fast kestrival-fleet reads a large fleet: N synthetic reports
# of realistic size (tools/measure/fleet_synth.py from one real report), read by
# kestrival-fleet (its fast reader) and by tools/fleet_readers with the fast
# and the full reader, against the limits: `cat` of the same files to
# /dev/null, and Python's json load of them as the everyday alternative.
# Each round runs every reader once, in turn, so that a change of the
# machine's load falls on all of them alike; the best and the median of the
# rounds are given, with MB/s and the peak memory (/usr/bin/time).
# Before timing, both readers' outputs (console, page, CSV, JSON, warnings)
# are compared byte for byte.
#
#   tools/measure/measure-fleet-speed.sh [-b build-folder] [-n N] [-r ROUNDS] [-t THREADS]
#                                [-f FOLDER] [BASE.json]
#
# FOLDER: reports made before (by an earlier run with -k), reused as they are.
# BASE.json: the report every host's is made from; tests/results/fixtures/
# repeat_desk.json (a repeated Full run, 47 kB a report) by default.
# The machine's load average is printed before and after: on a shared
# machine, judge by the best round and name the load.
#
# Answer given (2 cores shared with other work; 9,999 reports, 456 MB): at a
# load of 4.5-5, kestrival-fleet 1.47 s best of 5 (311 MB/s, 1.8x cat's
# 0.82 s, peak 34 MB), the full reader 11.41 s, Python's json 7.50 s; at a load
# of 7-12, 4.16 s (3.5x cat). Not yet measured on an idle machine. Cited in
# docs/building-and-testing.md, "Measurement scripts".
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/dev
count=10000
rounds=5
threads=$(nproc)
folder=""
keep=0
base=tests/results/fixtures/repeat_desk.json
while [ $# -gt 0 ]; do
    case "$1" in
        -b) build=$2; shift 2 ;;
        -n) count=$2; shift 2 ;;
        -r) rounds=$2; shift 2 ;;
        -t) threads=$2; shift 2 ;;
        -f) folder=$2; shift 2 ;;
        -k) keep=1; shift ;;
        -*) echo "measure-fleet-speed.sh: unknown option \"$1\"" >&2; exit 2 ;;
        *) base=$1; shift ;;
    esac
done
fleet="${build}/fleet/kestrival-fleet"
readers="${build}/tools/fleet_readers"
for program in "${fleet}" "${readers}"; do
    if [ ! -x "${program}" ]; then
        echo "measure-fleet-speed.sh: ${program} not built: cmake --build ${build} --target kestrival-fleet fleet_readers" >&2
        exit 2
    fi
done
if [ ! -x /usr/bin/time ]; then
    echo "measure-fleet-speed.sh: /usr/bin/time is needed for the peak memory (Debian package time)" >&2
    exit 2
fi

work=$(mktemp -d)
if [ "${keep}" -eq 1 ]; then
    echo "keeping ${work}"
else
    trap 'rm -rf "${work}"' EXIT
fi
if [ -z "${folder}" ]; then
    folder="${work}/fleet/reports"
    echo "making ${count} reports from ${base} ..."
    python3 tools/measure/fleet_synth.py "${base}" "${folder}" "${count}" >/dev/null
fi
files=$(find "${folder}" -name '*.json' | wc -l)
bytes=$(find "${folder}" -name '*.json' -printf '%s\n' | awk '{s += $1} END {print s}')
echo "reports: ${files}, $((bytes / 1000000)) MB, $((bytes / files / 1000)) kB each; ${threads} threads; $(nproc) processors"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== the readers' outputs"
mkdir -p "${work}/fast" "${work}/full"
"${readers}" fast "${threads}" -o "${work}/fast" "${folder}" >"${work}/fast/console.txt" 2>/dev/null
"${readers}" full "${threads}" -o "${work}/full" "${folder}" >"${work}/full/console.txt" 2>/dev/null
same=1
for f in console.txt page.html hosts.csv fleet.json warnings.txt; do
    if ! cmp -s "${work}/fast/${f}" "${work}/full/${f}"; then
        echo "DIFFERENT: ${f}"
        same=0
    fi
done
[ "${same}" -eq 1 ] && echo "identical: console, page, CSV, JSON export and warnings"

python_load='import json, sys, os
for root, _, names in os.walk(sys.argv[1]):
    for name in names:
        if name.endswith(".json"):
            with open(os.path.join(root, name), "rb") as f:
                json.load(f)'
# label, then the command. kestrival-fleet's statuses 1 and 3 (hosts
# flagged, as the synthetic fleet's planted faults are) are a success here.
run_one() {
    local label=$1 status=0
    shift
    /usr/bin/time -f "%e %M" -o "${work}/time.txt" "$@" >/dev/null 2>"${work}/err.txt" || status=$?
    if [ "${status}" -ne 0 ] && [ "${status}" -ne 1 ] && [ "${status}" -ne 3 ]; then
        echo "${label} failed with status ${status}:" >&2
        cat "${work}/err.txt" >&2
        exit 1
    fi
    read -r seconds kilobytes < <(tail -n 1 "${work}/time.txt")
    echo "${label} ${seconds} ${kilobytes}" >>"${work}/rounds.txt"
}
cat_all() { find "$1" -name '*.json' -print0 | xargs -0 cat >/dev/null; }
export -f cat_all

cat_all "${folder}"  # into the page cache
: >"${work}/rounds.txt"
for r in $(seq 1 "${rounds}"); do
    run_one cat bash -c 'cat_all "$0"' "${folder}"
    run_one kestrival-fleet "${fleet}" "${folder}"
    run_one fast-reader "${readers}" fast "${threads}" "${folder}"
    run_one full-reader "${readers}" full "${threads}" "${folder}"
    run_one python-json python3 -c "${python_load}" "${folder}"
    echo "round ${r} done (load $(cut -d' ' -f1 /proc/loadavg))"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== ${rounds} rounds: wall seconds (best, median), MB/s of the best and the median, peak memory, best against cat"
awk -v bytes="${bytes}" '
    { t[$1, ++n[$1]] = $2; if ($3 > peak[$1]) peak[$1] = $3; if (!($1 in order)) { order[$1] = ++labels; name[labels] = $1 } }
    END {
        for (i = 1; i <= labels; ++i) {
            l = name[i]; c = n[l]
            # sort the times
            for (a = 1; a <= c; ++a) for (b = a + 1; b <= c; ++b) if (t[l, b] < t[l, a]) { x = t[l, a]; t[l, a] = t[l, b]; t[l, b] = x }
            best = t[l, 1]; median = (c % 2) ? t[l, (c + 1) / 2] : (t[l, c / 2] + t[l, c / 2 + 1]) / 2
            bests[l] = best
            printf "%-16s best %6.2f s  median %6.2f s  %6.0f MB/s best  %6.0f MB/s median  peak %5.1f MB", l, best, median, bytes / 1e6 / (best > 0 ? best : 0.01), bytes / 1e6 / (median > 0 ? median : 0.01), peak[l] / 1024
            if (l != "cat" && bests["cat"] > 0) printf "  %4.1fx cat", best / bests["cat"]
            printf "\n"
        }
    }' "${work}/rounds.txt"
