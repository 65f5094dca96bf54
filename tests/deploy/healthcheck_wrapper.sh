#!/usr/bin/env bash
# deploy/slurm/kestrival-healthcheck against a stand-in for kestrival --health,
# a scontrol that records its arguments and a logger that, like util-linux's
# without /dev/log, delivers nothing and exits 0, over a table of answers:
# - only status 1 drains, with the check's first line as the reason (or a line
#   of its own when the check printed none); status 2, a crash, a check that
#   hangs or cannot be run leave the node alone;
# - whatever happened is one line on standard output (what slurmd logs), and
#   every line but the healthy one also goes to the system log;
# - the node is SLURMD_NODENAME, else the short host name; the reference is
#   passed when it can be read;
# - with an empty environment (env -i, as slurmd gives it) the real kestrival
#   with a truncated reference still leaves its UNKNOWN line on standard output;
# - under a stand-in slurmd that runs the wrapper twice, "skip" passes the
#   first run of each slurmd process only, and checks at every run when its
#   record cannot be written;
# - the check writes its metrics as kestrival.prom into the textfile folder
#   (KESTRIVAL_TEXTFILE_DIR) when that folder can be written, the real check
#   too, and is run without --metrics when it cannot.
#   healthcheck_wrapper.sh <deploy folder> <work folder> <kestrival>
set -u
wrapper="$(realpath -m -- "$1")/slurm/kestrival-healthcheck" work=$(realpath -m -- "$2")
kestrival=$(realpath -m -- "$3")
rm -rf "${work}"
mkdir -p "${work}/bin" "${work}/slurmd" || exit 1
cat >"${work}/bin/scontrol" <<EOS
#!/bin/sh
printf '%s\n' "\$@" >"${work}/scontrol.args"
EOS
cat >"${work}/bin/logger" <<EOS
#!/bin/sh
printf '%s\n' "\$*" >>"${work}/logger.lines"
EOS
# The stand-in answers what ANSWER says: "<status> <line>", or "hang".
cat >"${work}/kestrival" <<EOS
#!/bin/sh
printf '%s\n' "\$@" >"${work}/kestrival.args"
echo run >>"${work}/kestrival.runs"
while [ \$# -gt 1 ]; do
    [ "\$1" = --metrics ] && printf 'kestrival_health_status %s\n' "\${ANSWER%% *}" >"\$2"
    shift
done
[ "\${ANSWER}" = hang ] && exec sleep 10
printf '%s' "\${ANSWER#* }"
[ -n "\${ANSWER#* }" ] && printf '\r\nsecond line\n'
exit "\${ANSWER%% *}"
EOS
# The real check, at a short time per kernel.
cat >"${work}/kestrival-real" <<EOS
#!/bin/sh
echo run >>"${work}/kestrival.runs"
exec "${kestrival}" "\$@" -t 0.001
EOS
# slurmd as the wrapper sees it (its parent's name): two runs, the one at its
# start and the first of its interval. Each line of the transcript is one the
# wrapper printed, then its status.
cat >"${work}/slurmd/slurmd" <<EOS
#!/bin/sh
for run in 1 2; do
    sh "${wrapper}"
    echo "status \$?"
done
EOS
chmod +x "${work}/bin/scontrol" "${work}/bin/logger" "${work}/kestrival" "${work}/kestrival-real" \
    "${work}/slurmd/slurmd"
: >"${work}/fleet.json"
printf '{"schema": 1, "program": "kestrival-fleet", "groups": [{"cpu": "AM' >"${work}/truncated.json"

failures=0
# check <what> <how> <settings> <answer> <node or -> <reference> <expected status> <expected scontrol
#       arguments or -> <expected output> <runs of the check> <lines in the system log>
# how: "plain" runs the wrapper in this environment, "bare" in an empty one
# (env -i) with only PATH and the row's variables, "slurmd" under the
# stand-in slurmd, whose transcript (lines and statuses, joined by |) is the
# output; the status is then its own (0). settings: more variables, or -.
# The expected output is a glob pattern.
check() {
    local what=$1 how=$2 settings=$3 answer=$4 node=$5 reference=$6 expected_status=$7
    local expected_args=$8 expected_output=$9 expected_runs=${10} expected_logged=${11}
    rm -f "${work}"/{scontrol.args,kestrival.args,kestrival.runs,logger.lines}
    rm -rf "${work}/textfile" && mkdir "${work}/textfile"
    # No row writes into the machine's own textfile folder.
    local -a env=(PATH="${work}/bin:${PATH}" ANSWER="${answer}" KESTRIVAL="${work}/kestrival"
        KESTRIVAL_REFERENCE="${reference}" KESTRIVAL_HEALTH_TIMEOUT=1 KESTRIVAL_TEXTFILE_DIR=none)
    [ "${how}" = bare ] && env[0]="PATH=${work}/bin:/usr/bin:/bin"
    [ "${node}" = - ] || env+=(SLURMD_NODENAME="${node}")
    if [ "${settings}" != - ]; then
        local -a more
        read -r -a more <<<"${settings}"
        env+=("${more[@]}")
    fi
    local output status
    case ${how} in
        plain) output=$(env -u SLURMD_NODENAME "${env[@]}" sh "${wrapper}" 2>"${work}/stderr") ;;
        bare) output=$(env -i "${env[@]}" sh "${wrapper}" 2>"${work}/stderr") ;;
        slurmd) output=$(env -u SLURMD_NODENAME "${env[@]}" "${work}/slurmd/slurmd" 2>"${work}/stderr") ;;
    esac
    status=$?
    output=$(paste -sd '|' <<<"${output}")
    local args=- runs=0 logged=0 line
    [ -f "${work}/scontrol.args" ] && args=$(paste -sd '|' "${work}/scontrol.args")
    [ -f "${work}/kestrival.runs" ] && runs=$(wc -l <"${work}/kestrival.runs")
    [ -f "${work}/logger.lines" ] && logged=$(wc -l <"${work}/logger.lines")
    local problems=""
    [ "${status}" = "${expected_status}" ] || problems+=" status ${status}, expected ${expected_status};"
    [ "${args}" = "${expected_args}" ] || problems+=" scontrol ${args}, expected ${expected_args};"
    # shellcheck disable=SC2053 # the expected output is a pattern
    [[ "${output}" == ${expected_output} ]] ||
        problems+=" output \"${output}\", expected \"${expected_output}\";"
    [ "${runs}" = "${expected_runs}" ] || problems+=" the check ran ${runs} times, expected ${expected_runs};"
    [ "${logged}" = "${expected_logged}" ] ||
        problems+=" ${logged} lines in the system log, expected ${expected_logged};"
    # The system log gets the lines of standard output, tagged.
    if [ -f "${work}/logger.lines" ]; then
        while IFS= read -r line; do
            [[ "${line}" == "-t kestrival-healthcheck -- "* ]] &&
                [[ "|${output}|" == *"|${line#-t kestrival-healthcheck -- }|"* ]] ||
                problems+=" logged \"${line}\", not a line of the output;"
        done <"${work}/logger.lines"
    fi
    [ -s "${work}/stderr" ] && problems+=" standard error: $(head -c 300 "${work}/stderr");"
    if [ -n "${problems}" ]; then
        echo "FAILED: ${what}:${problems}"
        failures=$((failures + 1))
    fi
}
# expect_metrics <what> <expected arguments of the check> <expected line in kestrival.prom or ->
expect_metrics() {
    local args line=-
    args=$(paste -sd ' ' "${work}/kestrival.args" 2>/dev/null)
    [ -f "${work}/textfile/kestrival.prom" ] &&
        line=$(grep -m 1 '^kestrival_health_status ' "${work}/textfile/kestrival.prom")
    if [ "${args}" != "$2" ] || [ "${line}" != "$3" ]; then
        echo "FAILED: $1: the check was run with \"${args}\", expected \"$2\"; kestrival.prom holds \"${line}\", expected \"$3\""
        failures=$((failures + 1))
    fi
}
textfile="KESTRIVAL_TEXTFILE_DIR=${work}/textfile"
short_host=$(hostname -s)
slow="SLOW: all-processor score 6100 MFLOPS, 26% below"
state="KESTRIVAL_SLURMD_STATE=${work}/slurmd.state"
check "healthy" plain - "0 OK: 2 processors, 3 levels validated" n1 /none 0 - \
    "OK: 2 processors, 3 levels validated" 1 0
