// The axes of a chart: where a value lies along a plot's height and which
// ticks mark it. Three kinds:
//   linear: 0 to a round top in about five round steps (scores);
//   logarithmic: whole decades around the values (kernel rates);
//   ratio: logarithmic and symmetric around 1, from 1/top to top (ratios).
// Each keeps finite coordinates and a bounded number of ticks for any finite
// value above 0, up to the ends of a double's range, where a step or a power
// of ten may have no double of its own.
#pragma once

#include <string>
#include <vector>

namespace svg {

// A plot's rectangle. y grows downwards, as in SVG.
struct plot_frame {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    // The y of a share of the height: 0 at the bottom, 1 at the top.
    double y_at(double share) const { return bottom - share * height(); }
};

// A tick at height y of the plot, with its label, drawn by draw_ticks:
//   base: the axis line across the plot and a label;
//   main: a grid line and a label;
//   minor: a short mark left of the plot;
//   minor_labelled: the mark, a faint grid line and a smaller label;
//   label_only: a label alone.
struct axis_tick {
    enum class kind { base, main, minor, minor_labelled, label_only };
    double y = 0;
    std::string label;
    kind type = kind::main;
};

// The ticks' lines across the frame and their labels left of it.
std::string draw_ticks(const std::vector<axis_tick>& ticks, const plot_frame& frame);

// The vertical axis line at the frame's left edge and its title, turned to
// run along it at title_x.
std::string draw_vertical_axis(const plot_frame& frame, double title_x,
                               const std::string& escaped_title);

// The label of a whole number or a short decimal: "40", "2.5".
std::string tick_text(double value);

// mantissa × 10^exponent as a label: in full where that reads well,
// otherwise for example "2.5e307" (which a double may not even hold).
std::string scaled_label(double mantissa, int exponent);

// The label of the power of ten 10^exponent: "1000", "0.01", "1e-7".
std::string power_label(int exponent);

// A linear axis from 0 to steps × factor × 10^exponent (factor 1, 2, 2.5, 5
// or 10): about five ticks, the top at or just above the highest value.
struct linear_axis {
    double factor = 1;
    int exponent = 0;
    int steps = 1;
    bool in_doubles = true;  // step and top are exact doubles
    double step = 1;
    double top = 1;

    // A value's height as a share of the axis: 0 at 0, 1 at the top.
    double share(double value) const;
    double y(const plot_frame& frame, double value) const;
    // Every tick from 0 (the base line) to the top.
    std::vector<axis_tick> ticks(const plot_frame& frame) const;
};
linear_axis linear_axis_for(double highest);

// A logarithmic axis over whole decades from 10^low to 10^high. Over a span
// of many decades only every stride-th one is labelled, the top included.
struct log_axis {
    int low = 0;
    int high = 1;
    int stride = 1;

    // A height from the value's logarithm, never from a power of ten, which
    // at the ends of the range has no double.
    double y_of_log(const plot_frame& frame, double log10_value) const;
    double y(const plot_frame& frame, double value) const;
    // The decades (the lowest is the base line) and, over a few decades,
    // minor ticks at 2 to 9 times each power, 2 and 5 labelled over one or
    // two decades.
    std::vector<axis_tick> ticks(const plot_frame& frame) const;
};
// The decades around the values from lowest to highest (both above 0; 0 for
// highest when there are none). It starts a decade lower when the lowest is
// at or just above a power of ten, so that its bar still shows.
log_axis log_axis_for(double lowest, double highest);

// A ratio axis from 1/top to top, top a round ratio just above the largest
// difference, so that twice and half as fast lie equally far from 1.
struct ratio_axis {
    double log_top = 1;  // natural logarithm of the top ratio
    std::string top_label, bottom_label;

    // A ratio's height: 1/top at the bottom, 1 in the middle, top at the top.
    double y_of_log(const plot_frame& frame, double log_ratio) const;
    double y(const plot_frame& frame, double ratio) const;
    // Ticks at round ratios and their inverses, the top first, leaving out
    // those that would come within min_gap of one already placed; then the
    // label of 1 (its line is the caller's, drawn over the bars).
    std::vector<axis_tick> ticks(const plot_frame& frame, double min_gap) const;
};
// The axis for differences up to extent, the largest |ln ratio|.
ratio_axis ratio_axis_for(double extent);

}  // namespace svg
