// The page's charts as inline SVG, built from svg/'s parts: plain
// rectangles, lines and text in a fixed 1100-unit-wide coordinate system that
// the page scales to its width. Every chart carries its own axis, ticks and
// legend so that it still reads when printed on its own, and every bar its
// value as a tooltip (<title>).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "compare/charts.h"
#include "compare/comparison.h"
#include "compare/views.h"
#include "support/escape.h"
#include "support/format.h"
#include "svg/axis.h"
#include "svg/element.h"
#include "svg/parts.h"

namespace {

constexpr double WIDTH = 1100;
constexpr double LEFT = 72;  // room for the tick labels and the axis title
constexpr double RIGHT = 12;
constexpr double PLOT_HEIGHT = 260;
constexpr double LEGEND_TOP = 8;
constexpr double CHAR_WIDTH = 7.4;        // a generous average for 13 px sans-serif text
constexpr double LABEL_CHAR_WIDTH = 6.8;  // a digit of the 11 px value labels, generously
constexpr double MIN_MARKED_BAR = 8;      // narrowest bar slot that gets a "-" for a gap
constexpr char CHART_CLASS[] = "chart";
constexpr char ERROR_BAR_TEXT[] = "error bar: lowest to highest of a run&#39;s repetitions";

// A value over its bar: four significant digits at most, short enough for
// neighbouring labels to stay apart.
std::string bar_label(const maybe_number& value) {
    if (!value || *value <= 0)
        return "";
    if (too_long_in_full(*value))
        return format_large(*value);
    return format_text(*value >= 100 ? "%.0f" : *value >= 10 ? "%.1f" : "%.2f", *value);
}

svg::bar_style run_bar(std::size_t run, bool faint = false) {
    return svg::bar_style{"bar run" + std::to_string(run), run_colour(run), faint};
}

// The legend at the chart's top: the runs from first_run on, then the marks;
// height gets its height.
std::string runs_legend(const std::vector<run_report>& runs, std::size_t first_run,
                        const std::vector<svg::legend_entry>& marks, double& height) {
    std::vector<svg::legend_entry> entries;
    for (std::size_t run = first_run; run < runs.size(); ++run)
        entries.push_back({svg::legend_entry::kind::colour, run_colour(run), runs[run].name});
    entries.insert(entries.end(), marks.begin(), marks.end());
    svg::legend_layout layout;
    layout.left = LEFT;
    layout.right = WIDTH - RIGHT;
    layout.top = LEGEND_TOP;
    layout.char_width = CHAR_WIDTH;
    return svg::legend(entries, layout, height);
}

// The plot under a legend of legend_height, room_above left for titles.
svg::plot_frame plot_under_legend(double legend_height, double room_above) {
    svg::plot_frame frame;
    frame.left = LEFT;
    frame.right = WIDTH - RIGHT;
    frame.top = LEGEND_TOP + legend_height + room_above;
    frame.bottom = frame.top + PLOT_HEIGHT;
    return frame;
}

// A text from a report shortened to what fits in width.
std::string fitted(const std::string& text, double width) {
    return svg::escape(
        svg::shortened(printable_text(text), static_cast<std::size_t>(width / CHAR_WIDTH)));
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

std::string range_tooltip(const std::string& run_name, const std::string& what,
                          const value_range& range, std::size_t repetitions,
                          const std::string& unit) {
    return html_escape(run_name) + ": " + what + " " + html_escape(format_value(range.low)) +
           " to " + html_escape(format_value(range.high)) + unit + " over " +
           std::to_string(repetitions) + " repetitions";
}

std::string value_tooltip(const std::string& run_name, const std::string& what,
                          const maybe_number& value, const std::string& unit) {
    return html_escape(run_name) + ": " + (what.empty() ? what : what + " ") +
           (value ? html_escape(format_value(value)) + unit : std::string("-"));
}

std::string kernel_label(const kernel_row& row) {
    return "Kernel " + std::to_string(row.kernel) +
           (row.title.empty() ? std::string() : ", " + html_escape(shown_text(row.title)));
}


// A mark for the error bars of repetitions, when any value has them.
std::vector<svg::legend_entry> range_marks(bool any_range) {
    if (!any_range)
        return {};
    return {{svg::legend_entry::kind::error_bar, "", ERROR_BAR_TEXT}};
}

// Whether any run's score in these configurations has an error bar.
bool any_score_range(const std::vector<const build_rows*>& panels, std::size_t runs) {
    for (const build_rows* build : panels) {
        for (const configuration_rows& configuration : build->configurations) {
            for (std::size_t run = 0; run < runs; ++run) {
                if (repetition_range(configuration.score_samples, run))
                    return true;
            }
        }
    }
    return false;
}

// The highest score or repetition of a panel.
double highest_score(const build_rows& build, std::size_t runs) {
    double highest = 0;
    for (const configuration_rows& configuration : build.configurations) {
        for (std::size_t run = 0; run < runs; ++run) {
            const maybe_number& score = configuration.score[run];
            if (score && *score > highest)
                highest = *score;
            if (const auto range = repetition_range(configuration.score_samples, run))
                highest = std::max(highest, range->high);
        }
    }
    return highest;
}

// Values over the bars only when the widest of them fits over its bar.
bool score_labels_fit(const build_rows& build, const svg::column_layout& layout) {
    std::size_t widest_label = 0;
    for (const configuration_rows& configuration : build.configurations) {
        for (const maybe_number& score : configuration.score)
            widest_label = std::max(widest_label, bar_label(score).size());
    }
    return static_cast<double>(widest_label) * LABEL_CHAR_WIDTH + 2 <= layout.bar_width;
}

// One column of a score panel: each run's bar, error bar and value.
std::string score_column(const std::vector<run_report>& runs, const std::string& build,
                         const configuration_rows& configuration, std::size_t column,
                         const svg::column_layout& layout, const svg::plot_frame& frame,
                         const svg::linear_axis& axis, bool labels_fit) {
    const std::string name =
        html_escape(shown_text(build)) + " | " + html_escape(shown_text(configuration.configuration));
    const auto y_of = [&](double value) { return axis.y(frame, value); };
    std::string out;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const maybe_number& score = configuration.score[run];
        const double x = layout.bar_x(column, run);
        const double width = layout.drawn_bar_width();
        if (score && *score > 0) {
            double y = y_of(*score);
            out += svg::bar(run_bar(run), x, width, frame.bottom, y,
                            value_tooltip(runs[run].name, name + " score", score, " MFLOPS"));
            if (const auto range = repetition_range(configuration.score_samples, run)) {
                out += svg::error_bar(
                    x + width / 2, y_of(range->low), y_of(range->high), width,
                    range_tooltip(runs[run].name, name + " score", *range,
                                  configuration.score_samples[run].size(), " MFLOPS"));
                y = std::min(y, y_of(range->high));
            }
            if (labels_fit)
                out += svg::text(x + width / 2, y - 4, "middle", "value-label", bar_label(score));
        } else if (layout.bar_width >= MIN_MARKED_BAR) {
            out += svg::text(x + width / 2, frame.bottom - 4, "middle", "missing",
                             score ? html_escape(format_value(score)) : "-");
        }
    }
    return out + svg::text(layout.column_middle(column), frame.bottom + 18, "middle", "axis-label",
                           fitted(configuration.configuration, layout.column_width));
}

// One build's panel of the score chart, with its own linear scale.
std::string score_panel(const std::vector<run_report>& runs, const build_rows& build,
                        const svg::plot_frame& frame) {
    const svg::linear_axis axis = svg::linear_axis_for(highest_score(build, runs.size()));
    std::string out = "<g class=\"panel\">\n";
    out += svg::text((frame.left + frame.right) / 2, frame.top - 14, "middle", "panel-title",
                     fitted(build.build, frame.width()));
    out += svg::draw_ticks(axis.ticks(frame), frame);
    out += svg::draw_vertical_axis(frame, frame.left - LEFT + 16, "score (MFLOPS)");
    const svg::column_layout layout =
        svg::lay_out_columns(frame.left, frame.width(), build.configurations.size(), runs.size());
    const bool labels_fit = score_labels_fit(build, layout);
    for (std::size_t g = 0; g < build.configurations.size(); ++g)
        out += score_column(runs, build.build, build.configurations[g], g, layout, frame, axis,
                            labels_fit);
    return out + "</g>\n";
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
    double legend_height = 0;
    const std::string legend =
        runs_legend(runs, 0, range_marks(any_score_range(panels, runs.size())), legend_height);
    const svg::plot_frame plot = plot_under_legend(legend_height, 34);  // room for panel titles
    std::string out = svg::open(WIDTH, plot.bottom + 30, CHART_CLASS,
                                "Scores of every build and configuration per run");
    out += legend;
    const double panel_width =
        (WIDTH - RIGHT) / static_cast<double>(std::max<std::size_t>(panels.size(), 1));
    for (std::size_t p = 0; p < panels.size(); ++p) {
        svg::plot_frame frame = plot;
        frame.left = static_cast<double>(p) * panel_width + LEFT;
        frame.right = static_cast<double>(p + 1) * panel_width - (p + 1 < panels.size() ? 16 : 0);
        out += score_panel(runs, *panels[p], frame);
    }
    return out + svg::close();
}

namespace {

// The lowest and highest rate of a configuration (repetitions included), and
// whether any has an error bar.
struct rate_extent {
    double lowest = 0;
    double highest = 0;
    bool any_range = false;
};

rate_extent extent_of_rates(const configuration_rows& rows) {
    rate_extent extent;
    for (const kernel_row& row : rows.kernels) {
        for (std::size_t run = 0; run < row.rate.size(); ++run) {
            const maybe_number& rate = row.rate[run];
            if (!rate || *rate <= 0)
                continue;
            extent.lowest = extent.lowest == 0 ? *rate : std::min(extent.lowest, *rate);
            extent.highest = std::max(extent.highest, *rate);
            if (const auto range = repetition_range(row.rate_samples, run)) {
                extent.lowest = std::min(extent.lowest, range->low);
                extent.highest = std::max(extent.highest, range->high);
                extent.any_range = true;
            }
        }
    }
    return extent;
}

// The invisible area over a column that tells its values, opening the
// column's group.
std::string column_hit_area(const svg::column_layout& layout, std::size_t column,
                            const svg::plot_frame& frame, const std::string& escaped_summary) {
    return svg::hit_area_group(layout.column_x(column), frame.top, layout.column_width,
                               frame.height(), escaped_summary);
}

// The label under a column, with its full name as tooltip, closing the
// column's group.
std::string column_label(const svg::column_layout& layout, std::size_t column,
                         const svg::plot_frame& frame, const std::string& escaped_name,
                         const std::string& escaped_label) {
    return svg::text_with_title(layout.column_middle(column), frame.bottom + 17, "middle",
                                "axis-label", escaped_name, escaped_label) +
           svg::close_group();
}

// One kernel's column of the rate chart.
std::string rate_column(const std::vector<run_report>& runs, const configuration_rows& rows,
                        std::size_t k, const svg::column_layout& layout,
                        const svg::plot_frame& frame, const svg::log_axis& axis) {
    const kernel_row& row = rows.kernels[k];
    const std::string what =
        html_escape(shown_text(rows.build)) + " | " + html_escape(shown_text(rows.configuration));
    const std::string label = kernel_label(row);
    std::string summary = label;
    for (std::size_t run = 0; run < runs.size(); ++run)
        summary += "&#10;" + value_tooltip(runs[run].name, "", row.rate[run], " MFLOPS");
    std::string out = column_hit_area(layout, k, frame, summary);
    const auto y_of = [&](double value) { return axis.y(frame, value); };
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const maybe_number& rate = row.rate[run];
        const double x = layout.bar_x(k, run);
        const double width = layout.drawn_bar_width();
        if (rate && *rate > 0) {
            out += svg::bar(run_bar(run), x, width, frame.bottom, y_of(*rate),
                            value_tooltip(runs[run].name, label + " (" + what + ")", rate,
                                          " MFLOPS"));
            if (const auto range = repetition_range(row.rate_samples, run)) {
                out += svg::error_bar(x + width / 2, y_of(range->low), y_of(range->high), width,
                                      range_tooltip(runs[run].name, label + " (" + what + ")",
                                                    *range, row.rate_samples[run].size(),
                                                    " MFLOPS"));
            }
        } else if (layout.bar_width >= MIN_MARKED_BAR) {
            out += svg::text(x + width / 2, frame.bottom - 4, "middle", "missing", "-");
        }
    }
    return out + column_label(layout, k, frame, label, std::to_string(row.kernel));
}

// The title under a chart's columns.
std::string x_axis_title(const svg::plot_frame& frame, const std::string& escaped) {
    return svg::text(frame.left + frame.width() / 2, frame.bottom + 36, "middle", "axis-title",
                     escaped);
}

}  // namespace

