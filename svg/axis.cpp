#include "svg/axis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/format.h"
#include "svg/element.h"

namespace svg {

namespace {

constexpr double LABEL_GAP = 6;        // between a tick label and the plot
constexpr double LABEL_BASELINE = 4;   // a label's baseline below its tick
constexpr double MINOR_MARK = 4;       // length of a minor tick's mark
constexpr int MAX_LABELLED_DECADES = 12;

// value × 10^exponent without an intermediate power of ten, which for an
// exponent beyond about ±308 has no double (it would be 0 or infinite).
double scaled(double value, int exponent) {
    const int half = exponent / 2;
    return value * std::pow(10.0, half) * std::pow(10.0, exponent - half);
}

// The factor of 1, 2, 2.5, 5 or 10 for which factor × power first reaches rough.
double nice_factor(double rough, double power) {
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * power >= rough)
            return factor;
    }
    return 10;
}

std::string tick_label(const std::string& css_class, const plot_frame& frame, double y,
                       const std::string& label) {
    return text(frame.left - LABEL_GAP, y + LABEL_BASELINE, "end", css_class, label);
}

}  // namespace

std::string tick_text(double value) {
    return format_text(value == std::floor(value) ? "%.0f" : "%g", value);
}

std::string scaled_label(double mantissa, int exponent) {
    if (mantissa == 0)
        return "0";
    const double value = mantissa * std::pow(10.0, exponent);
    if (exponent >= -6 && exponent <= 12 && std::isnormal(value) && !too_long_in_full(value))
        return tick_text(value);
    while (std::fabs(mantissa) >= 10) {
        mantissa /= 10;
        ++exponent;
    }
    return format_text("%ge%d", mantissa, exponent);
}

std::string power_label(int exponent) {
    if (exponent >= 0 && exponent <= 6) {
        std::string text = "1";
        text.append(static_cast<std::size_t>(exponent), '0');
        return text;
    }
    if (exponent < 0 && exponent >= -4)
        return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + "1";
    return "1e" + std::to_string(exponent);
}

std::string draw_ticks(const std::vector<axis_tick>& ticks, const plot_frame& frame) {
    std::string out;
    for (const axis_tick& tick : ticks) {
        switch (tick.type) {
            case axis_tick::kind::base:
            case axis_tick::kind::main:
                out += line(frame.left, tick.y, frame.right, tick.y,
                            tick.type == axis_tick::kind::base ? "axis" : "grid");
                out += tick_label("tick-label", frame, tick.y, tick.label);
                break;
            case axis_tick::kind::minor:
            case axis_tick::kind::minor_labelled:
                out += line(frame.left - MINOR_MARK, tick.y, frame.left, tick.y, "minor");
                if (tick.type == axis_tick::kind::minor)
                    break;
                out += line(frame.left, tick.y, frame.right, tick.y, "grid-minor");
                out += tick_label("minor-label", frame, tick.y, tick.label);
                break;
            case axis_tick::kind::label_only:
                out += tick_label("tick-label", frame, tick.y, tick.label);
                break;
        }
    }
    return out;
}

std::string draw_vertical_axis(const plot_frame& frame, double title_x,
                               const std::string& escaped_title) {
    return line(frame.left, frame.top, frame.left, frame.bottom, "axis") +
           vertical_text(title_x, frame.top + frame.height() / 2, "axis-title", escaped_title);
}

// Linear ----------------------------------------------------------------

double linear_axis::share(double value) const {
    return in_doubles ? value / top
                      : scaled(value, -exponent) / (factor * static_cast<double>(steps));
}

double linear_axis::y(const plot_frame& frame, double value) const {
    return frame.bottom - share(value) * frame.height();
}

