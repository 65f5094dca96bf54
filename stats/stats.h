// Statistics of repeated measurements: how far one sample of results can be
// trusted, whether it drifts, and whether two samples of rates really differ.
//
// Plain free functions over std::span<const double> (a std::vector<double>
// converts to it). Nothing here keeps state, reads a clock or allocates beyond
// its own temporaries, so every function is safe to call from any thread.
//
// Missing values: a NaN stands for a measurement that does not exist (a
// repetition that failed, a configuration not run). The functions marked
// "NaN-aware" skip NaN values and work on the rest; a result that cannot be
// computed from what is left is NaN.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace stats {

// ---------------------------------------------------------------------------
// Descriptive statistics (all NaN-aware)

// The middle value; for an even count the mean of the two middle values.
// NaN when no value is left.
double median(std::span<const double> values);

// The arithmetic mean. NaN when no value is left.
double mean(std::span<const double> values);

// The smallest and the largest value. NaN when no value is left.
double minimum(std::span<const double> values);
double maximum(std::span<const double> values);

// The median absolute deviation from the median, median(|x - median(x)|),
// unscaled: multiply by 1.4826 to estimate the standard deviation of normally
// distributed values (robust_z does). Exactly 0 when more than half the values
// are equal. NaN when no value is left.
double median_absolute_deviation(std::span<const double> values);

// The p-quantile (0 <= p <= 1) by linear interpolation between order
// statistics, the definition most statistics packages use by default ("type 7"
// of Hyndman and Fan): with the n values sorted, x(1) <= ... <= x(n), and
// h = (n - 1) p + 1, the result is x(floor h) + (h - floor h) (x(floor h + 1) -
// x(floor h)). p = 0 gives the minimum, 1 the maximum and 0.5 the median. NaN
// when no value is left or p is outside 0 to 1.
double percentile(std::span<const double> values, double p);

// How many robust standard deviations x lies from the centre of its peers:
//     (x - median) / (1.4826 * mad),
// with median and mad (unscaled, as median_absolute_deviation gives) computed
// once over the peers. A value far out pulls neither, unlike a mean and a
// standard deviation. With mad == 0 (more than half the peers equal) the result
// is 0 for x == median and -infinity or +infinity otherwise, so a caller that
// flags by z alone should also ask for a minimum relative difference. NaN when
// any argument is NaN or mad is negative.
double robust_z(double x, double median, double mad);

// The sample standard deviation (divisor n - 1). Exactly 0 when all values are
// equal; NaN for fewer than two values.
double standard_deviation(std::span<const double> values);

// standard_deviation / mean, as a fraction (0.02 is 2%). Meant for positive
// data such as rates and scores. NaN for fewer than two values or a mean of 0.
double coefficient_of_variation(std::span<const double> values);

// ---------------------------------------------------------------------------
// Confidence interval of the median

// A distribution-free interval for the median from order statistics.
//
// Method: with the n values sorted, x(1) <= ... <= x(n), the interval
// [x(k), x(n+1-k)] contains the population median with probability
//     coverage(k) = 1 - 2 * P(B <= k - 1),   B ~ Binomial(n, 1/2),
// whatever the (continuous) distribution of the values. The function takes the
// largest k, that is the narrowest of these symmetric intervals, whose coverage
// is at least the level asked for. When even the full range x(1)..x(n) falls
// short of the level (for 95%: five values or fewer; five give 93.75%, three
// 75%), it returns the full range and its actual, lower coverage. The coverage
// is computed exactly, not by a normal approximation.
struct median_interval {
    // lower, upper and coverage are NaN and the ranks 0 when no value is left
    // or the level is not between 0 and 1.
    double lower = 0;            // x(lower_rank)
    double upper = 0;            // x(upper_rank)
    double coverage = 0;         // the interval's actual coverage probability, 0 to 1
    std::size_t lower_rank = 0;  // 1-based order statistics
    std::size_t upper_rank = 0;
    std::size_t count = 0;  // the values used
};

// NaN-aware. level: the coverage wanted, 0 < level < 1.
median_interval median_confidence_interval(std::span<const double> values, double level = 0.95);

