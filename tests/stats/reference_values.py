#!/usr/bin/env python3
"""Reference values for stats_test.cpp, computed independently of the C++ code.

Uses mpmath (50 significant digits) for Student's t and the incomplete beta
function, and exact fractions for the binomial coverages. Run it to reproduce
the constants pasted into the tests:  python3 tests/stats/reference_values.py
"""
from fractions import Fraction
from math import comb

import mpmath as mp

mp.mp.dps = 50


def t_cdf(t, df):
    if df == mp.inf:
        return mp.ncdf(t)
    # P(|T| < t) = I_y(1/2, df/2) with y = t^2 / (df + t^2)
    inner = mp.betainc(mp.mpf(1) / 2, df / 2, 0, t * t / (df + t * t), regularized=True)
    return (1 + inner) / 2 if t >= 0 else (1 - inner) / 2


def t_quantile(p, df):
    """Bisection on the distribution function, 200 halvings of a bracket."""
    p = mp.mpf(p)
    low, high = (mp.mpf(-1000), mp.mpf(1000)) if df < 50 else (mp.mpf(-10), mp.mpf(10))
    for _ in range(200):
        middle = (low + high) / 2
        if t_cdf(middle, df) < p:
            low = middle
        else:
            high = middle
    return (low + high) / 2


print("// incomplete_beta(a, b, x)")
for a, b, x in [(0.5, 0.5, 0.3), (2, 3, 0.4), (5, 0.5, 0.9), (0.5, 5, 0.01), (30, 40, 0.45),
                (1.25, 2.75, 0.999)]:
    v = mp.betainc(a, b, 0, x, regularized=True)
    print(f"{{{a}, {b}, {x}, {mp.nstr(v, 17)}}},")

print("// student_t_quantile(p, df)")
for p, df in [(0.975, 1), (0.975, 2), (0.975, 4), (0.975, 10), (0.975, 2.5), (0.975, 3.7),
              (0.975, 30), (0.995, 1.3), (0.9995, 7), (0.95, 5), (0.025, 6), (0.6, 3),
              (0.975, 1e5), (0.975, mp.inf)]:
    dfm = mp.mpf(df) if df != mp.inf else mp.inf
    print(f"{{{p}, {df}, {mp.nstr(t_quantile(p, dfm), 17)}}},")


print("// median interval coverage: n, rank, coverage")
for n in [1, 2, 3, 5, 6, 8, 9, 10, 20, 50]:
    def cov(k):
        return 1 - 2 * Fraction(sum(comb(n, i) for i in range(k)), 2 ** n)
    k = 1
    while k + 1 <= (n + 1) // 2 and cov(k + 1) >= Fraction(95, 100):
        k += 1
    print(n, k, n + 1 - k, float(cov(k)), cov(k))


# The rank comparison, by brute force: U's distribution by listing every way to
# split the n_b + n_r ranks between the sides (no recurrence), the pairwise
# ratios in exact arithmetic and the logarithms at 50 digits.
from itertools import combinations


def u_distribution(nb, nr):
    counts = [0] * (nb * nr + 1)
    for base_ranks in combinations(range(nb + nr), nb):
        base = set(base_ranks)
        run_ranks = [i for i in range(nb + nr) if i not in base]
        counts[sum(1 for b in base_ranks for r in run_ranks if r > b)] += 1
    total = sum(counts)
    return [Fraction(c, total) for c in counts]


def hodges_lehmann(base, run, level=Fraction(95, 100)):
    dist = u_distribution(len(base), len(run))
    cumulative = [sum(dist[:u + 1]) for u in range(len(dist))]
    diffs = sorted(mp.log(r) - mp.log(b) for b in base for r in run)
    n = len(diffs)
    k = 1
    while k + 1 <= (n + 1) // 2 and 1 - 2 * cumulative[k] >= level:
        k += 1
    coverage = 1 - 2 * cumulative[k - 1]
    middle = diffs[n // 2] if n % 2 else (diffs[n // 2 - 1] + diffs[n // 2]) / 2
    u = sum(Fraction(1) if r > b else Fraction(1, 2) if r == b else 0 for b in base for r in run)
    pairs = len(diffs)
    toward = -(-u // 1) if u <= Fraction(pairs, 2) else u // 1
    tail = min(toward, pairs - toward)
    p = min(Fraction(1), 2 * cumulative[int(tail)])
    return [mp.nstr(v, 17) for v in (mp.exp(middle), mp.exp(diffs[k - 1]), mp.exp(diffs[n - k]))] \
        + [k, coverage, float(coverage), p, float(p)]


print("// compare_rates_robust(baseline, run): ratio, lower, upper, k, coverage, p")
for base, run in [([1000, 1010, 990, 1005, 995], [930, 940, 925, 935, 945]),
                  ([100, 104, 98, 101, 99], [103, 97, 105, 102, 100]),
                  ([50.0, 50.5, 49.8, 50.2], [47.0, 46.1, 47.9, 46.5, 47.2]),
                  ([3366, 3437, 4244], [3400, 3900, 3500, 3650])]:
    print(base, run, hodges_lehmann(base, run))

print("// U distribution tails P(U <= u): nb, nr, [u: P]")
for nb, nr in [(2, 2), (3, 3), (3, 4), (3, 5), (4, 4), (4, 5), (5, 5), (6, 7)]:
    dist = u_distribution(nb, nr)
    print(nb, nr, [(u, sum(dist[:u + 1])) for u in range(min(6, len(dist)))])