std::vector<axis_tick> linear_axis::ticks(const plot_frame& frame) const {
    std::vector<axis_tick> out;
    for (int i = 0; i <= steps; ++i) {
        const double tick_share =
            in_doubles ? step * i / top : static_cast<double>(i) / static_cast<double>(steps);
        const std::string label = in_doubles && !too_long_in_full(step * i)
                                      ? tick_text(step * i)
                                      : scaled_label(factor * i, exponent);
        out.push_back({frame.bottom - tick_share * frame.height(), label,
                       i == 0 ? axis_tick::kind::base : axis_tick::kind::main});
    }
    return out;
}

// Near the ends of a double's range the step or the top has no double of its
// own (a top above 1.8e308 is infinite, a step below 5e-324 is 0, and a tick
// loop over either never ends), so the axis keeps the step as factor and
// exponent and places values by scaling them.
linear_axis linear_axis_for(double highest) {
    const double high = highest > 0 && std::isfinite(highest) ? highest : 1;
    linear_axis axis;
    const double rough = high / 5;
    if (rough >= std::numeric_limits<double>::min()) {
        axis.exponent = static_cast<int>(std::floor(std::log10(rough)));
        const double power = std::pow(10.0, axis.exponent);
        axis.factor = nice_factor(rough, power);
        axis.step = axis.factor * power;
        const double steps = std::max(1.0, std::ceil(high / axis.step));
        axis.top = steps * axis.step;
        axis.steps = static_cast<int>(steps);
        if (std::isfinite(axis.top) && axis.step > 0)
            return axis;
    }
    // At the ends of the range: the same choice made on the value scaled
    // by a power of ten.
    axis.in_doubles = false;
    axis.exponent = static_cast<int>(std::floor(std::log10(high) - std::log10(5.0)));
    const double mantissa = scaled(high, -axis.exponent);  // about 5 to 50
    axis.factor = nice_factor(mantissa / 5, 1);
    axis.steps = static_cast<int>(std::max(1.0, std::ceil(mantissa / axis.factor)));
    return axis;
}

// Logarithmic -----------------------------------------------------------

double log_axis::y_of_log(const plot_frame& frame, double log10_value) const {
    return frame.bottom - (log10_value - low) / (high - low) * frame.height();
}

double log_axis::y(const plot_frame& frame, double value) const {
    return y_of_log(frame, std::log10(value));
}

std::vector<axis_tick> log_axis::ticks(const plot_frame& frame) const {
    std::vector<axis_tick> out;
    for (int exponent = low; exponent <= high; exponent += stride) {
        out.push_back({y_of_log(frame, exponent), power_label(exponent),
                       exponent == low ? axis_tick::kind::base : axis_tick::kind::main});
        if (exponent == high || stride > 1)
            continue;
        for (int step = 2; step <= 9; ++step) {
            const double minor = y_of_log(frame, exponent + std::log10(static_cast<double>(step)));
            // Over one or two decades, 2 and 5 times the power of ten get a
            // label too; the chart is otherwise hard to read off.
            if (high - low <= 2 && (step == 2 || step == 5))
                out.push_back({minor, scaled_label(step, exponent),
                               axis_tick::kind::minor_labelled});
            else
                out.push_back({minor, "", axis_tick::kind::minor});
        }
    }
    return out;
}

log_axis log_axis_for(double lowest, double highest) {
    log_axis axis;
    axis.low = highest > 0 ? static_cast<int>(std::floor(std::log10(lowest) - 0.1)) : 0;
    axis.high = highest > 0 ? static_cast<int>(std::ceil(std::log10(highest))) : 1;
    if (axis.high <= axis.low)
        axis.high = axis.low + 1;
    // Values from 5e-324 to 1e308 span over 600 decades: then only every
    // stride-th decade gets a line and a label, the top one included.
    axis.stride = (axis.high - axis.low + MAX_LABELLED_DECADES - 1) / MAX_LABELLED_DECADES;
    axis.high = axis.low + (axis.high - axis.low + axis.stride - 1) / axis.stride * axis.stride;
    return axis;
}

}  // namespace svg
