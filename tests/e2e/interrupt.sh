#!/bin/bash
# An interrupt (Ctrl-C) or a termination request during a run ends the
# progress line and the program with the usual status (130, 143); the reports
# of an earlier run stay as they were and no temporary file is left behind.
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
