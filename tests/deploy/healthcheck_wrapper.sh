#!/usr/bin/env bash
# deploy/slurm/kestrival-healthcheck against a stand-in for kestrival --health
# and a scontrol that records its arguments, over a table of answers: only
# status 1 drains, with the check's first line as the reason (or a line of
# its own when the check printed none); status 2 and a check that hangs leave
# the node alone; the node is SLURMD_NODENAME, else the short host name; the
# reference is passed when it can be read.
#   healthcheck_wrapper.sh <deploy folder> <work folder>
set -u
wrapper="$(realpath -m -- "$1")/slurm/kestrival-healthcheck" work=$(realpath -m -- "$2")
rm -rf "${work}"
mkdir -p "${work}/bin" || exit 1
cat >"${work}/bin/scontrol" <<EOS
#!/bin/sh
printf '%s\n' "\$@" >"${work}/scontrol.args"
EOS
# The stand-in answers what ANSWER says: "<status> <line>", or "hang".
cat >"${work}/kestrival" <<EOS
#!/bin/sh
printf '%s\n' "\$@" >"${work}/kestrival.args"
[ "\${ANSWER}" = hang ] && exec sleep 10
printf '%s' "\${ANSWER#* }"
[ -n "\${ANSWER#* }" ] && printf '\r\nsecond line\n'
exit "\${ANSWER%% *}"
EOS
chmod +x "${work}/bin/scontrol" "${work}/kestrival"
: >"${work}/fleet.json"

failures=0
# check <what> <answer> <node variable or -> <reference> <expected status> <expected scontrol args or ->
check() {
    local what=$1 answer=$2 node=$3 reference=$4 expected_status=$5 expected_args=$6
    rm -f "${work}/scontrol.args" "${work}/kestrival.args"
    local -a env=(PATH="${work}/bin:${PATH}" ANSWER="${answer}" KESTRIVAL="${work}/kestrival"
        KESTRIVAL_REFERENCE="${reference}" KESTRIVAL_HEALTH_TIMEOUT=1)
    [ "${node}" = - ] || env+=(SLURMD_NODENAME="${node}")
    env -u SLURMD_NODENAME "${env[@]}" sh "${wrapper}" 2>/dev/null
    local status=$? args=-
    [ -f "${work}/scontrol.args" ] && args=$(paste -sd '|' "${work}/scontrol.args")
    if [ "${status}" != "${expected_status}" ] || [ "${args}" != "${expected_args}" ]; then
        echo "FAILED: ${what}: status ${status}, scontrol ${args}; expected ${expected_status}, ${expected_args}"
        failures=$((failures + 1))
    fi
}
short_host=$(hostname -s)
check "healthy" "0 OK: 2 processors, 3 levels validated" n1 /none 0 -
check "slow: drained with the line" "1 SLOW: all-processor score 6100 MFLOPS, 26% below" n1 /none 1 \
    "update|nodename=n1|state=drain|reason=SLOW: all-processor score 6100 MFLOPS, 26% below"
check "wrong results on the short host name" "1 FAIL: processor 17 computed wrong results" - /none 1 \
    "update|nodename=${short_host}|state=drain|reason=FAIL: processor 17 computed wrong results"
check "unhealthy without a line" "1 " n1 /none 1 \
    "update|nodename=n1|state=drain|reason=FAIL: kestrival --health found the node unhealthy"
check "cannot judge: left alone" "2 no group for this machine in the reference" n1 /none 2 -
check "a check that hangs: left alone" hang n1 /none 124 -
check "healthy with a reference" "0 OK" n1 "${work}/fleet.json" 0 -
if [ "$(paste -sd ' ' "${work}/kestrival.args")" != "--health --reference ${work}/fleet.json" ]; then
    echo "FAILED: the reference was not passed: $(paste -sd ' ' "${work}/kestrival.args")"
    failures=$((failures + 1))
fi
[ "${failures}" = 0 ] && echo "the wrapper drains on status 1 alone, with the check's line"
exit $((failures > 0))
