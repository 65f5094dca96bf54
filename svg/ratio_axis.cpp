#include <cmath>
#include <iterator>

#include "support/format.h"
#include "svg/axis.h"

namespace svg {

namespace {

// The round ratios the axis ticks at, and its top chooses from.
constexpr double ROUND_RATIOS[] = {1.1, 1.25, 1.5, 2, 3, 5, 10, 20, 50, 100, 1e3, 1e4, 1e5, 1e6};

struct ratio_tick {
    double log;  // of the ratio above 1
    std::string label, inverse_label;
};

std::string ratio_text(double value) {
    return format_text("%.3g", value);
}

ratio_tick round_tick(double ratio) {
    return ratio_tick{std::log(ratio), ratio_text(ratio), ratio_text(1 / ratio)};
}

}  // namespace

double ratio_axis::y_of_log(const plot_frame& frame, double log_ratio) const {
    const double half = frame.height() / 2;
    return frame.top + half - log_ratio / log_top * half;
}

double ratio_axis::y(const plot_frame& frame, double ratio) const {
    return y_of_log(frame, std::log(ratio));
}

std::vector<axis_tick> ratio_axis::ticks(const plot_frame& frame, double min_gap) const {
    std::vector<ratio_tick> candidates = {{log_top, top_label, bottom_label}};
    for (auto it = std::rbegin(ROUND_RATIOS); it != std::rend(ROUND_RATIOS); ++it) {
        if (std::log(*it) < log_top)
            candidates.push_back(round_tick(*it));
    }
    std::vector<double> placed = {y(frame, 1)};
    std::vector<axis_tick> out;
    for (const ratio_tick& tick : candidates) {
        const double tick_y = y_of_log(frame, tick.log);
        bool crowded = false;
        for (const double kept : placed)
            crowded = crowded || std::fabs(kept - tick_y) < min_gap;
        if (crowded)
            continue;
        placed.push_back(tick_y);
        out.push_back({tick_y, tick.label, axis_tick::kind::main});
        out.push_back({y_of_log(frame, -tick.log), tick.inverse_label, axis_tick::kind::main});
    }
    out.push_back({y(frame, 1), "1", axis_tick::kind::label_only});
    return out;
}

// Beyond the round ratios the top is a power of ten; over the whole range
// of a double (5e-324 against 1e308) that power has no double itself, so
// the axis is kept as the logarithm of its top.
ratio_axis ratio_axis_for(double extent) {
    ratio_axis axis;
    for (const double candidate : ROUND_RATIOS) {
        if (candidate >= 1.25 && std::log(candidate) >= extent * (1 - 1e-9)) {
            const ratio_tick top = round_tick(candidate);
            axis.log_top = top.log;
            axis.top_label = top.label;
            axis.bottom_label = top.inverse_label;
            return axis;
        }
    }
    const int exponent = static_cast<int>(std::ceil(extent / std::log(10.0)));
    const double power = std::pow(10.0, exponent);
    const ratio_tick top = std::isnormal(power) && std::isnormal(1 / power)
                               ? round_tick(power)
                               : ratio_tick{exponent * std::log(10.0), power_label(exponent),
                                            power_label(-exponent)};
    axis.log_top = top.log;
    axis.top_label = top.label;
    axis.bottom_label = top.inverse_label;
    return axis;
}

}  // namespace svg
