#!/bin/bash
# A console that goes away during the run (its reader stopped reading, as in
# "kestrival | head -c 300") neither ends the program nor loses the run: it
# still writes its reports and ends with the status of a normal run.
#   closed_console.sh <program> <work folder>
prog=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1

"$prog" -t 0.01 -j 1 -o r 2>err.txt | head -c 300 >/dev/null
status=${PIPESTATUS[0]}

fail() {
    echo "$1"
    echo "--- stderr ---"
    cat err.txt
    exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status, expected 0 (141: ended by SIGPIPE)"
for f in r.html r.txt r.json; do
    [ -s "$f" ] || fail "the report $f is missing"
done
grep -q '^Comment            - ' r.txt || fail "r.txt is not a whole report"
echo "status 0 and every report written"
