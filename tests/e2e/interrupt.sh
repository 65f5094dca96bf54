#!/bin/bash
# An interrupt (Ctrl-C) or a termination request during a run ends the
# progress line and the program with the usual status (130, 143); the reports
# of an earlier run stay as they were and no temporary file is left behind;
# after a complete repetition of a repeated run, the reports hold those.
#   interrupt.sh <program> <work folder>
prog=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
# Job control: without it the shell starts background programs with
# interrupts ignored, and the program rightly keeps ignoring them.
set -m

fail() {
    echo "$1"
    echo "--- stdout ---"
    tr '\r' '\n' <out.txt | tail -n 5
    echo "--- stderr ---"
    cat err.txt
    exit 1
}

for case in INT:130 TERM:143; do
    signal=${case%:*}
    expected=${case#*:}
    rm -f ./*
    for f in r.html r.txt r.json; do echo "earlier $f" >"$f"; done

    # A run of a minute or more; the signal comes once it is measuring.
    "$prog" -t 0.5 -j 1 -o r >out.txt 2>err.txt &
    pid=$!
    for _ in $(seq 1 300); do
        grep -q '\[  1%\]' out.txt 2>/dev/null && break
        sleep 0.1
    done
    grep -q '\[  1%\]' out.txt || { kill -KILL "$pid"; fail "SIG$signal: the run did not start"; }
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?

    [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, expected $expected"
    [ "$(tail -c 1 out.txt | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "SIG$signal: the progress line was not ended"
    for f in r.html r.txt r.json; do
        [ "$(cat "$f")" = "earlier $f" ] || fail "SIG$signal: $f was changed"
    done
    left=$(ls | grep -v -x -e out.txt -e err.txt -e r.html -e r.txt -e r.json)
    [ -z "$left" ] || fail "SIG$signal: files left behind: $left"
    echo "SIG$signal: status $status, line ended, earlier reports kept"
done

# A repeated run interrupted after a complete repetition: the reports hold
# the complete repetitions and say so, standard error names them, and the
# status is the interrupt's.
rm -f ./*
for f in r.html r.txt r.json; do echo "earlier $f" >"$f"; done
"$prog" --repeat 3 -t 0.05 -j 1 -o r >out.txt 2>err.txt &
pid=$!
for _ in $(seq 1 1200); do
    grep -q 'Rep 2/3 | ' out.txt 2>/dev/null && break
    sleep 0.1
done
grep -q 'Rep 2/3 | ' out.txt || { kill -KILL "$pid"; fail "repeat: repetition 2 did not start"; }
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 130 ] || fail "repeat: exit status $status, expected 130"
grep -qx 'kestrival: interrupted after 1 of 3 repetitions; the reports hold that one' err.txt ||
    fail "repeat: standard error does not name the complete repetition"
grep -q '"interrupted": true' r.json && grep -q '"repetitions_completed": 1' r.json ||
    fail "repeat: the JSON report is not marked as interrupted"
grep -q 'Repetitions        - 1: ' r.txt || fail "repeat: the text report is not this run's"
left=$(ls -A | grep -v -x -e out.txt -e err.txt -e r.html -e r.txt -e r.json)
[ -z "$left" ] || fail "repeat: files left behind: $left"
echo "repeat: status 130, the complete repetition reported"
