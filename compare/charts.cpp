// The page's charts as inline SVG: plain rectangles, lines and text, drawn in
// a fixed 1100-unit-wide coordinate system that the page scales to its width.
// Every chart carries its own axis, ticks and legend so that it still reads
// when printed on its own, and every bar its value as a tooltip (<title>).
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "compare/compare.h"
#include "support/escape.h"
#include "support/format.h"
#include "support/utf8.h"

namespace {

constexpr double WIDTH = 1100;
constexpr double LEFT = 72;  // room for the tick labels and the axis title
constexpr double RIGHT = 12;
constexpr double PLOT_HEIGHT = 260;
constexpr double LEGEND_ROW = 20;
constexpr double CHAR_WIDTH = 7.4;           // a generous average for 13 px sans-serif text
constexpr double LABEL_CHAR_WIDTH = 6.8;     // a digit of the 11 px value labels, generously
constexpr std::size_t LEGEND_NAME_MAX = 40;  // code points of a run's name shown in a legend
constexpr char MARK_COLOUR[] = "#6f6f6f";    // the swatches of the legend's marks
constexpr char NOISE_OPACITY[] = "0.35";     // a bar whose difference is within noise
constexpr int MAX_LABELLED_DECADES = 12;     // of a log axis

// A coordinate for an attribute.
std::string at(double value) {
    return format_text("%.2f", value);
}

std::string number_text(double value) {
    return format_text("%.3g", value);
}

// A tick of a linear axis: whole numbers in full rather than in exponent form.
std::string tick_text(double value) {
    return format_text(value == std::floor(value) ? "%.0f" : "%g", value);
}

// A value over its bar: four significant digits at most, short enough for
// neighbouring labels to stay apart.
std::string bar_label(const maybe_number& value) {
    if (!value || *value <= 0)
        return "";
    if (too_long_in_full(*value))
        return format_large(*value);
    return format_text(*value >= 100 ? "%.0f" : *value >= 10 ? "%.1f" : "%.2f", *value);
}

// The first `limit` code points of a printable text, with an ellipsis when cut.
std::string shortened(const std::string& text, std::size_t limit) {
    if (code_point_count(text) <= limit)
        return text;
    return text.substr(0, code_point_prefix_length(text, limit - 1)) + "\xE2\x80\xA6";
}

std::string svg_open(double height, const std::string& label) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + at(WIDTH) +
           " " + at(height) + "\" width=\"" + at(WIDTH) + "\" height=\"" + at(height) +
           "\" role=\"img\" aria-label=\"" + html_escape(label) + "\">\n";
}

std::string text_at(double x, double y, const std::string& anchor, const std::string& css_class,
                    const std::string& escaped_text) {
    return "<text x=\"" + at(x) + "\" y=\"" + at(y) + "\" text-anchor=\"" + anchor + "\" class=\"" +
           css_class + "\">" + escaped_text + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& css_class) {
    return "<line x1=\"" + at(x1) + "\" y1=\"" + at(y1) + "\" x2=\"" + at(x2) + "\" y2=\"" +
           at(y2) + "\" class=\"" + css_class + "\"/>\n";
}

// A bar between two heights of the plot, with its tooltip.
// A bar within noise is drawn lighter with a dashed outline.
std::string bar(double x, double width, double y_from, double y_to, std::size_t run,
                const std::string& tooltip, bool within_noise = false) {
    const double top = std::min(y_from, y_to);
    const double height = std::fabs(y_to - y_from);
    const std::string noise = within_noise ? std::string(" noise\" fill-opacity=\"") +
                                                 NOISE_OPACITY + "\" stroke=\"" + run_colour(run) +
                                                 "\" stroke-dasharray=\"3 2"
                                           : std::string();
    return "<rect class=\"bar run" + std::to_string(run) + noise + "\" x=\"" + at(x) + "\" y=\"" +
           at(top) + "\" width=\"" + at(width) + "\" height=\"" + at(height) + "\" fill=\"" +
           run_colour(run) + "\"><title>" + tooltip + "</title></rect>\n";
}

// Marks a legend explains besides the runs' colours.
enum class legend_mark {
    error_bar,     // the spread of a run's repetitions, or a ratio's interval
    within_noise,  // a lighter, dashed bar: no difference beyond noise
};

struct legend_entry {
    legend_mark mark;
    std::string text;  // escaped
};

