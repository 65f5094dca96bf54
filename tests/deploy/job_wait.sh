#!/usr/bin/env bash
# The wait that kestrival-job.yaml's header tells users to run, and the one
# of kestrival-screen-job.yaml, each taken from its header and run as written against a kubectl stand-in that answers
# with a Job's status in turn: the wait must end once the Job is Complete or
# Failed (a failed index, the deadline; with the interim conditions newer
# clusters add first), and go on while it runs. The stand-in renders each
# status with the real kubectl's JSONPath offline (kubectl label --local),
# so the expression is read by kubectl itself; no cluster is needed.
#   job_wait.sh <deploy folder> <work folder>
# Exit 77 (skipped) when kubectl is not installed.
set -u
kubernetes="$(realpath -m -- "$1")/kubernetes" work=$(realpath -m -- "$2")
kubectl=$(command -v kubectl) || { echo "SKIPPED: kubectl is not installed (it renders the wait's JSONPath)"; exit 77; }
failures=0
# The manifest and the Job its wait asks about.
for pair in kestrival-job.yaml:kestrival kestrival-screen-job.yaml:kestrival-screen; do
manifest="${kubernetes}/${pair%%:*}" name=${pair#*:}
rm -rf "${work}"
mkdir -p "${work}/bin" "${work}/status" || exit 1

# The header's wait: the "until" line and its continuation, without "# ".
wait_command=$(sed -n '/^#   until kubectl get job/,/done$/s/^#  *//p' "${manifest}")
[[ "${wait_command}" == until*done ]] || { echo "FAILED: no wait in the header of ${manifest}"; exit 1; }
wait_command=${wait_command//sleep 30/sleep 0}

# kubectl get job/<name> -o jsonpath=...: the next status of the list.
cat >"${work}/bin/kubectl" <<EOS
#!/bin/sh
[ "\$1 \$2 \$3" = "get job/${name} -o" ] || { echo "stand-in: unexpected kubectl \$*" >&2; exit 1; }
n=\$(( \$(cat "${work}/calls" 2>/dev/null || echo 0) + 1 ))
echo "\${n}" >"${work}/calls"
status="${work}/status/\${n}.yaml"
[ -f "\${status}" ] || { echo "stand-in: the wait asked again after the last status" >&2; exit 1; }
exec "${kubectl}" label --local -f "\${status}" probe=1 "\$3" "\$4"
EOS
chmod +x "${work}/bin/kubectl"

job() {
    printf 'apiVersion: batch/v1\nkind: Job\nmetadata: {name: %s}\n' "${name}"
    printf 'spec: {template: {spec: {restartPolicy: Never, containers: [{name: k, image: k}]}}}\n'
    # A Job that has just started has no conditions at all.
    [ $# -gt 0 ] || { printf 'status: {}\n'; return; }
    printf 'status:\n  conditions:\n'
    local condition
    for condition in "$@"; do
        printf '  - {type: %s, status: "%s"}\n' "${condition%=*}" "${condition#*=}"
    done
}

# check <what> <expected calls> <status>... : each status is a list of
# Type=True|False conditions, "|" between them; the wait must return after
# exactly the expected number of answers.
check() {
    local what=$1 expected=$2 n=0 status
    shift 2
    rm -f "${work}"/status/*.yaml "${work}/calls"
    for status in "$@"; do
        n=$((n + 1))
        IFS='|' read -r -a conditions <<<"${status}"
        [ "${status}" = - ] && conditions=()
        job "${conditions[@]}" >"${work}/status/${n}.yaml"
    done
    PATH="${work}/bin:${PATH}" timeout 10 sh -c "${wait_command}" 2>"${work}/stderr"
    local status=$? calls
    calls=$(cat "${work}/calls" 2>/dev/null || echo 0)
    if [ "${status}" != 0 ] || [ "${calls}" != "${expected}" ] || [ -s "${work}/stderr" ]; then
        echo "FAILED: ${pair%%:*}: ${what}: the wait ended with status ${status} after ${calls} answers, expected 0 after ${expected}: $(head -n 1 "${work}/stderr")"
        failures=$((failures + 1))
    fi
}
check "every pod passed" 3 - "Suspended=False" "Complete=True"
check "a failed index (wrong results)" 2 - "Failed=True"
check "a failed index, with the interim condition of newer clusters" 3 - "FailureTarget=True" \
    "FailureTarget=True|Failed=True"
check "every pod passed, with the interim condition of newer clusters" 3 - "SuccessCriteriaMet=True" \
    "SuccessCriteriaMet=True|Complete=True"
check "the deadline passed" 2 "Suspended=False" "Failed=True"
check "a condition that is not true does not end it" 3 "Failed=False" "Complete=False" "Complete=True"
done
[ "${failures}" = 0 ] && echo "the documented wait ends on Complete and on Failed, and only then"
exit $((failures > 0))
