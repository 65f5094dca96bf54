#!/bin/sh
# The report folder vanishes during the run (as a full or removed disk would
# make the writes fail after the start-up check): the run's reports are kept
# in the temporary folder, standard error says where, and the status is 1.
#   lost_folder.sh <program> <work folder>
prog=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir/out" "$dir/tmp" && cd "$dir" || exit 1
dir=$(pwd)

TMPDIR="$dir/tmp" "$prog" -t 0.01 -j 1 -o out/r >out.txt 2>err.txt &
pid=$!
# The folder goes once the start-up check has passed.
tries=0
until grep -q 'Running parameters' out.txt 2>/dev/null || [ $tries -ge 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
rm -rf out
wait "$pid"
status=$?

fail() {
    echo "$1"
    echo "--- stderr ---"
    cat err.txt
    ls -la tmp
    exit 1
}
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
for ext in html txt json; do
    grep -q "could not write the report \"out/r.$ext\"" err.txt || fail "no line names out/r.$ext"
    set -- tmp/r-*."$ext"
    [ -s "$1" ] || fail "no r-<date>.$ext in the temporary folder"
    grep -q "this run's report \"out/r.$ext\" is instead in \"$dir/tmp/r-[0-9TZ]*.$ext\"" err.txt ||
        fail "standard error does not say where r.$ext went"
done
grep -q '"program": "kestrival"' tmp/r-*.json || fail "the kept JSON report is not a report"
echo "reports kept in the temporary folder, status 1"