// Half the interval's width relative to the median, (upper - lower) / (2 * median):
// 0.02 means the median is known to about +-2%. NaN when the interval rests on
// fewer than two values or the median is not greater than 0.
double relative_half_width(const median_interval& interval, double median);

// Everything a report shows about the spread of one result over repetitions.
struct spread {
    std::size_t count = 0;  // the values used (NaN values skipped)
    double median = 0;
    double mean = 0;
    double minimum = 0;
    double maximum = 0;
    double standard_deviation = 0;
    double coefficient_of_variation = 0;
    median_interval interval;  // 95%
};

spread summarize(std::span<const double> values);

// ---------------------------------------------------------------------------
// Drift across repetitions

// Spearman's rank correlation of the values against their position (0, 1, 2,
// ...): +1 when every value is larger than the one before, -1 when every value
// is smaller. Tied values get the mean of the ranks they span, and rho is the
// Pearson correlation of the ranks. NaN values are skipped but the others keep
// their positions. NaN for fewer than two values left or when all are equal.
double spearman_against_index(std::span<const double> values);

// Whether the values move steadily in one direction (for example a processor
// that slows down as it heats).
//
// Both conditions must hold, for at least three values:
//   - |rho| >= min_abs_rho, rho from spearman_against_index. The default 0.9
//     asks for a monotone sequence of up to four values and allows one swap of
//     neighbours at five. For values that are merely noisy (every order equally
//     likely) the chance of reaching it is 1/3 for three values, 1/12 for four
//     and five, 1/60 for six and below 1/100 from seven on; the second
//     condition keeps such chance orders from being flagged when the values
//     hardly differ.
//   - |relative_change| > min_relative_change, the change of the fitted line
//     from the first position to the last, relative to the median. The line's
//     slope is the Theil-Sen estimate (the median of the slopes between every
//     pair of values), which one stray value cannot pull the way it pulls a
//     least-squares fit or a plain last-minus-first.
struct drift_check {
    bool drift = false;
    double rho = 0;              // NaN when it cannot be computed
    double relative_change = 0;  // signed: -0.08 is a fall of 8% from first to last; NaN for
                                 // fewer than two values or a median not above 0
    std::size_t count = 0;       // the values used
};

drift_check detect_drift(std::span<const double> values, double min_abs_rho = 0.9,
                         double min_relative_change = 0.05);

// ---------------------------------------------------------------------------
// Student's t distribution

// The regularized incomplete beta function I_x(a, b), for a > 0, b > 0 and
// 0 <= x <= 1, by its continued fraction (evaluated with the modified Lentz
// method); accurate to about 1e-13. NaN for arguments out of range.
double incomplete_beta(double a, double b, double x);

// P(T <= t) for Student's t with df degrees of freedom (df > 0, not
// necessarily whole; df = infinity gives the standard normal distribution).
// Above 1e7 degrees of freedom the normal distribution stands in for it (off
// by at most about 2e-8). NaN for a NaN t or df out of range.
double student_t_cdf(double t, double df);

// The p-quantile (0 < p < 1) of Student's t with df > 0 degrees of freedom, or
// of the standard normal distribution when df is infinite: the t with
// student_t_cdf(t, df) == p, found by Newton steps on the tail probability
// kept inside a bisection bracket (above 1e7 degrees of freedom: the normal
// quantile with its Cornish-Fisher correction). Relative error below 1e-10 up
// to 1e5 degrees of freedom and below 1e-7 beyond, checked against 40-digit
// values for p from 0.51 to 0.9995. NaN for p or df out of range.
double student_t_quantile(double p, double df);

// ---------------------------------------------------------------------------
// Comparing two samples of rates

enum class verdict {
    faster,        // the run's rates are higher than the baseline's beyond the noise
    slower,        // ... lower beyond the noise
    within_noise,  // the interval of the ratio contains 1 (or, with a noise floor, reaches
                   // into 1 -+ threshold)
    no_verdict,    // too few usable rates on a side
};

