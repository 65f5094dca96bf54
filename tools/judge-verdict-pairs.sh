#!/usr/bin/env bash
# Judges the pairs that tools/measure-verdict-pairs.sh recorded, by the two
# methods side by side:
#   - old: kestrival-compare as it stands (Welch's interval on the logarithms
#     against 1), read from its console tables;
#   - new: tools' verdict_pairs (the Hodges-Lehmann interval against 1 +- a
#     noise floor, Benjamini-Hochberg over the 24 kernels) at each floor, with
#     the interval at 95% and at 90%.
# For every pair it prints the score's verdicts and the kernels' counts, and
# at the end the totals per kind of pair: how many scores and kernels came out
# "no difference" (what "same" pairs should give) and "slower" (what "slowed"
# pairs should give).
#   tools/judge-verdict-pairs.sh [folder] [build folder]
#                                         (default build/measure-pairs, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build/measure-pairs}
build=${2:-build/release}
compare=$build/compare/kestrival-compare
verdicts=$build/tools/verdict_pairs
for program in "$compare" "$verdicts"; do
    if [ ! -x "$program" ]; then
        echo "judge-verdict-pairs.sh: $program is missing; build it first" >&2
        exit 2
    fi
done
floors="1 2 3 5"
floor_args=()
for f in $floors; do floor_args+=(-t "$f"); done

# One line per pair and method:
#   KIND PAIR old score VERDICT RATIO kernels SAME FASTER SLOWER
#   KIND PAIR newLEVEL-FLOOR score VERDICT RATIO kernels SAME FASTER SLOWER
judge_pair() { # kind, pair number
    local a="$folder/$1/pair-$2-a.json" b="$folder/$1/pair-$2-b.json"
    "$compare" "$a" "$b" 2>/dev/null | awk -v kind="$1" -v pair="$2" '
        /^Scores/ { section = "scores"; next }
        /^Kernel rates/ { section = "kernels"; next }
        /^$/ { section = "" }
        section == "scores" && / Manual / {
            score = $NF == "noise" ? "no-difference" : $NF
            ratio = $NF == "noise" ? $(NF - 5) : $(NF - 2)
        }
        section == "kernels" && $1 ~ /^[0-9]+$/ {
            if ($NF == "noise") same++; else if ($NF == "faster") faster++; else if ($NF == "slower") slower++
        }
        END { printf "%s %s old score %s %s kernels %d %d %d\n", kind, pair, score, ratio, same, faster, slower }'
    for level in 95 90; do
        "$verdicts" -l "$level" "${floor_args[@]}" "$a" "$b" |
            awk -v kind="$1" -v pair="$2" -v level="$level" '
            $3 == "score" && /Manual$/ { score[$2] = $10; ratio[$2] = $5 }
            $3 == "kernels" && /Manual$/ { faster[$2] = $5; slower[$2] = $7; same[$2] = $9 }
            END {
                for (f in score)
                    printf "%s %s new%s-%s%% score %s %s kernels %d %d %d\n", kind, pair, level,
                           f, score[f], ratio[f], same[f], faster[f], slower[f]
            }' | sort -t- -k2 -n
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in same slowed; do
    for a in "$folder/$kind"/pair-*-a.json; do
        [ -e "$a" ] || continue
        n=${a##*/pair-}
        n=${n%-a.json}
        if [ -e "$folder/$kind/pair-$n-b.json" ]; then judge_pair "$kind" "$n"; fi
    done
done | tee "$work/lines"

echo
echo "totals (scores: no difference / slower / faster of pairs; kernels: no difference / slower / faster of kernels):"
awk '{
        key = $1 " " $3
        pairs[key]++
        s_same[key] += $5 == "no-difference"; s_slow[key] += $5 == "slower"; s_fast[key] += $5 == "faster"
        k_same[key] += $8; k_fast[key] += $9; k_slow[key] += $10
     }
     END {
        for (key in pairs)
            printf "  %-18s scores %2d / %2d / %2d of %2d   kernels %3d / %3d / %3d of %3d (%.1f%% no difference)\n",
                   key, s_same[key], s_slow[key], s_fast[key], pairs[key],
                   k_same[key], k_slow[key], k_fast[key], 24 * pairs[key],
                   100 * k_same[key] / (24 * pairs[key])
     }' "$work/lines" | sort