check "slow: drained with the line" plain - "1 ${slow}" n1 /none 1 \
    "update|nodename=n1|state=drain|reason=${slow}" "draining n1: ${slow}" 1 1
check "wrong results on the short host name" plain - "1 FAIL: processor 17 computed wrong results" \
    - /none 1 "update|nodename=${short_host}|state=drain|reason=FAIL: processor 17 computed wrong results" \
    "draining ${short_host}: FAIL: processor 17 computed wrong results" 1 1
check "unhealthy without a line" plain - "1 " n1 /none 1 \
    "update|nodename=n1|state=drain|reason=FAIL: kestrival --health found the node unhealthy" \
    "draining n1: FAIL: kestrival --health found the node unhealthy" 1 1
check "cannot judge: left alone" plain - "2 UNKNOWN: no group for this machine in the reference" \
    n1 /none 2 - "kestrival --health could not judge n1 (status 2): UNKNOWN: no group for this machine in the reference" 1 1
check "a crash without a line: left alone" plain - "139 " n1 /none 139 - \
    "kestrival --health could not judge n1 (status 139)" 1 1
check "a check that hangs: left alone" plain - hang n1 /none 124 - \
    "kestrival --health did not finish in 1 s; n1 left as it is" 1 1
check "a check that cannot be run: left alone" plain "KESTRIVAL=${work}/missing" "0 OK" n1 /none 127 - \
    "cannot run ${work}/missing (status 127); n1 left as it is" 0 1