std::string mark_swatch(legend_mark mark, double x, double y) {
    if (mark == legend_mark::error_bar) {
        return line(x + 6, y, x + 6, y + 12, "error-bar") + line(x + 2, y, x + 10, y, "error-bar") +
               line(x + 2, y + 12, x + 10, y + 12, "error-bar");
    }
    return "<rect x=\"" + at(x + 0.5) + "\" y=\"" + at(y + 0.5) +
           "\" width=\"11\" height=\"11\" fill=\"" + MARK_COLOUR + "\" fill-opacity=\"" +
           NOISE_OPACITY + "\" stroke=\"" + MARK_COLOUR + "\" stroke-dasharray=\"3 2\"/>";
}

// The legend: a swatch and the name of each listed run, then the marks,
// wrapped onto as many rows as the chart's width needs. Returns the rows'
// total height.
double legend(const std::vector<run_report>& runs, std::size_t first_run, double y,
              const std::string& suffix, std::string& out,
              const std::vector<legend_entry>& marks = {}) {
    double x = LEFT;
    double row_y = y;
    out += "<g class=\"legend\">\n";
    for (std::size_t run = first_run; run < runs.size(); ++run) {
        const std::string name = printable_text(runs[run].name);
        const std::string shown = shortened(name, LEGEND_NAME_MAX) + suffix;
        const double width =
            12 + 6 + static_cast<double>(code_point_count(shown)) * CHAR_WIDTH + 22;
        if (x > LEFT && x + width > WIDTH - RIGHT) {
            x = LEFT;
            row_y += LEGEND_ROW;
        }
        out += "<g><title>" + html_escape(name) + "</title><rect x=\"" + at(x) + "\" y=\"" +
               at(row_y) + "\" width=\"12\" height=\"12\" fill=\"" + run_colour(run) + "\"/>";
        out += "<text x=\"" + at(x + 18) + "\" y=\"" + at(row_y + 10.5) +
               "\" class=\"legend-label\">" + html_escape(shown) + "</text></g>\n";
        x += width;
    }
    for (const legend_entry& entry : marks) {
        const double width =
            12 + 6 + static_cast<double>(code_point_count(entry.text)) * CHAR_WIDTH + 22;
        if (x > LEFT && x + width > WIDTH - RIGHT) {
            x = LEFT;
            row_y += LEGEND_ROW;
        }
        out += "<g class=\"mark\">" + mark_swatch(entry.mark, x, row_y) + "<text x=\"" +
               at(x + 18) + "\" y=\"" + at(row_y + 10.5) + "\" class=\"legend-label\">" +
               entry.text + "</text></g>\n";
        x += width;
    }
    out += "</g>\n";
    return row_y - y + LEGEND_ROW;
}

// The smallest and the largest of a run's repetitions, when it has two or
// more usable (finite, above 0) ones.
struct value_range {
    double low = 0;
    double high = 0;
};

std::optional<value_range> repetition_range(const std::vector<samples>& values, std::size_t run) {
    if (run >= values.size())
        return std::nullopt;
    std::vector<double> usable;
    for (const double value : values[run]) {
        if (std::isfinite(value) && value > 0)
            usable.push_back(value);
    }
    if (usable.size() < 2)
        return std::nullopt;
    return value_range{stats::minimum(usable), stats::maximum(usable)};
}

// A vertical error bar with caps from y_low to y_high, centred on x.
std::string error_bar(double x, double y_low, double y_high, double bar_width,
                      const std::string& tooltip) {
    const double cap = std::min(8.0, std::max(2.0, bar_width * 0.3));
    return "<g class=\"error\"><title>" + tooltip + "</title>" +
           line(x, y_low, x, y_high, "error-bar") +
           line(x - cap, y_low, x + cap, y_low, "error-bar") +
           line(x - cap, y_high, x + cap, y_high, "error-bar") + "</g>\n";
}

std::string range_tooltip(const std::string& run_name, const std::string& what,
                          const value_range& range, std::size_t repetitions,
                          const std::string& unit) {
    return html_escape(run_name) + ": " + what + " " + html_escape(format_value(range.low)) +
           " to " + html_escape(format_value(range.high)) + unit + " over " +
           std::to_string(repetitions) + " repetitions";
}

