#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, started from Debian's packages
# without systemd, everything under the work folder:
# - deploy/slurm/kestrival.sbatch submitted as an array of 4 tasks at
#   -t 0.001: 4 reports, 4 distinct array tasks, scheduler "slurm", and the
#   summary job run after them (its kestrival-fleet verdict checked when that
#   program is given);
# - deploy/slurm/kestrival-screen.sbatch with a stand-in for kestrival
#   --screen that writes a failing screen's report: one report named after
#   the node, written in a job step, and the summary job run after it,
#   exiting 3 with the failing processor in its export;
# - deploy/slurm/kestrival-healthcheck as HealthCheckProgram, with a stand-in
#   for kestrival --health that turns to "SLOW: ..." and status 1 on a sign
#   from the test: the node must become DRAIN with that line as its reason,
#   and slurmd's log must hold the line; the wrapper, set to skip the check
#   at slurmd's start, must have recognised that run;
# - the daemons the test started, and only those, stopped by their process
#   ids afterwards.
#   slurm_cluster.sh <kestrival> <kestrival-fleet or ""> <work folder> <deploy folder>
# Exit 77 (skipped) with a reason when the packages are missing; exit 1 at
# once when Slurm's ports are taken.
set -u
# Paths made absolute: the jobs and the daemons run in other folders.
prog=$(realpath -m -- "$1") work=$(realpath -m -- "$3") deploy=$(realpath -m -- "$4")
fleet=${2:+$(realpath -m -- "$2")}

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    for log in "${work}"/log/*; do
        [ -f "${log}" ] && { echo "--- ${log}" >&2; tail -n 15 "${log}" >&2; }
    done
    exit 1
}

for tool in slurmctld slurmd sbatch squeue sinfo scontrol munged mungekey python3; do
    command -v "${tool}" >/dev/null ||
        skip "${tool} is not installed (Debian packages slurmctld, slurmd, slurm-client, munge)"
done
[ "$(id -u)" = 0 ] || skip "the test cluster runs its daemons as root (SlurmUser=root)"

# A port that some process listens on, on any address (/proc/net/tcp*:
# local address in hexadecimal, state 0A is LISTEN).
port_taken() {
    local hex
    hex=$(printf ':%04X' "$1")
    awk -v p="${hex}" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
for port in 6817 6818; do
    port_taken "${port}" && fail "port ${port} is taken: another Slurm daemon runs on this machine"
done

# Nothing of an enclosing Slurm job (a CI machine that is a Slurm node)
# reaches this cluster's commands.
while read -r name; do unset "${name}"; done < <(compgen -e | grep -E '^(SLURM|SBATCH|SALLOC|SRUN)_')

rm -rf "${work}"
mkdir -p "${work}"/{etc,state,spool,run,log,results,out,munge/lib} || fail "cannot make ${work}"
install -d -m 0755 "${work}/munge/run"
socket="${work}/munge/run/munge.socket"

munge_pid="" ctld_pid="" slurmd_pid=""
# Stops the daemons this script started: slurmctld and slurmd on request
# (scontrol shutdown), then by pid if they linger; munged by its pid, which
# scontrol does not stop. Fails when one of them does not end.
stop_daemons() {
    [ -n "${ctld_pid}" ] && scontrol shutdown >/dev/null 2>&1
    local pid
    for pid in ${slurmd_pid} ${ctld_pid} ${munge_pid}; do
        [ "${pid}" = "${munge_pid}" ] && kill -TERM "${pid}" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "${pid}" 2>/dev/null || break
            sleep 0.2
        done
        if kill -0 "${pid}" 2>/dev/null; then
            kill -TERM "${pid}" 2>/dev/null
            sleep 1
            kill -KILL "${pid}" 2>/dev/null
        fi
        wait "${pid}" 2>/dev/null
    done
    local left=""
    for pid in ${slurmd_pid} ${ctld_pid} ${munge_pid}; do
        kill -0 "${pid}" 2>/dev/null && left="${left} ${pid}"
    done
    munge_pid="" ctld_pid="" slurmd_pid=""
    [ -z "${left}" ] || { echo "FAILED: daemons still running:${left}" >&2; return 1; }
}
trap 'stop_daemons' EXIT

# munge, with a key, socket, pid and seed of its own.
mungekey --create --keyfile="${work}/munge/munge.key" >/dev/null 2>&1 ||
    fail "mungekey could not create a key"
chmod 0600 "${work}/munge/munge.key"
munged -F --force --socket="${socket}" --key-file="${work}/munge/munge.key" \
    --pid-file="${work}/munge/run/munged.pid" --seed-file="${work}/munge/lib/munged.seed" \
    >"${work}/log/munged.log" 2>&1 &
munge_pid=$!
for _ in $(seq 50); do
    [ -S "${socket}" ] && break
    kill -0 "${munge_pid}" 2>/dev/null || fail "munged ended at its start"
    sleep 0.1
done
[ -S "${socket}" ] || fail "munged made no socket"

# The health check: Slurm runs the wrapper, which runs kestrival --health.
# Until the test asks for a slow node a stand-in answers healthy at once; then
# the real check runs (at a short time per kernel) against a reference made
# from the fleet's own export with every median ten times higher, or, where
# kestrival-fleet is not built, the stand-in answers slow. On a machine
# shared with other work the real check may find that it did not get its
# processors and rightly judge no speed (UNKNOWN: busy node); the stand-in
# then answers slow in its place, so that the drain is still tested, and
# the test says so.
slow_line="SLOW: all-processor score 6100 MFLOPS, 26% below the fleet median 8300 (z -7.4)"
cat >"${work}/kestrival-health-standin" <<STANDIN
#!/bin/sh
[ "\$1" = --health ] || { echo "stand-in: expected --health, got \$*"; exit 2; }
if [ -e "${work}/node-is-slow" ]; then
    if [ -e "${work}/high-reference.json" ]; then
        line=\$("${prog}" "\$@" -t 0.001 2>/dev/null)
        status=\$?
        case \$line in
            "UNKNOWN: busy node: "*) echo "\$line" >"${work}/check-found-busy" ;;
            *) echo "\$line"; exit \$status ;;
        esac
    fi
    echo "${slow_line}"
    exit 1
fi
echo "OK: 2 processors, 3 levels validated"
STANDIN
cat >"${work}/healthcheck" <<SHIM
#!/bin/sh
# slurmd gives its health check little environment: this cluster's settings.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin SLURM_CONF="${work}/etc/slurm.conf"
export KESTRIVAL="${work}/kestrival-health-standin" KESTRIVAL_REFERENCE="${work}/high-reference.json"
# The check at slurmd's start is skipped, and recorded here.
export KESTRIVAL_AT_SLURMD_START=skip KESTRIVAL_SLURMD_STATE="${work}/slurmd.state"
exec "${deploy}/slurm/kestrival-healthcheck"
SHIM
chmod +x "${work}/kestrival-health-standin" "${work}/healthcheck"

node_line=$(slurmd -C 2>/dev/null | head -n 1 | sed 's/^NodeName=[^ ]*/NodeName=localhost/')
[[ "${node_line}" == NodeName=localhost* ]] || fail "slurmd -C gave no node line: ${node_line}"
export SLURM_CONF="${work}/etc/slurm.conf"
cat >"${SLURM_CONF}" <<CONF
ClusterName=kestrivaltest
SlurmctldHost=localhost(127.0.0.1)
SlurmUser=root
SlurmctldPort=6817
SlurmdPort=6818
AuthType=auth/munge
AuthInfo=socket=${socket}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
StateSaveLocation=${work}/state
SlurmdSpoolDir=${work}/spool
SlurmctldPidFile=${work}/run/slurmctld.pid
SlurmdPidFile=${work}/run/slurmd.pid
SlurmctldLogFile=${work}/log/slurmctld.log
SlurmdLogFile=${work}/log/slurmd.log
HealthCheckProgram=${work}/healthcheck
HealthCheckInterval=2
${node_line}
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -f "${SLURM_CONF}" >"${work}/log/slurmctld.out" 2>&1 &
ctld_pid=$!
slurmd -D -N localhost -f "${SLURM_CONF}" >"${work}/log/slurmd.out" 2>&1 &
slurmd_pid=$!