std::string kernel_rate_chart_svg(const std::vector<run_report>& runs,
                                  const configuration_rows& rows) {
    const rate_extent extent = extent_of_rates(rows);
    // Whole decades, so that the ticks fall on powers of ten.
    const svg::log_axis axis = svg::log_axis_for(extent.lowest, extent.highest);
    double legend_height = 0;
    const std::string legend = runs_legend(runs, 0, range_marks(extent.any_range), legend_height);
    const svg::plot_frame frame = plot_under_legend(legend_height, 14);
    std::string out = svg::open(WIDTH, frame.bottom + 44, CHART_CLASS,
                                "Kernel rates, " + shown_text(rows.build) + " | " +
                                    shown_text(rows.configuration));
    out += legend;
    out += svg::draw_ticks(axis.ticks(frame), frame);
    out += svg::draw_vertical_axis(frame, 16, "MFLOPS (log scale)");
    const svg::column_layout layout =
        svg::lay_out_columns(frame.left, frame.width(), rows.kernels.size(), runs.size());
    for (std::size_t k = 0; k < rows.kernels.size(); ++k)
        out += rate_column(runs, rows, k, layout, frame, axis);
    out += x_axis_title(frame, "kernel");
    return out + svg::close();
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
            column.push_back(row.derived.ratio[run]);
        ratios.push_back(column);
    }
    std::vector<maybe_number> means;
    for (std::size_t run = 1; run < runs.size(); ++run)
        means.push_back(rows.geometric_mean[run]);
    ratios.push_back(means);
    return ratios;
}

