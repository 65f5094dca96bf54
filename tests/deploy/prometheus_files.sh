#!/usr/bin/env bash
# promtool on every metrics file kestrival's tests keep as golden files (a
# run's, a health check's, a screen's, a fleet's) and on the alert rules:
# `promtool check metrics` must accept each file without a word, `promtool
# check rules` the rules, and `promtool test rules` must see each alert fire
# on its series and stay quiet on the healthy ones.
#   prometheus_files.sh <deploy folder> <metrics file>...
set -u
deploy=$1
shift
if ! command -v promtool >/dev/null; then
    echo "SKIPPED: promtool is not installed (Debian package prometheus)"
    exit 77
fi
failures=0
for file in "$@"; do
    if ! lint=$(promtool check metrics <"${file}" 2>&1) || [ -n "${lint}" ]; then
        echo "FAILED: promtool check metrics ${file}: ${lint}"
        failures=$((failures + 1))
    fi
done
rules="${deploy}/prometheus/kestrival-rules.yml"
out=$(promtool check rules "${rules}" 2>&1) || {
    echo "FAILED: promtool check rules: ${out}"
    failures=$((failures + 1))
}
# A warning is a line that is neither the file's name nor its success.
if printf '%s\n' "${out}" | grep -v -e '^Checking ' -e 'SUCCESS' -e '^$' | grep -q .; then
    echo "FAILED: promtool check rules warns: ${out}"
    failures=$((failures + 1))
fi
out=$(cd "${deploy}/prometheus" && promtool test rules kestrival-rules.test.yml 2>&1) || {
    echo "FAILED: promtool test rules: ${out}"
    failures=$((failures + 1))
}
[ "${failures}" = 0 ] && echo "promtool accepts $# metrics files and the rules, and the rules' tests pass"
exit $((failures > 0))
