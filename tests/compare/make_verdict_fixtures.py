#!/usr/bin/env python3
# Writes the verdict fixtures: repeated runs of 24 kernels whose rates differ
# by a known factor, from the template of repeat_desk.json.
#   verdict_base:          every rate times 1, five repetitions within +-1%
#   verdict_same:          the same within 0.5%, the repetitions in another order
#   verdict_slow8:         the Optimized build 8% slower, Non optimized the same
#   verdict_base_outlier:  verdict_base with its third repetition 15% slow
#   verdict_slow8_outlier: verdict_slow8 with its third repetition 30% slow
#   verdict_three:         verdict_slow8 with three repetitions only
import copy, json, math, os, sys

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "results", "fixtures")
template = json.load(open(os.path.join(fixtures, "repeat_desk.json")))
FACTORS = [1.000, 1.010, 0.990, 1.005, 0.995]
BUILDS = ["Non optimized", "Optimized"]


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def median(values):
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def build_json(name, rates):
    score = round(geomean(rates), 4)
    kernels = [{"kernel": k + 1, "title": "Kernel %d" % (k + 1), "rate": round(r, 4)}
               for k, r in enumerate(rates)]
    config = {"configuration": "Single core", "threads": 1, "time_per_kernel": 0.05,
              "wall_seconds": 1.5, "copy_of": None, "score": score, "mp_ratio": None,
              "kernels": kernels}
    return {"build": name, "score": score, "ratio": None, "configurations": [config]}


def run(multipliers, factors, outlier=None, outlier_factor=0.85):
    reps = []
    for r, f in enumerate(factors):
        if outlier is not None and r == outlier:
            f *= outlier_factor
        builds = [build_json(b, [100.0 * (1 + k) * (1 + 2 * i) * multipliers[b] * f
                                 for k in range(24)]) for i, b in enumerate(BUILDS)]
        overall = round(geomean([b["score"] for b in builds]), 4)
        reps.append({"repetition": r + 1, "overall_result": overall,
                     "validation": {"passed": True, "failures": [], "notes": []},
                     "builds": builds})
    report = copy.deepcopy(template)
    report["time_per_kernel"] = 0.05
    report["repetition_count"] = len(reps)
    report["repetitions"] = reps
    medians = []
    for i, b in enumerate(BUILDS):
        rates = [median([rep["builds"][i]["configurations"][0]["kernels"][k]["rate"]
                         for rep in reps]) for k in range(24)]
        medians.append(build_json(b, rates))
    report["builds"] = medians
    report["overall_result"] = round(geomean([b["score"] for b in medians]), 4)
    report.pop("overall_spread", None)
    for key in list(report):
        if key.endswith("_spread"):
            report.pop(key)
    return report


cases = {
    "verdict_base": run({"Non optimized": 1, "Optimized": 1}, FACTORS),
    "verdict_same": run({"Non optimized": 1.005, "Optimized": 0.995}, FACTORS[2:] + FACTORS[:2]),
    "verdict_slow8": run({"Non optimized": 1, "Optimized": 0.92}, FACTORS[1:] + FACTORS[:1]),
    "verdict_base_outlier": run({"Non optimized": 1, "Optimized": 1}, FACTORS, outlier=2),
    "verdict_slow8_outlier": run({"Non optimized": 1, "Optimized": 0.92},
                                 FACTORS[1:] + FACTORS[:1], outlier=2, outlier_factor=0.7),
    "verdict_three": run({"Non optimized": 1, "Optimized": 0.92}, FACTORS[:3]),
}
for name, report in cases.items():
    with open(os.path.join(fixtures, name + ".json"), "w") as out:
        json.dump(report, out, indent=1)
        out.write("\n")