const char ERROR_BAR_TEXT[] = "error bar: lowest to highest of a run&#39;s repetitions";

// The y axis title, turned to run along the axis.
std::string axis_title(double x, double plot_top, const std::string& escaped_text) {
    const double y = plot_top + PLOT_HEIGHT / 2;
    return "<text transform=\"translate(" + at(x) + "," + at(y) +
           ") rotate(-90)\" text-anchor=\"middle\" class=\"axis-title\">" + escaped_text +
           "</text>\n";
}

// value × 10^exponent without an intermediate power of ten, which for an
// exponent beyond about ±308 has no double (it would be 0 or infinite).
double scaled(double value, int exponent) {
    const int half = exponent / 2;
    return value * std::pow(10.0, half) * std::pow(10.0, exponent - half);
}

// mantissa × 10^exponent as a tick label: in full where that reads well,
// otherwise as for example "2.5e307" (which a double may not even hold).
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

// A linear axis from 0 up to `steps` ticks of factor × 10^exponent (factor
// 1, 2, 2.5, 5 or 10), giving about five ticks with the top one at or just
// above the highest value. Near the ends of a double's range the step or the
// top has no double of its own (a top above 1.8e308 is infinite, a step
// below 5e-324 is 0, and a tick loop over either never ends), so the axis
// keeps the step as factor and exponent and places values by scaling them.
struct linear_axis {
    double factor = 1;
    int exponent = 0;
    int steps = 1;
    bool in_doubles = true;  // step and top below are exact doubles
    double step = 1;
    double top = 1;

    // A value's height as a share of the axis: 0 at 0, 1 at the top.
    double share(double value) const {
        return in_doubles ? value / top
                          : scaled(value, -exponent) / (factor * static_cast<double>(steps));
    }
    double tick_share(int tick) const {
        return in_doubles ? step * tick / top
                          : static_cast<double>(tick) / static_cast<double>(steps);
    }
    std::string tick_label(int tick) const {
        if (in_doubles && !too_long_in_full(step * tick))
            return tick_text(step * tick);
        return scaled_label(factor * tick, exponent);
    }
};

// The factor of 1, 2, 2.5, 5 or 10 for which factor × power first reaches rough.
double nice_factor(double rough, double power) {
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * power >= rough)
            return factor;
    }
    return 10;
}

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

// The label of the power of ten 10^exponent.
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

std::string value_tooltip(const std::string& run_name, const std::string& what,
                          const maybe_number& value, const std::string& unit) {
    return html_escape(run_name) + ": " + (what.empty() ? what : what + " ") +
           (value ? html_escape(format_value(value)) + unit : std::string("-"));
}

std::string kernel_label(const kernel_row& row) {
    return "Kernel " + std::to_string(row.kernel) +
           (row.title.empty() ? std::string() : ", " + html_escape(row.title));
}

// The columns of a chart: one group of bars per column, side by side over
// the plot's width.
struct column_layout {
    double left = 0;  // the plot's left edge
    double column_width = 0;
    double bar_width = 0;
    double inner_offset = 0;  // from the column's left edge to its first bar

    double column_x(std::size_t column) const {
        return left + static_cast<double>(column) * column_width;
    }
    double bar_x(std::size_t column, std::size_t slot) const {
        return column_x(column) + inner_offset + static_cast<double>(slot) * bar_width;
    }
};

column_layout lay_out_columns(double left, double width, std::size_t columns,
                              std::size_t bars_per_column) {
    column_layout layout;
    layout.left = left;
    layout.column_width = width / static_cast<double>(std::max<std::size_t>(columns, 1));
    const double inner = layout.column_width * 0.78;
    layout.bar_width = inner / static_cast<double>(std::max<std::size_t>(bars_per_column, 1));
    layout.inner_offset = (layout.column_width - inner) / 2;
    return layout;
}

// Gap between neighbouring bars, so that bars of one column stay apart.
double drawn_width(double bar_width) {
    return bar_width > 4 ? bar_width - 1 : bar_width;
}

}  // namespace

const char* run_colour(std::size_t run) {
    static constexpr const char* RUN_COLOURS[MAX_RUNS] = {
        "#0072b2", "#e69f00", "#009e73", "#d55e00", "#cc79a7", "#56b4e9", "#6f6f6f", "#8c564b"};
    return RUN_COLOURS[run % MAX_RUNS];
}