// The outcome of compare_rates_robust. The ratio is run / baseline, so above 1
// means the run is faster.
struct robust_comparison {
    verdict outcome = verdict::no_verdict;  // the interval against 1, without a floor
    double ratio = 0;  // exp of the Hodges-Lehmann shift of the logarithms; NaN if a side
                       // has no usable rate
    double lower = 0;  // the interval of the ratio; NaN without a verdict
    double upper = 0;
    double coverage = 0;  // the interval's actual coverage probability, 0 to 1; NaN without
                          // a verdict
    double p_value = 0;   // two-sided exact Mann-Whitney p-value for "no shift"; NaN without
                          // a verdict
    std::size_t baseline_count = 0;  // usable rates on each side
    std::size_t run_count = 0;
};

// Whether the run's rates differ from the baseline's, by ranks, so that one odd
// repetition moves the result by at most one step of the ranks however far out
// it lies (an interval from the mean and standard deviation would widen or
// shift with the outlier's size).
//
// Method: on the logarithms of the rates, the n_b * n_r differences
// d = ln(run_j) - ln(baseline_i) of every pair, sorted, d(1) <= ... <= d(N).
//   - Estimate: the Hodges-Lehmann shift, the median of the d, exp-ed into a
//     ratio.
//   - Interval: [d(k), d(N + 1 - k)] exp-ed, which holds the true shift with
//     probability coverage(k) = 1 - 2 P(U <= k - 1), U the Mann-Whitney
//     statistic of samples of n_b and n_r under no difference. This assumes
//     only that both sides scatter alike apart from the shift. The function
//     takes the largest k, the narrowest such interval, whose coverage reaches
//     the level asked for.
//   - Few repetitions: when even the full range d(1)..d(N) falls short of the
//     level, the full range is returned with its actual, lower coverage, rather
//     than another method taking over: the interval stays the same kind of
//     object at every count and the caller sees the coverage it got. For 95%:
//     5 and 5 rates reach it (96.8%, ranks 3 and 23 of 25), as do 4 and 5
//     (96.8%, ranks 2 and 19 of 20), 4 and 4 (97.1%, the full range) and 3 and 5
//     (96.4%, the full range); 3 and 4 reach at most 94.3%, 3 and 3 90% and 2
//     and 2 66.7%. A bootstrap of the ratio of medians
//     was the other candidate; with three values a side its resampled medians
//     take a handful of values and its coverage is unknown, where this one's is
//     exact.
//   - p-value: U counts the pairs where the run's rate is the higher, a tie
//     counting one half; p = min(1, 2 min(P(U <= u), P(U >= u))), with a tie's
//     half step rounded towards no difference. U's distribution is computed
//     exactly when n_b * n_r <= 2500 (50 and 50) and from the normal
//     approximation with a continuity correction beyond. The smallest p-value
//     3 and 3 rates can give is 0.1, 5 and 5 give 0.0079.
//
// The verdict is faster when the whole interval lies above 1, slower when it
// lies below 1 and within_noise otherwise; judge_ratio applies a noise floor.
// Rates that are NaN, infinite, zero or negative are skipped. Fewer than two
// usable rates on a side give no_verdict (ratio still given when each side has
// one). Both sides without spread give an interval that is the point itself,
// which then decides: the measurements show no noise at all, so any difference
// they show is taken as real. Memory and time grow with n_b * n_r.
robust_comparison compare_rates_robust(std::span<const double> baseline,
                                       std::span<const double> run, double level = 0.95);

// The verdict of a ratio interval (run / baseline) with a noise floor: faster
// only when the whole interval lies above 1 + threshold, slower only when it
// lies below 1 - threshold, otherwise within_noise. A difference smaller than
// the threshold is not worth a verdict however certain it is, and one that may
// be that small is not called. threshold is a fraction (0.02 is 2%), 0 to below
// 1; no_verdict when it is out of range or a bound is NaN.
verdict judge_ratio(double lower, double upper, double threshold);

// ---------------------------------------------------------------------------
// Many tests at once

