#!/usr/bin/env bash
# Prints the summary of tools/ci/test-all.sh from ctest's JUnit files: per suite
# how many tests passed, failed and were skipped, then every skipped test with
# its reason and every failed one, then one closing line. Exits 1 when a test
# failed or a suite left no file (its build failed), else 0.
#
#   tools/ci/test-summary.sh <suite>=<junit.xml> ... [<suite>=!<why it did not run>]
#
# A skip's reason is GoogleTest's message ("file:line: Skipped" and the text
# after it), else the text of the first output line that begins "SKIPPED:",
# else the first line of the test's output. A test disabled by the build's
# configuration counts as skipped.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: $0 <suite>=<junit.xml> ..." >&2
    exit 2
fi

summarize() {
    awk -v suite="$1" '
        function unescape(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
            return s
        }
        function attribute(line, key,    rest) {
            rest = substr(line, index(line, " " key "=\"") + length(key) + 3)
            return unescape(substr(rest, 1, index(rest, "\"") - 1))
        }
        function finish(    reason, i, n, lines, after) {
            if (name == "") return
            if (status == "notrun" || status == "disabled") {
                reason = ""
                n = split(output, lines, "\n")
                for (i = 1; i <= n && reason == ""; i++) {
                    if (after) {
                        if (lines[i] ~ /^\[  SKIPPED \]/) break
                        reason = lines[i]
                    } else if (lines[i] ~ /: Skipped$/) {
                        after = 1
                    }
                }
                # A test that skips on its own says why on a line that
                # begins "SKIPPED:", often after lines saying what it checks.
                for (i = 1; i <= n && reason == "" && !after; i++)
                    if (lines[i] ~ /^(-- )?[ \t]*SKIPPED:/) {
                        reason = lines[i]
                        sub(/^(-- )?[ \t]*SKIPPED:[ \t]*/, "", reason)
                    }
                for (i = 1; i <= n && reason == "" && !after; i++)
                    if (lines[i] !~ /^[ \t]*$/) reason = lines[i]
                sub(/^-- /, "", reason)
                if (status == "disabled") reason = "disabled by the build'"'"'s configuration"
                if (reason == "") reason = "no reason given"
                skipped++
                printf "skip\t  %s: %s (%s)\n", suite, name, reason
            } else if (status == "fail") {
                failed++
                printf "fail\t  %s: %s\n", suite, name
            } else {
                passed++
            }
            name = ""
        }
        /<testcase / { finish(); name = attribute($0, "name"); status = attribute($0, "status")
                       output = ""; in_output = 0; next }
        /<system-out>/ {
            line = $0; sub(/.*<system-out>/, "", line)
            in_output = 1
        }
        in_output {
            if (line == "") line = $0
            if (index(line, "</system-out>")) { sub(/<\/system-out>.*/, "", line); in_output = 0 }
            output = output unescape(line) "\n"
            line = ""
        }
        /<\/testcase>/ { finish() }
        END {
            finish()
            printf "counts\t%d %d %d\n", passed, failed, skipped
        }
    ' "$2"
}

counts=""
skips=""
fails=""
status=0
not_run=0
width=0
for pair in "$@"; do
    suite=${pair%%=*}
    [ ${#suite} -le "${width}" ] || width=${#suite}
done
for pair in "$@"; do
    suite=${pair%%=*}
    file=${pair#*=}
    label=$(printf '%-*s' "$((width + 1))" "${suite}:")
    if [ "${file#!}" != "${file}" ]; then
        counts+="${label}  not run: ${file#!}"$'\n'
        not_run=1
        continue
    fi
    if [ ! -s "${file}" ]; then
        counts+="${label}  no test results (the suite stopped before its tests ran)"$'\n'
        status=1
        continue
    fi
    result=$(summarize "${suite}" "${file}")
    read -r passed failed skipped <<<"$(printf '%s\n' "${result}" | sed -n 's/^counts\t//p')"
    counts+="${label}  ${passed} passed, ${failed} failed, ${skipped} skipped"$'\n'
    skips+=$(printf '%s\n' "${result}" | sed -n 's/^skip\t//p')$'\n'
    fails+=$(printf '%s\n' "${result}" | sed -n 's/^fail\t//p')$'\n'
    [ "${failed}" -eq 0 ] || status=1
done

echo "=== Summary ==="
printf '%s' "${counts}"
if printf "%s" "${skips}" | grep -q .; then
    echo "Skipped:"
    printf '%s\n' "${skips}" | grep .
fi
if printf "%s" "${fails}" | grep -q .; then
    echo "Failed:"
    printf '%s\n' "${fails}" | grep .
fi
total_skipped=$(printf '%s' "${skips}" | grep -c . || true)
if [ "${status}" -ne 0 ]; then
    echo "Some tests FAILED or did not run."
else
    message="Every test passed"
    [ "${total_skipped}" -eq 0 ] || message="Every test that ran passed; ${total_skipped} skipped (listed above)"
    [ "${not_run}" -eq 0 ] || message+="; a suite did not run (said above)"
    echo "${message}."
fi
exit "${status}"