// The kernels' verdicts where both sides hold repetitions (none for the
// geometric mean), [column][other run], and the legend marks they need: an
// interval as an error bar, a bar within noise lighter. Widens extent (the
// largest |ln ratio| drawn) to the intervals.
struct chart_verdicts {
    std::vector<std::vector<noise_verdict>> verdicts;
    std::vector<svg::legend_entry> marks;
};
chart_verdicts ratio_verdicts(const std::vector<run_report>& runs, const configuration_rows& rows,
                              const std::vector<std::vector<maybe_number>>& ratios,
                              double& extent) {
    chart_verdicts out;
    out.verdicts.resize(ratios.size());
    bool any_interval = false;
    bool any_within_noise = false;
    std::size_t not_called_among = 0;
    for (std::size_t k = 0; k < rows.kernels.size(); ++k) {
        for (std::size_t run = 1; run < runs.size(); ++run) {
            noise_verdict comparison = rows.kernels[k].derived.verdict[run];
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
                not_called_among = std::max(not_called_among, comparison->not_called_among);
            } else {
                comparison.reset();
            }
            out.verdicts[k].push_back(comparison);
        }
    }
    out.verdicts.back().resize(runs.size() > 1 ? runs.size() - 1 : 0);
    if (any_within_noise)
        out.marks.push_back(
            {svg::legend_entry::kind::faint_bar, "",
             not_called_among == 0
                 ? std::string("lighter, dashed: no difference beyond noise")
                 : "lighter, dashed: no difference beyond noise, or not called after "
                   "correcting for " + std::to_string(not_called_among) + " kernels"});
    if (any_interval)
        out.marks.push_back({svg::legend_entry::kind::error_bar, "",
                             "error bar: 95% confidence interval of the ratio"});
    return out;
}