// The Benjamini-Hochberg procedure: which of m tests to call significant so that
// the expected share of false calls among all calls stays at or below q (for
// independent or positively dependent tests, such as the kernels of one run
// that a busy machine slows together). With the p-values sorted,
// p(1) <= ... <= p(m), it finds the largest i with p(i) <= i q / m and calls
// the tests of p(1)..p(i).
struct multiple_tests {
    std::vector<double> adjusted;  // per test, in the input's order: the smallest q at which
                                   // it would be called, min over j >= i of m p(j) / j, at
                                   // most 1; NaN for a NaN p-value
    std::vector<bool> called;      // adjusted <= q
    std::size_t calls = 0;
};

// p_values: one per test; NaN marks a test that could not be made, which is
// left out of m and never called. q: 0 < q < 1, else nothing is called.
multiple_tests benjamini_hochberg(std::span<const double> p_values, double q = 0.05);

// ---------------------------------------------------------------------------
// Repeating until the result is precise enough

// Defaults for "repeat until stable".
constexpr std::size_t MIN_REPETITIONS = 3;
constexpr std::size_t MAX_REPETITIONS = 10;
constexpr double PRECISE_HALF_WIDTH = 0.02;  // +-2% for the 95% interval of the median

enum class repeat_reason {
    below_minimum,  // fewer results than the minimum so far: go on
    imprecise,      // the interval is wider than the limit: go on
    precise,        // the interval is narrow enough: stop
    maximum,        // the maximum number of repetitions is reached: stop
};

struct repeat_advice {
    bool more = false;  // run another repetition
    repeat_reason reason = repeat_reason::below_minimum;
    double relative_half_width = 0;  // of the 95% interval of the median; NaN if not computed
    median_interval interval;        // the 95% interval of the median of the results so far
};

// results: the overall result of every repetition so far, in order; NaN for a
// repetition that gave none. Such a repetition counts toward max_repetitions
// (the run does stop) but not toward min_repetitions (the precision is judged
// on at least that many results). Stops once max_repetitions have run,
// whatever the precision; goes on while fewer than min_repetitions results
// exist; in between goes on while relative_half_width of the 95% interval of
// the median exceeds max_half_width.
// Note that with up to five values the 95% interval is the full range (see
// median_confidence_interval), so there the rule asks for max/min - 1 to be
// below about 4%.
repeat_advice advise_repetition(std::span<const double> results,
                                std::size_t min_repetitions = MIN_REPETITIONS,
                                std::size_t max_repetitions = MAX_REPETITIONS,
                                double max_half_width = PRECISE_HALF_WIDTH);

// ---------------------------------------------------------------------------
// Judging one value against its group (the fleet's slow rule)
//
// Every program that calls a machine or a processor slow or fast for its kind
// (kestrival-fleet over its reports, kestrival --health against the fleet's
// reference) asks this one function, so that they can never disagree.

// When a value is out of line with its group. A value is slow when its robust
// z, (x - median) / (1.4826 * MAD), is below -mad_k AND it lies more than
// min_deficit_percent below the median: the z alone would flag differences
// nobody acts on in a very tight group, the deficit alone would ignore how
// widely the group itself spreads. Fast is the mirror image. Groups smaller
// than min_group_size are not judged: with fewer values the median is one of
// two machines, and nobody can tell which of them is the odd one.
struct outlier_rule {
    double mad_k = 3.0;
    double min_deficit_percent = 5.0;
    std::size_t min_group_size = 3;
};

struct outlier_judgement {
    bool judged = false;  // false: group too small, or no usable median, MAD or value
    double value = 0;
    double median = 0;
    double z = 0;                // robust z; -/+infinity when the MAD is 0 and value != median
    double deficit_percent = 0;  // how far below the median, in percent; negative above it
    bool slow = false;
    bool fast = false;
};

// Judges value against a group of group_size values with the given median and
// (unscaled) MAD. Not judged when the group is smaller than the rule's
// minimum, the median is not a positive finite number, the MAD is not a
// finite number of 0 or more, or the value is not finite. With a MAD of 0
// (more than half the group equal) the z is infinite for any other value, so
// the minimum deficit alone decides.
outlier_judgement judge_against_group(double value, double median, double mad,
                                      std::size_t group_size, const outlier_rule& rule);

}  // namespace stats