state=""
for _ in $(seq 60); do
    state=$(sinfo -h -N -o %T 2>/dev/null)
    [ "${state}" = idle ] && break
    kill -0 "${ctld_pid}" 2>/dev/null || fail "slurmctld ended at its start"
    kill -0 "${slurmd_pid}" 2>/dev/null || fail "slurmd ended at its start"
    sleep 0.5
done
[ "${state}" = idle ] || fail "the node did not become idle within 30 s (state \"${state}\")"
# The wrapper knew the run at slurmd's start for what it was: it recorded
# this slurmd.
[[ "$(cat "${work}/slurmd.state" 2>/dev/null)" == "${slurmd_pid} "* ]] ||
    fail "the wrapper did not recognise slurmd's start: state \"$(cat "${work}/slurmd.state" 2>&1)\", slurmd ${slurmd_pid}"

# The job array, as a user would submit it, with the settings in the
# environment.
array_job=$(cd "${work}" && RESULTS="${work}/results" SUMMARY="${work}/summary" \
    KESTRIVAL="${prog}" KESTRIVAL_FLEET="${fleet:-kestrival-fleet}" KESTRIVAL_ARGS="-t 0.001 -j 1" \
    FLEET_ARGS="--min-deficit 99 --max-cv 1000" \
    sbatch --parsable --array=0-3 --output="${work}/out/kestrival-%A_%a.out" \
    "${deploy}/slurm/kestrival.sbatch") || fail "sbatch refused the job array"