std::string score_chart_svg(const std::vector<run_report>& runs, const comparison& rows) {
    // One panel per build, each with its own scale: the Optimized build's
    // scores are often ten times the other's and would flatten its bars.
    // A configuration that every run copied from another measured nothing of
    // its own and gets no bars.
    std::vector<build_rows> measured;
    for (const build_rows& build : rows.builds) {
        build_rows kept = build;
        std::erase_if(kept.configurations, copied_by_every_run);
        measured.push_back(std::move(kept));
    }
    std::vector<const build_rows*> panels;
    for (const build_rows& build : measured) {
        if (!build.configurations.empty())
            panels.push_back(&build);
    }

    bool any_range = false;
    for (const build_rows* build : panels) {
        for (const configuration_rows& configuration : build->configurations) {
            for (std::size_t run = 0; run < runs.size(); ++run)
                any_range = any_range || repetition_range(configuration.score_samples, run);
        }
    }
    std::vector<legend_entry> marks;
    if (any_range)
        marks.push_back({legend_mark::error_bar, ERROR_BAR_TEXT});

    std::string body;
    const double legend_height = legend(runs, 0, 8, "", body, marks);
    const double plot_top = 8 + legend_height + 34;  // room for the panels' titles
    const double bottom = plot_top + PLOT_HEIGHT;
    const double height = bottom + 30;

    std::string out = svg_open(height, "Scores of every build and configuration per run");
    out += body;
    const double panel_width =
        (WIDTH - RIGHT) / static_cast<double>(std::max<std::size_t>(panels.size(), 1));
    for (std::size_t p = 0; p < panels.size(); ++p) {
        const build_rows& build = *panels[p];
        const double left = static_cast<double>(p) * panel_width + LEFT;
        const double right =
            static_cast<double>(p + 1) * panel_width - (p + 1 < panels.size() ? 16 : 0);

        double highest = 0;
        for (const configuration_rows& configuration : build.configurations) {
            for (std::size_t run = 0; run < runs.size(); ++run) {
                const maybe_number& score = configuration.score[run];
                if (score && *score > highest)
                    highest = *score;
                if (const auto range = repetition_range(configuration.score_samples, run))
                    highest = std::max(highest, range->high);
            }
        }
        const linear_axis axis = linear_axis_for(highest);
        const auto y_of = [&](double value) { return bottom - axis.share(value) * PLOT_HEIGHT; };

        out += "<g class=\"panel\">\n";
        out +=
            text_at((left + right) / 2, plot_top - 14, "middle", "panel-title",
                    html_escape(shortened(printable_text(build.build),
                                          static_cast<std::size_t>((right - left) / CHAR_WIDTH))));
        for (int i = 0; i <= axis.steps; ++i) {
            const double y = bottom - axis.tick_share(i) * PLOT_HEIGHT;
            out += line(left, y, right, y, i == 0 ? "axis" : "grid");
            out += text_at(left - 6, y + 4, "end", "tick-label", axis.tick_label(i));
        }
        out += line(left, plot_top, left, bottom, "axis");
        out += axis_title(left - LEFT + 16, plot_top, "score (MFLOPS)");

        const column_layout layout =
            lay_out_columns(left, right - left, build.configurations.size(), runs.size());
        // Values over the bars only when the widest of them fits over its bar.
        std::size_t widest_label = 0;
        for (const configuration_rows& configuration : build.configurations) {
            for (const maybe_number& score : configuration.score)
                widest_label = std::max(widest_label, bar_label(score).size());
        }
        const bool labels_fit =
            static_cast<double>(widest_label) * LABEL_CHAR_WIDTH + 2 <= layout.bar_width;
        for (std::size_t g = 0; g < build.configurations.size(); ++g) {
            const configuration_rows& configuration = build.configurations[g];
            const std::string name =
                html_escape(build.build) + " | " + html_escape(configuration.configuration);
            for (std::size_t run = 0; run < runs.size(); ++run) {
                const maybe_number& score = configuration.score[run];
                const double x = layout.bar_x(g, run);
                const double width = drawn_width(layout.bar_width);
                if (score && *score > 0) {
                    double y = y_of(*score);
                    out += bar(x, width, bottom, y, run,
                               value_tooltip(runs[run].name, name + " score", score, " MFLOPS"));
                    if (const auto range = repetition_range(configuration.score_samples, run)) {
                        out += error_bar(
                            x + width / 2, y_of(range->low), y_of(range->high), width,
                            range_tooltip(runs[run].name, name + " score", *range,
                                          configuration.score_samples[run].size(), " MFLOPS"));
                        y = std::min(y, y_of(range->high));
                    }
                    if (labels_fit)
                        out += text_at(x + width / 2, y - 4, "middle", "value-label",
                                       bar_label(score));
                } else if (layout.bar_width >= 8) {
                    out += text_at(x + width / 2, bottom - 4, "middle", "missing",
                                   score ? html_escape(format_value(score)) : "-");
                }
            }
            out += text_at(
                layout.column_x(g) + layout.column_width / 2, bottom + 18, "middle", "axis-label",
                html_escape(shortened(printable_text(configuration.configuration),
                                      static_cast<std::size_t>(layout.column_width / CHAR_WIDTH))));
        }
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

std::string kernel_rate_chart_svg(const std::vector<run_report>& runs,
                                  const configuration_rows& rows) {
    double lowest = 0;
    double highest = 0;
    bool any_range = false;
    for (const kernel_row& row : rows.kernels) {
        for (std::size_t run = 0; run < row.rate.size(); ++run) {
            const maybe_number& rate = row.rate[run];
            if (!rate || *rate <= 0)
                continue;
            lowest = lowest == 0 ? *rate : std::min(lowest, *rate);
            highest = std::max(highest, *rate);
            if (const auto range = repetition_range(row.rate_samples, run)) {
                lowest = std::min(lowest, range->low);
                highest = std::max(highest, range->high);
                any_range = true;
            }
        }
    }
    std::vector<legend_entry> marks;
    if (any_range)
        marks.push_back({legend_mark::error_bar, ERROR_BAR_TEXT});
    // Whole decades, so that the ticks fall on powers of ten.
    // The axis starts a decade lower when the lowest rate is at or just above
    // a power of ten, so that its bar still shows.
    int low_exponent = highest > 0 ? static_cast<int>(std::floor(std::log10(lowest) - 0.1)) : 0;
    int high_exponent = highest > 0 ? static_cast<int>(std::ceil(std::log10(highest))) : 1;
    if (high_exponent <= low_exponent)
        high_exponent = low_exponent + 1;
    // Rates from 5e-324 to 1e308 span over 600 decades: then only every
    // stride-th decade gets a line and a label, the top one included.
    const int stride =
        (high_exponent - low_exponent + MAX_LABELLED_DECADES - 1) / MAX_LABELLED_DECADES;
    high_exponent = low_exponent + (high_exponent - low_exponent + stride - 1) / stride * stride;

    std::string body;
    const double legend_height = legend(runs, 0, 8, "", body, marks);
    const double plot_top = 8 + legend_height + 14;
    const double bottom = plot_top + PLOT_HEIGHT;
    const double height = bottom + 44;
    // Heights from the logarithm, never from a power of ten, which at the ends
    // of the range has no double (10^-324 is 0, 10^309 infinite).
    const auto y_of_log = [&](double log_value) {
        return bottom - (log_value - low_exponent) / (high_exponent - low_exponent) * PLOT_HEIGHT;
    };
    const auto y_of = [&](double value) { return y_of_log(std::log10(value)); };

    const std::string what = html_escape(rows.build) + " | " + html_escape(rows.configuration);
    std::string out = svg_open(height, "Kernel rates, " + rows.build + " | " + rows.configuration);
    out += body;
    for (int exponent = low_exponent; exponent <= high_exponent; exponent += stride) {
        const double y = y_of_log(exponent);
        out += line(LEFT, y, WIDTH - RIGHT, y, exponent == low_exponent ? "axis" : "grid");
        out += text_at(LEFT - 6, y + 4, "end", "tick-label", power_label(exponent));
        if (exponent == high_exponent || stride > 1)
            continue;
        for (int step = 2; step <= 9; ++step) {
            const double minor = y_of_log(exponent + std::log10(static_cast<double>(step)));
            out += line(LEFT - 4, minor, LEFT, minor, "minor");
            // Over one or two decades, 2 and 5 times the power of ten get a
            // label too; the chart is otherwise hard to read off.
            if (high_exponent - low_exponent <= 2 && (step == 2 || step == 5)) {
                out += line(LEFT, minor, WIDTH - RIGHT, minor, "grid-minor");
                out += text_at(LEFT - 6, minor + 4, "end", "minor-label",
                               scaled_label(step, exponent));
            }
        }
    }
    out += line(LEFT, plot_top, LEFT, bottom, "axis");
    out += axis_title(16, plot_top, "MFLOPS (log scale)");

    const column_layout layout =
        lay_out_columns(LEFT, WIDTH - LEFT - RIGHT, rows.kernels.size(), runs.size());
    for (std::size_t k = 0; k < rows.kernels.size(); ++k) {
        const kernel_row& row = rows.kernels[k];
        const std::string label = kernel_label(row);
        std::string summary = label;
        for (std::size_t run = 0; run < runs.size(); ++run)
            summary += "&#10;" + value_tooltip(runs[run].name, "", row.rate[run], " MFLOPS");
        out += "<g class=\"column\"><rect class=\"hit\" x=\"" + at(layout.column_x(k)) + "\" y=\"" +
               at(plot_top) + "\" width=\"" + at(layout.column_width) + "\" height=\"" +
               at(PLOT_HEIGHT) + "\" fill=\"transparent\"><title>" + summary + "</title></rect>\n";
        for (std::size_t run = 0; run < runs.size(); ++run) {
            const maybe_number& rate = row.rate[run];
            const double x = layout.bar_x(k, run);
            const double width = drawn_width(layout.bar_width);
            if (rate && *rate > 0) {
                out +=
                    bar(x, width, bottom, y_of(*rate), run,
                        value_tooltip(runs[run].name, label + " (" + what + ")", rate, " MFLOPS"));
                if (const auto range = repetition_range(row.rate_samples, run)) {
                    out +=
                        error_bar(x + width / 2, y_of(range->low), y_of(range->high), width,
                                  range_tooltip(runs[run].name, label + " (" + what + ")", *range,
                                                row.rate_samples[run].size(), " MFLOPS"));
                }
            } else if (layout.bar_width >= 8) {
                out += text_at(x + width / 2, bottom - 4, "middle", "missing", "-");
            }
        }
        out += "<text x=\"" + at(layout.column_x(k) + layout.column_width / 2) + "\" y=\"" +
               at(bottom + 17) + "\" text-anchor=\"middle\" class=\"axis-label\"><title>" + label +
               "</title>" + std::to_string(row.kernel) + "</text></g>\n";
    }
    out +=
        text_at(LEFT + (WIDTH - LEFT - RIGHT) / 2, bottom + 36, "middle", "axis-title", "kernel");
    out += "</svg>\n";
    return out;
}

namespace {

// The ratios of a ratio chart, [column][other run]: every kernel, then the
// geometric mean of the ratios.
std::vector<std::vector<maybe_number>> chart_ratios(const std::vector<run_report>& runs,
                                                    const configuration_rows& rows) {
    std::vector<std::vector<maybe_number>> ratios;
    for (const kernel_row& row : rows.kernels) {
        std::vector<maybe_number> column;
        for (std::size_t run = 1; run < runs.size(); ++run)
            column.push_back(ratio_to(row.rate[run], row.rate[0]));
        ratios.push_back(column);
    }
    std::vector<maybe_number> means;
    for (std::size_t run = 1; run < runs.size(); ++run)
        means.push_back(geometric_mean_ratio(rows.kernels, run));
    ratios.push_back(means);
    return ratios;
}

// The kernels' verdicts where both sides hold repetitions (none for the
// geometric mean), [column][other run], and the legend marks they need: an
// interval as an error bar, a bar within noise lighter. Widens extent (the
// largest |ln ratio| drawn) to the intervals.
struct chart_verdicts {
    std::vector<std::vector<std::optional<stats::rate_comparison>>> verdicts;
    std::vector<legend_entry> marks;
};
chart_verdicts ratio_verdicts(const std::vector<run_report>& runs, const configuration_rows& rows,
                              const std::vector<std::vector<maybe_number>>& ratios,
                              double& extent) {
    chart_verdicts out;
    out.verdicts.resize(ratios.size());
    bool any_interval = false;
    bool any_within_noise = false;
    for (std::size_t k = 0; k < rows.kernels.size(); ++k) {
        for (std::size_t run = 1; run < runs.size(); ++run) {
            auto comparison = noise_comparison(rows.kernels[k].rate_samples, run);
            if (comparison && comparison->outcome != stats::verdict::no_verdict &&
                ratios[k][run - 1]) {
                if (std::isfinite(comparison->lower) && std::isfinite(comparison->upper) &&
                    comparison->lower > 0) {
                    any_interval = true;
                    extent = std::max({extent, std::fabs(std::log(comparison->lower)),
                                       std::fabs(std::log(comparison->upper))});
                }
                any_within_noise =
                    any_within_noise || comparison->outcome == stats::verdict::within_noise;
            } else {
                comparison.reset();
            }
            out.verdicts[k].push_back(comparison);
        }
    }
    out.verdicts.back().resize(runs.size() > 1 ? runs.size() - 1 : 0);
    if (any_within_noise)
        out.marks.push_back(
            {legend_mark::within_noise, "lighter, dashed: no difference beyond noise"});
    if (any_interval)
        out.marks.push_back(
            {legend_mark::error_bar, "error bar: 95% confidence interval of the ratio"});
    return out;
}

// The axis runs from 1/top to top, top a round ratio just above the largest
// difference, so that twice and half as fast lie equally far from 1.
constexpr double ROUND_RATIOS[] = {1.1, 1.25, 1.5, 2, 3, 5, 10, 20, 50, 100, 1e3, 1e4, 1e5, 1e6};

struct ratio_tick {
    double log;  // of the ratio above 1
    std::string label, inverse_label;
};

ratio_tick round_tick(double ratio) {
    return ratio_tick{std::log(ratio), number_text(ratio), number_text(1 / ratio)};
}

// The top of a ratio axis for differences up to extent (the largest |ln
// ratio|). Beyond the round ratios, top is a power of ten; over the whole
// range of a double (5e-324 against 1e308) that power has no double itself,
// so the axis is kept as the logarithm of its top.
ratio_tick ratio_axis_top(double extent) {
    for (const double candidate : ROUND_RATIOS) {
        if (candidate >= 1.25 && std::log(candidate) >= extent * (1 - 1e-9))
            return round_tick(candidate);
    }
    const int exponent = static_cast<int>(std::ceil(extent / std::log(10.0)));
    const double power = std::pow(10.0, exponent);
    return std::isnormal(power) && std::isnormal(1 / power)
               ? round_tick(power)
               : ratio_tick{exponent * std::log(10.0), power_label(exponent),
                            power_label(-exponent)};
}

}  // namespace

std::string ratio_chart_svg(const std::vector<run_report>& runs, const configuration_rows& rows) {
    const std::size_t others = runs.size() > 1 ? runs.size() - 1 : 0;
    const std::vector<std::vector<maybe_number>> ratios = chart_ratios(runs, rows);
    double extent = 0;  // the largest |ln ratio|
    for (const auto& column : ratios) {
        for (const maybe_number& ratio : column) {
            if (ratio)
                extent = std::max(extent, std::fabs(std::log(*ratio)));
        }
    }
    const chart_verdicts judged = ratio_verdicts(runs, rows, ratios, extent);
    const auto& verdicts = judged.verdicts;
    const std::vector<legend_entry>& marks = judged.marks;
    const ratio_tick top_tick = ratio_axis_top(extent);
    const ratio_tick* top = &top_tick;
    const double log_top = top->log;

    std::string body;
    const double legend_height = legend(runs, 1, 8, "", body, marks);
    const double plot_top = 8 + legend_height + 14;
    const double bottom = plot_top + PLOT_HEIGHT;
    const double height = bottom + 44;
    const double middle = plot_top + PLOT_HEIGHT / 2;
    const auto y_of_log = [&](double log_ratio) {
        return middle - log_ratio / log_top * (PLOT_HEIGHT / 2);
    };
    const auto y_of = [&](double ratio) { return y_of_log(std::log(ratio)); };

    std::string out = svg_open(height, "Ratio of each kernel's rate to the baseline, " +
                                           rows.build + " | " + rows.configuration);
    out += body;
    // Ticks at round ratios and their inverses, leaving out those that would
    // crowd a tick already drawn.
    std::vector<double> tick_ys = {y_of(1)};
    std::vector<ratio_tick> ticks = {*top};
    for (auto it = std::rbegin(ROUND_RATIOS); it != std::rend(ROUND_RATIOS); ++it) {
        if (std::log(*it) < log_top)
            ticks.push_back(round_tick(*it));
    }
    for (const ratio_tick& tick : ticks) {
        const double y = y_of_log(tick.log);
        bool crowded = false;
        for (const double kept : tick_ys)
            crowded = crowded || std::fabs(kept - y) < 18;
        if (crowded)
            continue;
        tick_ys.push_back(y);
        for (const auto& [log_value, label] :
             {std::pair(tick.log, &tick.label), std::pair(-tick.log, &tick.inverse_label)}) {
            const double tick_y = y_of_log(log_value);
            out += line(LEFT, tick_y, WIDTH - RIGHT, tick_y, "grid");
            out += text_at(LEFT - 6, tick_y + 4, "end", "tick-label", *label);
        }
    }
    out += text_at(LEFT - 6, y_of(1) + 4, "end", "tick-label", "1");
    out += line(LEFT, plot_top, LEFT, bottom, "axis");
    out += axis_title(16, plot_top,
                      "ratio to " + html_escape(shortened(printable_text(runs[0].name), 24)));

    const column_layout layout = lay_out_columns(LEFT, WIDTH - LEFT - RIGHT, ratios.size(), others);
    for (std::size_t c = 0; c < ratios.size(); ++c) {
        const bool is_mean = c == rows.kernels.size();
        const std::string label =
            is_mean ? std::string("Geometric mean of the ratios") : kernel_label(rows.kernels[c]);
        std::string summary = label;
        for (std::size_t other = 0; other < others; ++other) {
            summary += "&#10;" + html_escape(runs[other + 1].name) + ": " +
                       html_escape(format_ratio(ratios[c][other]));
            if (verdicts[c][other])
                summary += " (" + html_escape(interval_text(verdicts[c][other])) + ", " +
                           verdict_text(verdicts[c][other]) + ")";
        }
        out += "<g class=\"column\"><rect class=\"hit\" x=\"" + at(layout.column_x(c)) + "\" y=\"" +
               at(plot_top) + "\" width=\"" + at(layout.column_width) + "\" height=\"" +
               at(PLOT_HEIGHT) + "\" fill=\"transparent\"><title>" + summary + "</title></rect>\n";
        for (std::size_t other = 0; other < others; ++other) {
            const maybe_number& ratio = ratios[c][other];
            if (!ratio)
                continue;
            const auto& verdict = verdicts[c][other];
            const std::string about = verdict ? ", 95% CI " + html_escape(interval_text(verdict)) +
                                                    ", " + verdict_text(verdict)
                                              : std::string();
            const double x = layout.bar_x(c, other);
            const double width = drawn_width(layout.bar_width);
            out += bar(x, width, y_of(1), y_of(*ratio), other + 1,
                       html_escape(runs[other + 1].name) + ": " + label + ", ratio " +
                           html_escape(format_ratio(ratio)) + about,
                       verdict && verdict->outcome == stats::verdict::within_noise);
            if (verdict && std::isfinite(verdict->lower) && std::isfinite(verdict->upper) &&
                verdict->lower > 0) {
                out += error_bar(x + width / 2, y_of(verdict->lower), y_of(verdict->upper), width,
                                 html_escape(runs[other + 1].name) + ": " + label +
                                     ", 95% confidence interval of the ratio " +
                                     html_escape(interval_text(verdict)) + ", " +
                                     verdict_text(verdict));
            }
        }
        out += "<text x=\"" + at(layout.column_x(c) + layout.column_width / 2) + "\" y=\"" +
               at(bottom + 17) + "\" text-anchor=\"middle\" class=\"axis-label\"><title>" + label +
               "</title>" + (is_mean ? std::string("GM") : std::to_string(rows.kernels[c].kernel)) +
               "</text></g>\n";
    }
    if (!ratios.empty()) {
        const double x = layout.column_x(rows.kernels.size());
        out += line(x, plot_top, x, bottom, "separator");
    }
    // The line at 1 goes over the bars, which start from it.
    out += line(LEFT, y_of(1), WIDTH - RIGHT, y_of(1), "unity");
    out += text_at(LEFT + (WIDTH - LEFT - RIGHT) / 2, bottom + 36, "middle", "axis-title",
                   "kernel (GM: geometric mean of the ratios)");
    out += "</svg>\n";
    return out;
}