// The largest |ln ratio| among the ratios.
double ratio_extent(const std::vector<std::vector<maybe_number>>& ratios) {
    double extent = 0;
    for (const auto& column : ratios) {
        for (const maybe_number& ratio : column) {
            if (ratio)
                extent = std::max(extent, std::fabs(std::log(*ratio)));
        }
    }
    return extent;
}

using ratio_verdict = noise_verdict;

bool has_interval(const ratio_verdict& verdict) {
    return verdict && std::isfinite(verdict->lower) && std::isfinite(verdict->upper) &&
           verdict->lower > 0;
}

// What a ratio chart draws in one column: its label, ratios and verdicts.
struct ratio_column_data {
    std::string label;  // escaped
    std::string short_label;
    const std::vector<maybe_number>* ratios = nullptr;
    const std::vector<ratio_verdict>* verdicts = nullptr;
};

// One other run's bar in a ratio column, with its interval.
std::string ratio_bar(const std::vector<run_report>& runs, const ratio_column_data& column,
                      std::size_t c, std::size_t other, const svg::column_layout& layout,
                      const svg::plot_frame& frame, const svg::ratio_axis& axis) {
    const maybe_number& ratio = (*column.ratios)[other];
    if (!ratio)
        return "";
    const ratio_verdict& verdict = (*column.verdicts)[other];
    const std::string about = verdict ? ", 95% CI " + html_escape(interval_text(verdict)) + ", " +
                                            verdict_text(verdict)
                                      : std::string();
    const std::string who = html_escape(runs[other + 1].name) + ": " + column.label;
    const double x = layout.bar_x(c, other);
    const double width = layout.drawn_bar_width();
    std::string out =
        svg::bar(run_bar(other + 1, verdict && verdict->outcome == stats::verdict::within_noise),
                 x, width, axis.y(frame, 1), axis.y(frame, *ratio),
                 who + ", ratio " + html_escape(format_ratio(ratio)) + about);
    if (has_interval(verdict)) {
        out += svg::error_bar(x + width / 2, axis.y(frame, verdict->lower),
                              axis.y(frame, verdict->upper), width,
                              who + ", 95% confidence interval of the ratio " +
                                  html_escape(interval_text(verdict)) + ", " +
                                  verdict_text(verdict));
    }
    return out;
}