# Every job (the array and the summary job it submits) finishes in time.
for _ in $(seq 240); do
    [ -z "$(squeue -h -o %i 2>/dev/null)" ] && [ -n "$(ls "${work}/results"/*.json 2>/dev/null)" ] &&
        break
    sleep 0.5
done
[ -z "$(squeue -h -o %i)" ] || fail "jobs still queued or running after 120 s: $(squeue -h)"

python3 - "${work}/results" "${array_job}" "$(hostname)" <<'PY' || fail "the array's reports are not as expected"
import glob, json, os, sys
folder, array_job, host = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = sorted(glob.glob(os.path.join(folder, "*.json")))
problems = []
if len(names) != 4:
    problems.append(f"{len(names)} reports, expected 4: {names}")
tasks = set()
for name in names:
    report = json.load(open(name))
    s = report.get("scheduler") or {}
    tasks.add(s.get("array_task"))
    if s.get("system") != "slurm" or s.get("array_job") != array_job or s.get("node") != "localhost":
        problems.append(f"{name}: scheduler {s}")
    if report.get("host") != host:
        problems.append(f"{name}: host {report.get('host')}, expected {host}")
    if not report["validation"]["passed"]:
        problems.append(f"{name}: validation failed")
    expected = f"{host.split('.')[0]}-{array_job}-{s.get('array_task')}.json"
    if os.path.basename(name) != expected:
        problems.append(f"{name}: expected the name {expected}")
if tasks != {0, 1, 2, 3}:
    problems.append(f"array tasks {sorted(tasks, key=str)}, expected 0 to 3")
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# The summary job ran after the array; with kestrival-fleet built, its
# verdict on four clean reports is 0 and its page and exports are written.
# The four runs all come from the one node, so the fleet takes them as one
# host's repeated runs; runs of a millisecond a kernel on one busy machine can
# differ by a third, which the fleet rightly calls noisy (or slow): FLEET_ARGS
# above asks only for a deficit of 99% and a spread of 1000%, so that the
# verdict tests the wiring, not the machine.
summary=$(scontrol -o show job 2>/dev/null | grep 'JobName=kestrival-fleet ')
[ -n "${summary}" ] || fail "no summary job was submitted"
if [ -n "${fleet}" ]; then
    [[ "${summary}" == *" ExitCode=0:0 "* ]] ||
        fail "kestrival-fleet's summary job did not exit with 0: $(cat "${work}"/summary-*.out 2>/dev/null) ${summary}"
    for f in fleet.html fleet.csv fleet.json; do
        [ -s "${work}/summary/${f}" ] || fail "the summary job wrote no ${f}"
    done
else
    echo "kestrival-fleet is not built here: its summary job ran without it and was not judged"
fi