check "healthy with a reference" plain - "0 OK" n1 "${work}/fleet.json" 0 - "OK" 1 0
if [ "$(paste -sd ' ' "${work}/kestrival.args")" != "--health --reference ${work}/fleet.json" ]; then
    echo "FAILED: the reference was not passed: $(paste -sd ' ' "${work}/kestrival.args")"
    failures=$((failures + 1))
fi
check "an empty environment, the real check, a truncated reference" bare \
    "KESTRIVAL=${work}/kestrival-real KESTRIVAL_HEALTH_TIMEOUT=50 ${textfile}" \
    - n9 "${work}/truncated.json" 2 - "kestrival --health could not judge n9 (status 2): UNKNOWN: ?*" 1 1
expect_metrics "the real check's metrics" "" "kestrival_health_status 2"
check "slurmd's start checked by default" slurmd - "1 ${slow}" n1 /none 0 \
    "update|nodename=n1|state=drain|reason=${slow}" "draining n1: ${slow}|status 1|draining n1: ${slow}|status 1" 2 2
check "slurmd's start skipped, its next run checked" slurmd "KESTRIVAL_AT_SLURMD_START=skip ${state}" \
    "1 ${slow}" n1 /none 0 "update|nodename=n1|state=drain|reason=${slow}" \
    "slurmd is starting on n1: check skipped until the next interval|status 0|draining n1: ${slow}|status 1" 1 2
check "a restarted slurmd's start skipped again" slurmd "KESTRIVAL_AT_SLURMD_START=skip ${state}" \
    "0 OK" n1 /none 0 - "slurmd is starting on n1: check skipped until the next interval|status 0|OK|status 0" 1 1
check "skip without a record of slurmd's start: every run checked" slurmd \
    "KESTRIVAL_AT_SLURMD_START=skip KESTRIVAL_SLURMD_STATE=${work}/no-folder/slurmd.state" "0 OK" n1 /none 0 - \
    "cannot record slurmd's start in ${work}/no-folder/slurmd.state: checking n1 now|OK|status 0|cannot record*|OK|status 0" 2 2
check "skip outside slurmd: checked" plain "KESTRIVAL_AT_SLURMD_START=skip ${state}" "0 OK" n1 /none 0 - "OK" 1 0
check "a start setting it does not know: checked" plain "KESTRIVAL_AT_SLURMD_START=sometimes" "0 OK" \
    n1 /none 0 - "KESTRIVAL_AT_SLURMD_START=sometimes is not \"check\" or \"skip\": checking n1 now|OK" 1 1
check "metrics into the textfile folder" plain "${textfile}" "1 ${slow}" n1 /none 1 \
    "update|nodename=n1|state=drain|reason=${slow}" "draining n1: ${slow}" 1 1
expect_metrics "metrics into the textfile folder" "--health --metrics ${work}/textfile/kestrival.prom" \
    "kestrival_health_status 1"
check "no textfile folder: checked without metrics" plain "KESTRIVAL_TEXTFILE_DIR=${work}/no-folder" \
    "0 OK" n1 /none 0 - "OK" 1 0
expect_metrics "no textfile folder" "--health" -
[ "${failures}" = 0 ] &&
    echo "the wrapper drains on status 1 alone, says what it did on standard output, and skips slurmd's start only when asked, and writes metrics where the textfile folder can take them"
exit $((failures > 0))