std::string ratio_column(const std::vector<run_report>& runs, const ratio_column_data& column,
                         std::size_t c, const svg::column_layout& layout,
                         const svg::plot_frame& frame, const svg::ratio_axis& axis) {
    const std::size_t others = column.ratios->size();
    std::string summary = column.label;
    for (std::size_t other = 0; other < others; ++other) {
        const ratio_verdict& verdict = (*column.verdicts)[other];
        summary += "&#10;" + html_escape(runs[other + 1].name) + ": " +
                   html_escape(format_ratio((*column.ratios)[other]));
        if (verdict)
            summary += " (" + html_escape(interval_text(verdict)) + ", " + verdict_text(verdict) +
                       ")";
    }
    std::string out = column_hit_area(layout, c, frame, summary);
    for (std::size_t other = 0; other < others; ++other)
        out += ratio_bar(runs, column, c, other, layout, frame, axis);
    return out + column_label(layout, c, frame, column.label, column.short_label);
}

}  // namespace

std::string ratio_chart_svg(const std::vector<run_report>& runs, const configuration_rows& rows) {
    const std::size_t others = runs.size() > 1 ? runs.size() - 1 : 0;
    const std::vector<std::vector<maybe_number>> ratios = chart_ratios(runs, rows);
    double extent = ratio_extent(ratios);
    const chart_verdicts judged = ratio_verdicts(runs, rows, ratios, extent);
    const svg::ratio_axis axis = svg::ratio_axis_for(extent);
    double legend_height = 0;
    const std::string legend = runs_legend(runs, 1, judged.marks, legend_height);
    const svg::plot_frame frame = plot_under_legend(legend_height, 14);
    std::string out = svg::open(WIDTH, frame.bottom + 44, CHART_CLASS,
                                "Ratio of each kernel's rate to the baseline, " +
                                    shown_text(rows.build) + " | " +
                                    shown_text(rows.configuration));
    out += legend;
    out += svg::draw_ticks(axis.ticks(frame, 18), frame);
    out += svg::draw_vertical_axis(frame, 16, "ratio to " + svg::escape(svg::shortened(printable_text(runs[0].name), 24)));
    const svg::column_layout layout =
        svg::lay_out_columns(frame.left, frame.width(), ratios.size(), others);
    for (std::size_t c = 0; c < ratios.size(); ++c) {
        const bool is_mean = c == rows.kernels.size();
        const ratio_column_data column{
            is_mean ? std::string("Geometric mean of the ratios") : kernel_label(rows.kernels[c]),
            is_mean ? std::string("GM") : std::to_string(rows.kernels[c].kernel), &ratios[c],
            &judged.verdicts[c]};
        out += ratio_column(runs, column, c, layout, frame, axis);
    }
    if (!ratios.empty()) {
        const double x = layout.column_x(rows.kernels.size());
        out += svg::line(x, frame.top, x, frame.bottom, "separator");
    }
    // The line at 1 goes over the bars, which start from it.
    out += svg::line(frame.left, axis.y(frame, 1), frame.right, axis.y(frame, 1), "unity");
    out += x_axis_title(frame, "kernel (GM: geometric mean of the ratios)");
    return out + svg::close();
}