# The maintenance window's job, deploy/slurm/kestrival-screen.sbatch, with a
# stand-in for kestrival --screen: this branch's program has no screen, so a
# script writes the report a screen that found a faulty processor writes
# (its JSON as the screen's) and ends with the screen's status 1. The job
# must run it once a node, in a job step, with the screen's options and a
# report named after the node; its summary job must run after it, find the
# processor and end with 3 (wrong results).
cat >"${work}/kestrival-screen-standin" <<'STANDIN'
#!/bin/sh
[ "$1" = --screen ] || { echo "stand-in: expected --screen first, got $*" >&2; exit 2; }
shift
name="" options=""
while [ $# -gt 0 ]; do
    case $1 in
        -o) name=$2; shift 2 ;;
        *) options="${options} $1"; shift ;;
    esac
done
[ -n "${name}" ] || { echo "stand-in: no -o" >&2; exit 2; }
cat >"${name}.json" <<REPORT
{"schema": 1, "program": "kestrival", "version": "3.4.0", "compiler": "stand-in",
 "cpu": "Stand-in CPU", "os": "Linux", "host": "$(hostname)",
 "scheduler": {"system": "slurm", "job": "${SLURM_JOB_ID:-}", "step": "${SLURM_STEP_ID:-}", "node": "${SLURMD_NODENAME:-}"},
 "logical_cores": 2, "cores_used": 2, "date": "", "date_utc": "", "comment": "${options# }",
 "mode": "Screen", "validation": {"passed": false, "failures": [], "notes": []},
 "screen": {"seed": 1, "duration_seconds": 10, "elapsed_seconds": 10.1, "interrupted": false,
  "levels": ["x86-64"], "processors": [0, 1], "kernels": [13], "rounds_completed": 2,
  "repetitions_checked": 400,
  "verdict": {"status": "FAIL", "exit_status": 1, "line": "FAIL: processor 1 (package 0, core 1) computed wrong results: 1 miscompare on 1 processor; first: kernel 13 at x86-64, round 1"},
  "failure_count": 1,
  "failures": [{"processor": 1, "package": 0, "core": 1, "thread": 0, "isa": "x86-64", "kernel": 13,
   "pass": 0, "seed": 1, "round": 1, "repetition": 7, "seconds_to_fail": 5.5,
   "expected": "0x1.8p+3", "actual": "0x1.8000000000001p+3", "xor_mask": "0x0000000000000001",
   "reproduce": "kestrival --screen --seed 1 --round 1 --processors 1 --isa x86-64 --kernel 13 --duration 60s"}],
  "unresolved": []}}
REPORT
echo "FAIL: processor 1 (package 0, core 1) computed wrong results: 1 miscompare on 1 processor; first: kernel 13 at x86-64, round 1"
exit 1
STANDIN
chmod +x "${work}/kestrival-screen-standin"
screen_job=$(cd "${work}" && RESULTS="${work}/screens" SUMMARY="${work}/screen-summary" \
    KESTRIVAL="${work}/kestrival-screen-standin" KESTRIVAL_FLEET="${fleet:-kestrival-fleet}" \
    SCREEN_ARGS="--duration 10s --seed 1" \
    sbatch --parsable --nodes=1 --output="${work}/out/kestrival-screen-%j.out" \
    "${deploy}/slurm/kestrival-screen.sbatch") || fail "sbatch refused the screen job"
