#!/usr/bin/env bash
# Question: how long and how much memory does kestrival-fleet take on a large
# fleet, does it find the faults planted in it, and does it leave a clean
# group unflagged?
# Answer: memory grows with the number of hosts, not with the bytes read;
# the figures of each run were not kept with the script. Cited in
# docs/fleet.md ("Finding the slow and the faulty").
#
# Measures kestrival-fleet on a synthetic fleet: N reports made from one real
# report with noise between hosts and planted faults (tools/measure/fleet_synth.py),
# then a clean group of CLEAN hosts. Reports the time and peak memory of each
# round, the planted faults found and missed, and how many clean hosts were
# flagged.
#
#   tools/measure/measure-fleet.sh [-b build-folder] [-n N] [-c CLEAN] [-r ROUNDS] [-s SPREAD]
#                          [--noise uniform|normal] [BASE.json]
#
# BASE.json: a kestrival report, best a repeated Full run (kestrival --repeat 3
# -o base; 50 to 100 kB); without it, one is made with `kestrival --repeat 2`
# (a few minutes). The machine is shared: give every round and judge by the
# median.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/test-native
count=10000
clean=1000
rounds=3
spread=0.025
noise=uniform
base=""
while [ $# -gt 0 ]; do
    case "$1" in
        -b) build=$2; shift 2 ;;
        -n) count=$2; shift 2 ;;
        -c) clean=$2; shift 2 ;;
        -r) rounds=$2; shift 2 ;;
        -s) spread=$2; shift 2 ;;
        --noise) noise=$2; shift 2 ;;
        -*) echo "measure-fleet.sh: unknown option \"$1\"" >&2; exit 2 ;;
        *) base=$1; shift ;;
    esac
done
fleet="${build}/fleet/kestrival-fleet"
if [ ! -x "${fleet}" ]; then
    echo "measure-fleet.sh: ${fleet} not built: cmake --build ${build} --target kestrival-fleet" >&2
    exit 2
fi
if [ ! -x /usr/bin/time ]; then
    echo "measure-fleet.sh: /usr/bin/time is needed for the peak memory (Debian package time)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
if [ -z "${base}" ]; then
    echo "making a base report: ${build}/app/kestrival --repeat 2 -o ${work}/base"
    "${build}/app/kestrival" --repeat 2 -o "${work}/base" >/dev/null
    base="${work}/base.json"
fi

# Runs the fleet over folder with the given options ROUNDS times; prints each
# round's wall time and peak memory, leaves the last console in $work/out.txt.
measure() {
    local label=$1
    shift
    for r in $(seq 1 "${rounds}"); do
        set +e
        /usr/bin/time -f "%e %M" -o "${work}/time.txt" "${fleet}" "$@" \
            >"${work}/out.txt" 2>"${work}/err.txt"
        status=$?
        set -e
        read -r seconds kilobytes < <(tail -n 1 "${work}/time.txt")
        echo "${label} round ${r}: ${seconds} s, peak ${kilobytes} kB, exit status ${status}"
    done
}

echo "== ${count} reports with planted faults (noise ${noise} ${spread})"
python3 tools/measure/fleet_synth.py "${base}" "${work}/faulty/reports" "${count}" --noise "${noise}" \
    --spread "${spread}"
bytes=$(du -sb "${work}/faulty/reports" | cut -f1)
echo "reports: $(ls "${work}/faulty/reports" | wc -l), $((bytes / 1024 / 1024)) MiB," \
    "$((bytes / $(ls "${work}/faulty/reports" | wc -l) / 1024)) kB each"
measure faulty --expect-hosts "${work}/faulty/expected-hosts.txt" \
    --export-json "${work}/ref.json" "${work}/faulty/reports"
found=0
missed=0
while read -r kind host; do
    want=${kind}
    [ "${kind}" = slow_memory ] && want=slow
    if python3 - "${work}/ref.json" "${want}" "${host}" <<'EOF'; then
import json, sys
flags = json.load(open(sys.argv[1]))["flags"]
sys.exit(0 if any(f["kind"] == sys.argv[2] and f["host"] == sys.argv[3] for f in flags) else 1)
EOF
        echo "found:  ${kind} ${host}"
        found=$((found + 1))
    else
        echo "MISSED: ${kind} ${host}"
        missed=$((missed + 1))
    fi
done <"${work}/faulty/planted.txt"
others=$(python3 - "${work}/ref.json" "${work}/faulty/planted.txt" <<'EOF'
import json, sys
planted = {line.split()[1] for line in open(sys.argv[2])}
flags = json.load(open(sys.argv[1]))["flags"]
print(len({f["host"] for f in flags if f["host"] not in planted and f["kind"] != "fast"}))
EOF
)
echo "planted faults found ${found}, missed ${missed}; other hosts flagged: ${others}"
rm -rf "${work}/faulty"

echo "== a clean group of ${clean} hosts (noise ${noise} ${spread})"
python3 tools/measure/fleet_synth.py "${base}" "${work}/clean/reports" "${clean}" --clean \
    --noise "${noise}" --spread "${spread}" --seed 2
measure clean --export-json "${work}/clean.json" "${work}/clean/reports"
python3 - "${work}/clean.json" <<'EOF'
import json, sys
flags = json.load(open(sys.argv[1]))["flags"]
print("clean hosts flagged:", len({f["host"] for f in flags if f["kind"] != "fast"}),
      "(fast, for information:", len({f["host"] for f in flags if f["kind"] == "fast"}), ")")
EOF
