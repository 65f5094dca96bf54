#!/usr/bin/env bash
# Question: how do two builds of kestrival-compare (before and after a change
# of its verdicts, or one with other options) judge the same recorded pairs?
# Answer: the table of verdicts per noise floor in docs/statistics.md ("Is a
# difference real?"), from the pairs of measure-verdict-pairs.sh.
#
# Judges the recorded pairs of tools/measure/measure-verdict-pairs.sh with two builds
# of kestrival-compare side by side, for example the one before a change of
# its verdicts and the one after:
#   tools/measure/compare-verdict-methods.sh OLD-PROGRAM NEW-PROGRAM [folder] [-- options for NEW]
# For every pair it prints the build scores' verdicts (a Manual run's:
# its configuration's) and the kernels' counts
# under each program, and at the end per kind of pair ("same": two runs of
# one machine back to back; "slowed": the second run sharing its processor):
# how many scores and kernels came out "no difference" and how many scores
# "slower". Only the console tables are read, so any build of the program does.
set -euo pipefail
if [ $# -lt 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "compare-verdict-methods.sh: expected the old and the new kestrival-compare programs" >&2
    exit 2
fi
old=$1 new=$2
shift 2
folder=build/measure-pairs
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    folder=$1
    shift
fi
[ "${1:-}" = "--" ] && shift
new_options=("$@")

# KIND PAIR METHOD score-same score-slower score-faster kernel-same kernel-slower kernel-faster
judge() { # program label kind pair [options]
    local program=$1 label=$2 kind=$3 pair=$4
    shift 4
    "$program" "$@" "$folder/$kind/pair-$pair-a.json" "$folder/$kind/pair-$pair-b.json" 2>/dev/null |
        awk -v label="$label" -v kind="$kind" -v pair="$pair" '
        function verdict() { return $NF == "noise" ? "same" : $NF }
        /^Scores/ { section = "scores"; next }
        /^Kernel rates/ { section = "kernels"; next }
        /^$/ { section = "" }
        # A build score, or where a build has none (a Manual run) its
        # configuration scores.
        section == "scores" && / Build score / { judged = $NF != "-"; if (judged) s[verdict()]++; next }
        section == "scores" && !judged && $NF != "-" && $1 != "Build" && $1 != "Verdicts:" &&
            $1 != "With" && $1 != "copy:" && $1 != "No" { s[verdict()]++ }
        section == "kernels" && $1 ~ /^[0-9]+$/ { k[verdict()]++ }
        END {
            printf "%s %s %s %d %d %d %d %d %d\n", kind, pair, label, s["same"], s["slower"],
                   s["faster"], k["same"], k["slower"], k["faster"]
        }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in same slowed; do
    for a in "$folder/$kind"/pair-*-a.json; do
        [ -e "$a" ] || continue
        n=${a##*/pair-}
        n=${n%-a.json}
        [ -e "$folder/$kind/pair-$n-b.json" ] || continue
        judge "$old" old "$kind" "$n"
        judge "$new" new "$kind" "$n" ${new_options[@]+"${new_options[@]}"}
    done
done | sort -k1,1 -k2,2n -k3,3r | tee "$work/lines"

echo
echo "totals (build scores and kernels; no difference / slower / faster):"
awk '{
        key = $1 " " $3
        pairs[key]++
        ss[key] += $4; sl[key] += $5; sf[key] += $6; ks[key] += $7; kl[key] += $8; kf[key] += $9
     }
     END {
        for (key in pairs) {
            scores = ss[key] + sl[key] + sf[key]; kernels = ks[key] + kl[key] + kf[key]
            printf "  %-11s %2d pairs  scores %2d / %2d / %2d of %2d   kernels %3d / %3d / %3d of %3d (%.1f%% no difference)\n",
                   key, pairs[key], ss[key], sl[key], sf[key], scores, ks[key], kl[key], kf[key],
                   kernels, kernels ? 100 * ks[key] / kernels : 0
        }
     }' "$work/lines" | sort
