// Student's t distribution: its distribution function through the regularized
// incomplete beta function, and its quantiles by a safeguarded Newton search.
#include <cmath>
#include <limits>
#include <numbers>

#include "stats/stats.h"
#include "stats/stats_internal.h"

namespace stats {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Beyond this many degrees of freedom the beta function's terms lose too much
// to rounding (its logarithms grow like df), so the distribution function is
// taken as the normal one, off by at most about 2e-8, and quantiles come from
// the normal quantile with the first two terms of their expansion in 1/df.
constexpr double NORMAL_DEGREES_OF_FREEDOM = 1e7;

double log_beta(double a, double b) {
    return detail::log_gamma(a) + detail::log_gamma(b) - detail::log_gamma(a + b);
}

// The continued fraction of I_x(a, b) (without its prefactor), evaluated by
// the modified Lentz method. Converges quickly for x < (a + 1) / (a + b + 2).
double beta_continued_fraction(double a, double b, double x) {
    constexpr double tiny = 1e-300;
    constexpr double epsilon = 1e-15;
    constexpr int max_terms = 100000;
    auto guard = [](double v) { return std::fabs(v) < tiny ? tiny : v; };

    double c = 1.0;
    double d = 1.0 / guard(1.0 - (a + b) * x / (a + 1.0));
    double h = d;
    for (int m = 1; m <= max_terms; ++m) {
        const double two_m = 2.0 * m;
        // Even term: m (b - m) x / ((a + 2m - 1)(a + 2m))
        double term = m * (b - m) * x / ((a + two_m - 1.0) * (a + two_m));
        d = 1.0 / guard(1.0 + term * d);
        c = guard(1.0 + term / c);
        h *= d * c;
        // Odd term: -(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1))
        term = -(a + m) * (a + b + m) * x / ((a + two_m) * (a + two_m + 1.0));
        d = 1.0 / guard(1.0 + term * d);
        c = guard(1.0 + term / c);
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < epsilon)
            break;
    }
    return h;
}

// I_x(a, b) with y = 1 - x given separately, so that callers who know y more
// precisely than 1 - x (the t distribution's tails) keep that precision.
double incomplete_beta_xy(double a, double b, double x, double y) {
    if (x <= 0)
        return 0.0;
    if (y <= 0)
        return 1.0;
    const double log_front = a * std::log(x) + b * std::log(y) - log_beta(a, b);
    if (x < (a + 1.0) / (a + b + 2.0))
        return std::exp(log_front) * beta_continued_fraction(a, b, x) / a;
    // The symmetry I_x(a, b) = 1 - I_y(b, a) puts x where the fraction converges.
    return 1.0 - std::exp(log_front) * beta_continued_fraction(b, a, y) / b;
}

double normal_upper_tail(double z) {
    return 0.5 * std::erfc(z / std::numbers::sqrt2);
}

double normal_density(double z) {
    return std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi);
}

// P(T > t) for t >= 0.
double upper_tail(double t, double df) {
    if (std::isinf(df) || df > NORMAL_DEGREES_OF_FREEDOM)
        return normal_upper_tail(t);
    const double t2 = t * t;
    const double x = df / (df + t2);  // 0 when t2 overflows
    const double y = 1.0 / (1.0 + df / t2);
    return 0.5 * incomplete_beta_xy(df / 2.0, 0.5, x, y);
}

// The x > 0 with tail(x) == q, 0 < q < 1/2, for a decreasing tail function
// whose derivative is -density: Newton steps, falling back to halving the
// bracket whenever a step would leave it.
template <class Tail, class Density>
double invert_upper_tail(double q, Tail tail, Density density) {
    // Bracket: tail(low) > q >= tail(high).
    double low = 0;
    double high = 1;
    while (tail(high) > q) {
        low = high;
        high *= 2;
        if (std::isinf(high))
            return high;
    }
    double x = 0.5 * (low + high);
    for (int i = 0; i < 200; ++i) {
        const double excess = tail(x) - q;
        if (excess == 0)
            break;
        if (excess > 0)
            low = x;
        else
            high = x;
        double next = x + excess / density(x);
        if (!(next > low && next < high))
            next = 0.5 * (low + high);
        const bool settled = std::fabs(next - x) <= 1e-15 * next;
        x = next;
        if (settled || high - low <= 1e-15 * high)
            break;
    }
    return x;
}

double density(double t, double df) {
    if (std::isinf(df) || df > NORMAL_DEGREES_OF_FREEDOM)
        return normal_density(t);
    return std::exp(-log_beta(df / 2.0, 0.5) - 0.5 * std::log(df) -
                    0.5 * (df + 1.0) * std::log1p(t * t / df));
}

}  // namespace

namespace detail {

double log_gamma(double x) {
    if (!(x > 0))
        return NOT_A_NUMBER;
    if (std::isinf(x))
        return x;
    // Gamma(x) = Gamma(x + k) / (x (x + 1) ... (x + k - 1)): move x to 10 or
    // above, where Stirling's series below is accurate to about 1e-16.
    double shift = 0;
    while (x < 10) {
        shift -= std::log(x);
        x += 1;
    }
    const double r = 1.0 / x;
    const double r2 = r * r;
    // Stirling's series: sum of B(2j) / (2j (2j - 1) x^(2j - 1)), j = 1 to 7.
    const double series =
        r * (1.0 / 12 +
             r2 * (-1.0 / 360 +
                   r2 * (1.0 / 1260 +
                         r2 * (-1.0 / 1680 +
                               r2 * (1.0 / 1188 + r2 * (-691.0 / 360360 + r2 * (1.0 / 156)))))));
    return shift + (x - 0.5) * std::log(x) - x + 0.5 * std::log(2.0 * std::numbers::pi) + series;
}

}  // namespace detail

double incomplete_beta(double a, double b, double x) {
    if (!(a > 0) || !(b > 0) || !(x >= 0 && x <= 1) || std::isinf(a) || std::isinf(b))
        return NOT_A_NUMBER;
    return incomplete_beta_xy(a, b, x, 1.0 - x);
}

double student_t_cdf(double t, double df) {
    if (std::isnan(t) || !(df > 0))
        return NOT_A_NUMBER;
    const double tail = upper_tail(std::fabs(t), df);
    return t >= 0 ? 1.0 - tail : tail;
}

double student_t_quantile(double p, double df) {
    if (!(p > 0 && p < 1) || !(df > 0))
        return NOT_A_NUMBER;
    if (p == 0.5)
        return 0.0;
    // Solve on the smaller tail, P(T > t) = q with t > 0; the distribution is symmetric.
    const double q = p < 0.5 ? p : 1.0 - p;
    const double sign = p < 0.5 ? -1.0 : 1.0;
    if (std::isinf(df) || df > NORMAL_DEGREES_OF_FREEDOM) {
        const double z = invert_upper_tail(q, normal_upper_tail, normal_density);
        if (std::isinf(df))
            return sign * z;
        // Cornish-Fisher: t = z + (z^3 + z) / (4 df) + (5z^5 + 16z^3 + 3z) / (96 df^2) + ...
        const double z2 = z * z;
        return sign * (z + z * (z2 + 1) / (4 * df) + z * ((5 * z2 + 16) * z2 + 3) / (96 * df * df));
    }
    const double t = invert_upper_tail(
        q, [df](double x) { return upper_tail(x, df); }, [df](double x) { return density(x, df); });
    return sign * t;
}

}  // namespace stats
