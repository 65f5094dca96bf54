#!/bin/bash
# An interrupt (Ctrl-C) or a termination request ends the screen at its next
# repetition: the line on standard output and the report say what ran
# ("interrupted": true), and the status is the request's (130, 143).
#   screen_interrupt.sh <program> <work folder>
prog=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
# Job control: without it the shell starts background programs with
# interrupts ignored, and the program rightly keeps ignoring them.
set -m

fail() {
    echo "$1"
    echo "--- stdout ---"
    cat out.txt
    echo "--- stderr ---"
    cat err.txt
    exit 1
}

for case in INT:130 TERM:143; do
    signal=${case%:*}
    expected=${case#*:}
    rm -f ./*
    start=$(date +%s%N)
    "$prog" --screen --duration 1h --processors 0 --kernel 1 -o r >out.txt 2>err.txt &
    pid=$!
    sleep 1
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, expected $expected"
    grep -Eq '^OK: screened 1 processor at [0-9]+ levels? for [0-9]+ s, [0-9]+ rounds?, [0-9]+ repetitions checked, no miscompare \(interrupted\)$' out.txt ||
        fail "SIG$signal: no line saying what ran"
    grep -q '"interrupted": true' r.json || fail "SIG$signal: the report does not say it was interrupted"
    [ "$took" -lt 5000 ] || fail "SIG$signal: took $took ms to stop"
    echo "SIG$signal: status $status, line and report of what ran, stopped after $took ms"
done