for _ in $(seq 120); do
    [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
    sleep 0.5
done
[ -z "$(squeue -h -o %i)" ] || fail "screen jobs still queued or running after 60 s: $(squeue -h)"
python3 - "${work}/screens" "${screen_job}" "$(hostname)" <<'PY' || fail "the screen job's report is not as expected"
import glob, json, os, sys
folder, job, host = sys.argv[1], sys.argv[2], sys.argv[3]
names = glob.glob(os.path.join(folder, "*.json"))
expected = os.path.join(folder, f"{host.split('.')[0]}-screen-{job}.json")
if names != [expected]:
    sys.exit(f"reports {names}, expected [{expected}]")
report = json.load(open(expected))
s = report["scheduler"]
problems = []
if s["job"] != job or s["node"] != "localhost" or s["step"] in ("", "batch"):
    problems.append(f"not run in a step of the job on its node: scheduler {s}")
if report["comment"] != "--duration 10s --seed 1":
    problems.append(f"the screen's options were {report['comment']!r}")
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
screen_summary=$(scontrol -o show job 2>/dev/null | grep 'JobName=kestrival-screen-fleet ')
[ -n "${screen_summary}" ] || fail "the screen job submitted no summary job"
# It started once the screen job had ended (the times are ISO 8601: they
# compare as text).
screen_end=$(scontrol -o show job "${screen_job}" 2>/dev/null | sed -n 's/.* EndTime=\([^ ]*\) .*/\1/p')
summary_start=$(sed -n 's/.* StartTime=\([^ ]*\) .*/\1/p' <<<"${screen_summary}")
if [ -z "${screen_end}" ] || [[ "${summary_start}" < "${screen_end}" ]]; then
    fail "the screen's summary job started at ${summary_start}, before the screen job ended at ${screen_end}"
fi
if [ -n "${fleet}" ]; then
    [[ "${screen_summary}" == *" ExitCode=3:0 "* ]] ||
        fail "the screen's summary did not exit with 3 (wrong results): $(cat "${work}"/screen-summary-*.out 2>/dev/null) ${screen_summary}"
    python3 - "${work}/screen-summary/fleet.json" <<'PY' || fail "the screen's summary does not name the failing processor"
import json, sys
flags = [f for f in json.load(open(sys.argv[1]))["flags"] if f["kind"] == "wrong_results"]
if len(flags) != 1 or flags[0]["processor"] != 1 or not flags[0]["screen"]["reproduce"].startswith("kestrival --screen"):
    sys.exit(f"flags {flags}")
PY
    echo "the screen job ran its stand-in once on the node; its summary found processor 1"
fi

# The health check turns slow: the wrapper drains the node with its line.
expected_reason="${slow_line}"
if [ -n "${fleet}" ]; then
    # The array ran in Manual mode, which measures no Optimized build: the
    # export's group for this machine gets the Optimized scores of a machine
    # a hundred times faster, at the level the check will run, in a group of
    # as many machines as the fleet's rule needs.
    level=$("${prog}" --version | sed -n 's/^Optimized build levels this machine supports: .*[ ,]//p')
    python3 - "${work}/summary/fleet.json" "${work}/high-reference.json" "${level}" <<'PY' ||
import json, sys
reference = json.load(open(sys.argv[1]))
group = reference["groups"][0]
group["optimized_isa"] = sys.argv[3] or None
group["cores_used"] = group["logical_cores"]
group["count"] = 12  # the one node's reports stand for a fleet large enough to judge by
fast = {"median": 1e6, "mad": 1e4, "minimum": 9.8e5, "maximum": 1.02e6, "p5": 9.8e5, "p95": 1.02e6}
group["scores"] = [dict(fast, build=b, configuration=c)
                   for b, c in ((None, None), ("Optimized", "Single core"), ("Optimized", "Multi core"))]
json.dump(reference, open(sys.argv[2], "w"))
PY
        fail "cannot make a reference from the fleet's export"
    expected_reason="SLOW: "
fi
touch "${work}/node-is-slow"
reason="" state=""
for _ in $(seq 180); do
    node=$(scontrol -o show node localhost 2>/dev/null)
    state=$(sed -n 's/.* State=\([^ ]*\) .*/\1/p' <<<"${node}")
    reason=$(sed -n 's/.* Reason=\(.*\) \[[^]]*\].*/\1/p' <<<"${node}")
    [[ "${state}" == *DRAIN* ]] && break
    sleep 0.5
done
[[ "${state}" == *DRAIN* ]] || fail "the node was not drained within 90 s: State=${state}"
[[ "${reason}" == "${expected_reason}"* ]] ||
    fail "drained with the reason \"${reason}\", expected \"${expected_reason}...\""
echo "drained: ${reason}"
if [ -e "${work}/check-found-busy" ]; then
    echo "the real check found this machine busy ($(cat "${work}/check-found-busy")); the stand-in's slow line drained it"
fi
# slurmd logs the wrapper's line with its failing status, once the wrapper
# has ended (just after the drain).
logged=""
for _ in $(seq 40); do
    logged=$(grep -F "health_check failed: rc:1 output:draining localhost: ${expected_reason}" \
        "${work}/log/slurmd.log")
    [ -n "${logged}" ] && break
    sleep 0.5
done
[ -n "${logged}" ] || fail "slurmd did not log the wrapper's line: $(grep health_check "${work}/log/slurmd.log" | tail -n 2)"

trap - EXIT
stop_daemons || exit 1
echo "4 array tasks reported from the one-node cluster; the screen job ran; the health check drained the node; daemons stopped"
