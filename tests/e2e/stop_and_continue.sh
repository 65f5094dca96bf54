#!/bin/sh
# A run stopped and continued, as Ctrl-Z and fg do, still ends and reports
# positive rates: a pause must not make the calibration run away.
#   stop_and_continue.sh <program> <work folder>
prog=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1

"$prog" -t 0.01 -j 1 -o stopped >out.txt 2>err.txt &
pid=$!
sleep 0.1
kill -STOP "$pid" 2>/dev/null
sleep 3
kill -CONT "$pid" 2>/dev/null
# A run of a few seconds; a run-away one is ended here rather than by the
# test's own time limit, so the output below tells what it was doing.
(
    sleep 60 &
    timer=$!
    trap 'kill "$timer"; exit 0' TERM
    wait "$timer" && kill -KILL "$pid"
) >/dev/null 2>&1 </dev/null &
watchdog=$!
wait "$pid"
status=$?
kill "$watchdog" 2>/dev/null

fail() {
    echo "$1"
    echo "--- stdout ---"
    tr '\r' '\n' <out.txt | tail -n 12
    echo "--- stderr ---"
    cat err.txt
    exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status, expected 0 (137: still running 60 s after the continue)"
grep -q '\[100%\] - Done!' out.txt || fail "the run did not report that it was done"
grep -Eq '^Manual         - [0-9.]*[1-9][0-9.]* ' out.txt || fail "the score is not a positive number"
if [ ! -f stopped.html ] || [ ! -f stopped.txt ]; then fail "a report is missing"; fi
echo "ended with status 0"
