#!/usr/bin/env python3
"""Writes a synthetic fleet of kestrival reports from one real report.

    fleet_synth.py BASE.json OUT_FOLDER N [--noise uniform|normal] [--spread 0.025]
                   [--seed 1] [--clean]

Every host's rates are the base report's times a factor of its own (uniform
within +-spread, or normal with spread as its standard deviation) and a small
per-kernel noise. Unless --clean, faults are planted, one host each, and
listed in OUT_FOLDER/../planted.txt as "kind host" lines:
  slow         every rate at 85% (a clock held down)
  slow_memory  four kernels at half speed (memory)
  slow_processor  one thread of the Optimized Multi core configuration at 70%
  wrong_results   a checksum failure in the Optimized Multi core configuration
  missing      a host in expected-hosts.txt that writes no report
expected-hosts.txt (beside OUT_FOLDER) lists every host, the missing one too.
"""
import argparse
import json
import math
import multiprocessing
import os
import random

MEMORY_KERNELS = (3, 7, 12, 21)


def scale_spread(spread, factor):
    if not isinstance(spread, dict):
        return
    for key in ("median", "mean", "minimum", "maximum", "standard_deviation"):
        if isinstance(spread.get(key), (int, float)):
            spread[key] *= factor
    interval = spread.get("median_interval")
    if isinstance(interval, dict):
        for key in ("lower", "upper"):
            if isinstance(interval.get(key), (int, float)):
                interval[key] *= factor


def shape_configuration(conf, factor, kernel_factor, rng, slow_thread):
    """Scales one configuration: kernel_factor(k) on top of the host's factor."""
    log_sum, count = 0.0, 0
    noise = {}
    for entry in conf.get("kernels", []):
        k = entry.get("kernel")
        n = factor * kernel_factor(k) * (1 + rng.uniform(-0.005, 0.005))
        noise[k] = n
        if isinstance(entry.get("rate"), (int, float)):
            entry["rate"] *= n
            log_sum += math.log(n)
            count += 1
        scale_spread(entry.get("spread"), n)
    mean_factor = math.exp(log_sum / count) if count else factor
    if isinstance(conf.get("score"), (int, float)):
        conf["score"] *= mean_factor
    scale_spread(conf.get("score_spread"), mean_factor)
    threads = conf.get("per_thread") or []
    for t, thread in enumerate(threads):
        slow = 0.7 if t == slow_thread else 1.0
        thread["rates"] = [r * noise.get(i + 1, factor) * slow * (1 + rng.uniform(-0.01, 0.01))
                           if isinstance(r, (int, float)) else r
                           for i, r in enumerate(thread.get("rates", []))]
    return mean_factor


def ensure_threads(conf, count):
    """Gives a configuration per-thread rates for count threads when the base has
    fewer (a slow processor stands out only among three or more siblings)."""
    if len(conf.get("per_thread") or []) >= min(count, 3) or count < 2:
        return
    rates = [e.get("rate") for e in conf.get("kernels", [])]
    conf["per_thread"] = [{"thread": t, "processor": t, "started": True,
                           "rates": [r / count if isinstance(r, (int, float)) else r for r in rates]}
                          for t in range(count)]


def make_host(base_text, host, fault, rng, args):
    report = json.loads(base_text)
    report["host"] = host
    report["scheduler"] = {"system": "slurm", "job": "4242", "array_job": "4242",
                           "array_task": host[4:], "node": host}
    if args.noise == "uniform":
        factor = 1 + rng.uniform(-args.spread, args.spread)
    else:
        factor = rng.gauss(1, args.spread)
    if fault == "slow":
        factor *= 0.85
    kernel_factor = (lambda k: 0.5 if k in MEMORY_KERNELS else 1.0) if fault == "slow_memory" \
        else (lambda k: 1.0)
    log_sum, count = 0.0, 0
    for build in report.get("builds", []):
        build_factors = []
        for conf in build.get("configurations", []):
            if conf.get("copy_of"):
                continue
            slow_thread = -1
            if conf.get("configuration") == "Multi core":
                ensure_threads(conf, int(conf.get("threads") or report.get("cores_used") or 1))
                if fault == "slow_processor" and build.get("build") == "Optimized":
                    slow_thread = 1
            f = shape_configuration(conf, factor, kernel_factor, rng, slow_thread)
            build_factors.append(f)
        if build_factors and isinstance(build.get("score"), (int, float)):
            f = math.exp(sum(map(math.log, build_factors)) / len(build_factors))
            build["score"] *= f
            scale_spread(build.get("score_spread"), f)
            log_sum += math.log(f)
            count += 1
    overall = math.exp(log_sum / count) if count else factor
    if isinstance(report.get("overall_result"), (int, float)):
        report["overall_result"] *= overall
    scale_spread(report.get("overall_spread"), overall)
    for repetition in report.get("repetitions", []):
        if isinstance(repetition.get("overall_result"), (int, float)):
            repetition["overall_result"] *= overall
    if fault == "wrong_results":
        report["validation"] = {"passed": False, "notes": [], "failures": [{
            "configuration": "Multi core", "build": "Optimized", "thread": 1, "pass": 3,
            "kernel": 7, "checksum": "0x1.0000000000001p+3", "expected": "0x1p+3"}]}
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base")
    parser.add_argument("out")
    parser.add_argument("count", type=int)
    parser.add_argument("--noise", choices=("uniform", "normal"), default="uniform")
    parser.add_argument("--spread", type=float, default=0.025)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--clean", action="store_true")
    args = parser.parse_args()
    with open(args.base, encoding="utf-8") as f:
        base = json.load(f)
    for build in base.get("builds", []):
        if build.get("build") == "Optimized":
            for conf in build.get("configurations", []):
                if conf.get("configuration") == "Multi core":
                    ensure_threads(conf, max(4, int(conf.get("threads") or 1)))
    base_text = json.dumps(base)
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    width = len(str(args.count))
    hosts = ["node" + str(i).zfill(width) for i in range(args.count)]
    faults = {}
    if not args.clean:
        picks = rng.sample(range(args.count), 6)
        for kind, index in zip(("slow", "slow", "slow_memory", "slow_processor", "wrong_results",
                                "missing"), picks):
            faults[hosts[index]] = kind
    parent = os.path.dirname(os.path.abspath(args.out))
    with open(os.path.join(parent, "planted.txt"), "w", encoding="utf-8") as planted:
        for host, kind in sorted(faults.items()):
            planted.write(f"{kind} {host}\n")
    with open(os.path.join(parent, "expected-hosts.txt"), "w", encoding="utf-8") as expected:
        expected.write("".join(h + "\n" for h in hosts))
    jobs = [(base_text, host, faults.get(host), args.seed * 1000003 + i, args)
            for i, host in enumerate(hosts) if faults.get(host) != "missing"]
    with multiprocessing.Pool() as pool:
        for _ in pool.imap_unordered(write_host, jobs, chunksize=64):
            pass


def write_host(job):
    base_text, host, fault, seed, args = job
    report = make_host(base_text, host, fault, random.Random(seed), args)
    # Written as kestrival writes its reports: a line a field, two blanks an
    # indentation level.
    with open(os.path.join(args.out, host + ".json"), "w", encoding="utf-8") as f:
        f.write(json.dumps(report, indent=2))


if __name__ == "__main__":
    main()
