// The page of kestrival-fleet: one self-contained HTML5 file (no script, no
// external file), well-formed XML as well. The wrong results come first, then
// the flagged hosts, then each group's scores as a box and strip plot with the
// flagged hosts marked and named, and a heat map of the flagged hosts' kernel
// rates relative to their group's medians. Every text from a report or a file
// name is escaped.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "fleet/fleet.h"
#include "support/escape.h"
#include "support/format.h"
#include "svg/axis.h"
#include "svg/element.h"

namespace {

// Builds the whole page in memory as one string, which format_fleet_page assembles section by
// section from helpers that append or return markup. The helpers only read the fleet_reading and
// the fleet_analysis, and the two must belong together: group members and flag records are indexes
// into reading.hosts, and a flag's group is an index into analysis.groups. The charts work in
// percent or ratios of the group's medians, so a median that is not positive leaves its plot or
// cell empty. The class names in the markup pair with the rules of the style sheet.
constexpr char STYLE[] = R"(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", "Segoe UI", Arial, Helvetica, sans-serif; font-size: 14px;
       color: #1b1b1b; background: #fff; max-width: 1120px; margin: 0 auto; padding: 12px 20px 40px; }
h1 { font-size: 22px; font-weight: 600; margin: 12px 0 4px; }
h2 { font-size: 18px; font-weight: 600; margin: 32px 0 10px; padding-bottom: 4px;
     border-bottom: 2px solid #d6d6d6; }
h3 { font-size: 15px; font-weight: 600; margin: 18px 0 6px; overflow-wrap: anywhere; }
p.note { margin: 4px 0 12px; color: #444; }
.wide { overflow-x: auto; }
table { border-collapse: collapse; margin: 6px 0 14px; font-size: 13px; }
th, td { border: 1px solid #d0d0d0; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #eef1f4; font-weight: 600; }
td.number, th.number { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
td.text { overflow-wrap: anywhere; min-width: 18em; }
td.name { white-space: nowrap; }
tr.wrong_results td:first-child { color: #a40000; font-weight: 600; }
tr.slow td:first-child, tr.slow_processor td:first-child { color: #b35900; font-weight: 600; }
.chart-box { overflow-x: auto; }
svg.chart { display: block; width: 100%; min-width: 700px; max-width: 1100px; height: auto; }
svg.chart text { font-family: "DejaVu Sans", "Segoe UI", Arial, Helvetica, sans-serif; fill: #1b1b1b;
                 font-size: 12px; }
svg.chart .grid { stroke: #e2e2e2; stroke-width: 1; }
svg.chart .axis { stroke: #555; stroke-width: 1; }
svg.chart .unity { stroke: #222; stroke-width: 1.5; }
svg.chart .box { fill: #dfe8f1; stroke: #6f8fb0; }
svg.chart .whisker { stroke: #6f8fb0; stroke-width: 1; }
svg.chart .host { fill: #8a8a8a; fill-opacity: 0.6; }
svg.chart .flagged { fill: #c0392b; stroke: #fff; stroke-width: 1; }
svg.chart .fast { fill: #2e7d32; stroke: #fff; stroke-width: 1; }
svg.chart text.host-name { font-size: 11px; fill: #8b1a10; }
svg.chart text.axis-title { fill: #444; }
)";

// Escaping comes last, so nothing alters the text once its markup characters are replaced. Join
// the pieces first and escape the result once: a second pass would show "&amp;" to the reader as
// text.
std::string escaped(const std::string& text) {
    std::string out;
    append_html_escaped(out, printable_text(text));
    return out;
}

std::string figure(double value) {
    if (!std::isfinite(value))
        return "-";
    return too_long_in_full(value) ? format_large(value) : format_text("%.1f", value);
}

// Selects the flags that can give a host a row in the heat map or a marked point in the clock
// plot. A fast host counts too; a noisy or missing one does not.
bool marks_host(flag_kind kind) {
    return kind == flag_kind::slow || kind == flag_kind::fast || kind == flag_kind::slow_processor ||
           kind == flag_kind::wrong_results;
}

// A host's dot across its column: spread by its position so that equal
// scores do not hide each other.
double jitter(std::size_t index) {
    // The result depends on the index alone, so the same reading gives the same picture on each
    // run. It lies from -0.5 to just under 0.5: index 1 gives 761 / 1000 - 0.5 = 0.261.
    return static_cast<double>((index * 2654435761u) % 1000u) / 1000.0 - 0.5;
}

// The tooltip goes into the markup as it is, so the caller must have escaped it. Browsers show a
// title element when the pointer rests on the shape.
std::string circle(double x, double y, double r, const std::string& css_class,
                   const std::string& escaped_tooltip) {
    return "<circle class=\"" + css_class + "\" cx=\"" + svg::number(x) + "\" cy=\"" +
           svg::number(y) + "\" r=\"" + svg::number(r) + "\"><title>" + escaped_tooltip +
           "</title></circle>\n";
}

// The plot's vertical range in percent from the group median: at least
// +-10%, widened to every host's score, at most +-100%.
std::pair<double, double> percent_range(const fleet_reading& reading, const fleet_group& group) {
    // The starting values keep the range at least 20 wide, so percent_axis has no zero width to
    // divide by, even in a group of one host or of equal scores.
    double low = -10, high = 10;
    for (std::size_t member : group.members)
        for (const host_score& s : reading.hosts[member].scores)
            for (const score_summary& summary : group.scores)
                if (s.build == summary.build && s.configuration == summary.configuration &&
                    summary.median > 0 && std::isfinite(s.score)) {
                    // Each score is measured against the summary of its own build and
                    // configuration, so the columns can share one axis. A score of 83 with a
                    // median of 100 gives -17.
                    const double p = 100.0 * (s.score / summary.median - 1.0);
                    low = std::min(low, p);
                    high = std::max(high, p);
                }
    // Rounds outward to whole tens before the cap: -17 becomes -20, and 150 stays 150 until it is
    // cut to 100.
    low = std::max(-100.0, std::floor(low / 10) * 10);
    high = std::min(100.0, std::ceil(high / 10) * 10);
    return {low, high};
}

// The vertical axis of a strip plot: percent above or below the group median.
struct percent_axis {
    // Turns a percentage into a height in the frame, with low at the bottom and high at the top.
    // Values outside the range are clamped, so a host at three times the median sits on the upper
    // edge and does not leave the plot; its tooltip still gives the real score.
    svg::plot_frame frame;
    double low, high;
    double y(double percent) const {
        const double p = std::clamp(percent, low, high);
        return frame.y_at((p - low) / (high - low));
    }
};

// One score's column: whiskers from the 5th to the 95th percentile, a box over
// the quartiles, the hosts as points and the flagged ones marked and named.
std::string score_column(const fleet_reading& reading, const fleet_analysis& analysis,
                         std::size_t g, const score_summary& s, double middle, double box,
                         const percent_axis& axis) {
    const fleet_group& group = analysis.groups[g];
    // A group of more than 300 hosts gets points only for the scores outside the 5th to 95th
    // percentile, which the whiskers already cover; this keeps the page small and the column
    // readable.
    const bool every_host = group.members.size() <= 300;
    // Divides by the median, so the caller must pass only a summary whose median is above zero.
    auto y = [&](double v) { return axis.y(100.0 * (v / s.median - 1.0)); };
    std::string out = svg::line(middle, y(s.p5), middle, y(s.p95), "whisker");
    out += svg::line(middle - box / 4, y(s.p5), middle + box / 4, y(s.p5), "whisker");
    out += svg::line(middle - box / 4, y(s.p95), middle + box / 4, y(s.p95), "whisker");
    const std::string tip = escaped(format_text(
        "median %s, quartiles %s to %s, 5th to 95th percentile %s to %s", figure(s.median).c_str(),
        figure(s.q1).c_str(), figure(s.q3).c_str(), figure(s.p5).c_str(), figure(s.p95).c_str()));
    // SVG heights grow downwards, so the upper quartile gives the top edge. The height is at least
    // 1, or a box whose quartiles are equal would vanish.
    out += "<rect class=\"box\" x=\"" + svg::number(middle - box / 2) + "\" y=\"" +
           svg::number(y(s.q3)) + "\" width=\"" + svg::number(box) + "\" height=\"" +
           svg::number(std::max(1.0, y(s.q1) - y(s.q3))) + "\"><title>" + tip + "</title></rect>\n";
    // Later shapes cover earlier ones, so the median line must follow the box to stay visible.
    out += svg::line(middle - box / 2, axis.y(0), middle + box / 2, axis.y(0), "unity");
    for (std::size_t member : group.members) {
        for (const host_score& hs : reading.hosts[member].scores) {
            if (hs.build != s.build || hs.configuration != s.configuration || !std::isfinite(hs.score))
                continue;
            if (!every_host && hs.score >= s.p5 && hs.score <= s.p95)
                continue;
            // The spread reaches 0.8 of the box width to each side. As strip_plot makes the box at
            // most 0.4 of the column, a point strays at most 0.32 of the column from the middle
            // and stays out of its neighbours.
            out += circle(middle + jitter(member) * box * 1.6, y(hs.score), 2.5, "host",
                          escaped(reading.hosts[member].host + ": " + figure(hs.score)));
        }
    }
    // Drawn after the plain points so that the marks lie on top, and without the percentile test,
    // so a flagged host is marked in a large group too. A flag without a group compares unequal to
    // g and is passed over.
    for (const fleet_flag& f : analysis.flags) {
        if (f.group != g || (f.kind != flag_kind::slow && f.kind != flag_kind::fast) ||
            f.build != s.build || f.configuration != s.configuration)
            continue;
        // The mark sits on the column's centre line with no jitter, so the host's name beside it
        // starts at the same place for each flag.
        out += circle(middle, y(f.score), 5, f.kind == flag_kind::slow ? "flagged" : "fast",
                      escaped(f.host + ": " + flag_text(f)));
        out += svg::text(middle + 8, y(f.score) + 4, "start", "host-name",
                         escaped(svg::shortened(f.host, 24)));
    }
    return out;
}

// Draws one group's scores side by side on a shared percent axis: grid and labels first, then a
// column for each summary, so that the data covers the grid.
std::string strip_plot(const fleet_reading& reading, const fleet_analysis& analysis, std::size_t g) {
    const fleet_group& group = analysis.groups[g];
    const double width = 1000, height = 360;
    const auto [low, high] = percent_range(reading, group);
    const percent_axis axis{svg::plot_frame{70, width - 20, 20, height - 52}, low, high};
    const svg::plot_frame& frame = axis.frame;
    std::string out = svg::open(width, height, "chart", "Scores of group " + std::to_string(g + 1) +
                                                            " relative to the group median");
    // Keeps the number of grid lines moderate: a range of 30 is stepped by 5, one of 40 by 10 and
    // the full 200 by 20.
    const double step = (high - low) > 60 ? 20 : ((high - low) > 30 ? 10 : 5);
    // Both low and step are whole numbers, so the sums are exact and p can be compared with 0
    // directly.
    for (double p = low; p <= high + 1e-9; p += step) {
        out += svg::line(frame.left, axis.y(p), frame.right, axis.y(p), p == 0 ? "unity" : "grid");
        out += svg::text(frame.left - 6, axis.y(p) + 4, "end", "tick-label",
                         format_text("%+.0f%%", p));
    }
    out += svg::vertical_text(16, (frame.top + frame.bottom) / 2, "axis-title",
                              "score relative to the group median");
    const std::size_t columns = group.scores.size();
    // Seven scores share the 910 units between the frame's sides, 130 each; the first column's
    // middle is then 70 + 65 = 135 and its box 52 wide, under the limit of 60.
    const double column_width = frame.width() / static_cast<double>(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        const score_summary& s = group.scores[c];
        const double middle = frame.left + column_width * (static_cast<double>(c) + 0.5);
        // The build above the configuration: seven scores side by side leave a
        // column too narrow for "Non optimized Workstation" on one line.
        if (s.build.empty()) {
            // An empty build marks the overall score, which has no configuration to name.
            out += svg::text(middle, frame.bottom + 18, "middle", "axis-label", "Overall");
        } else {
            out += svg::text(middle, frame.bottom + 18, "middle", "axis-label",
                             escaped(svg::shortened(s.build, 18)));
            out += svg::text(middle, frame.bottom + 34, "middle", "axis-label",
                             escaped(svg::shortened(s.configuration, 18)));
        }
        // A column without a positive median keeps its label but gets no plot, because
        // score_column divides by the median. A median that is not a number fails this test as
        // well.
        if (s.median > 0)
            out += score_column(reading, analysis, g, s, middle, std::min(60.0, column_width * 0.4), axis);
    }
    return out + svg::close();
}

// The colour of a rate relative to the group's median: red below, blue above,
// white at the median, full at 30% either way.
std::string heat_colour(double ratio) {
    // Grey stands apart from the red, white and blue scale, so an absent rate is not taken for one
    // at the median.
    if (!std::isfinite(ratio))
        return "#f0f0f0";
    // Half the median rate gives -1.67, clamped to -1; fade is then 255 - 180 = 75 and the colour
    // "#ff4b4b". At the median t is 0, fade is 255 and the colour is white.
    const double t = std::clamp((ratio - 1.0) / 0.3, -1.0, 1.0);
    const int fade = static_cast<int>(255 - std::fabs(t) * 180);
    return t < 0 ? format_text("#ff%02x%02x", fade, fade) : format_text("#%02x%02xff", fade, fade);
}

// Works in two passes: it first chooses at most one score for each flagged host, then draws a row
// of 24 cells for each choice. The number of rows has to be known before the drawing is opened, as
// it sets the height.
std::string heat_map(const fleet_reading& reading, const fleet_analysis& analysis) {
    struct row {
        // These point into the analysis and the reading, which outlive the rows, so nothing is
        // copied.
        const fleet_flag* flag;
        const host_score* score;
        const score_summary* summary;
    };
    std::vector<row> rows;
    // The first flag that yields a row wins, so this relies on analysis.flags holding the most
    // serious flags first.
    std::set<std::size_t> shown;  // one row a host: its most serious flag's score
    for (const fleet_flag& f : analysis.flags) {
        // A flag without a record or a group has no rates or medians to compare. The limit of 200
        // rows bounds the size of the drawing.
        if (!f.record || !f.group || !marks_host(f.kind) || rows.size() >= 200 || shown.count(*f.record) != 0)
            continue;
        const fleet_group& group = analysis.groups[*f.group];
        for (const score_summary& s : group.scores) {
            // A flag that names no build takes the first summary in the group's order that is
            // "Optimized" or shares the last summary's build, so a group without "Optimized" still
            // gets a row. The overall score, with its empty build, is skipped below.
            const bool wanted = f.build.empty() ? s.build == "Optimized" || s.build == group.scores.back().build
                                                : s.build == f.build && s.configuration == f.configuration;
            if (!wanted || s.build.empty())
                continue;
            // The insert must stay last in the condition: the host counts as shown only once a
            // matching score is found, so when this flag finds none a later flag can still supply
            // the row.
            for (const host_score& hs : reading.hosts[*f.record].scores)
                if (hs.build == s.build && hs.configuration == s.configuration &&
                    shown.insert(*f.record).second)
                    rows.push_back({&f, &hs, &s});
            // Only the first wanted summary is tried, whether or not the host has that score.
            break;
        }
    }
    if (rows.empty())
        return "<p class=\"note\">No flagged host has kernel rates to show.</p>\n";
    const double left = 260, cell = 30, top = 30;
    // The width comes to 260 + 24 * 30 + 20 = 1000; three rows give a height of 30 + 90 + 10 =
    // 130.
    const double width = left + 24 * cell + 20, height = top + cell * static_cast<double>(rows.size()) + 10;
    std::string out = svg::open(width, height, "chart", "Kernel rates of the flagged hosts relative to their group medians");
    // Kernels are numbered from 1, so k - 0.5 is the middle of a cell: kernel 1 is centred at 260
    // + 15 = 275.
    for (int k = 1; k <= 24; ++k)
        out += svg::text(left + (k - 0.5) * cell, top - 8, "middle", "axis-label", std::to_string(k));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double y = top + cell * static_cast<double>(r);
        out += svg::text(left - 8, y + cell / 2 + 4, "end", "axis-label",
                         escaped(svg::shortened(rows[r].flag->host, 18) + " · " +
                                 score_title(rows[r].score->build, rows[r].score->configuration)));
        for (std::size_t k = 0; k < 24; ++k) {
            // Stays not-a-number unless both the rate and a positive median exist. That one value
            // then selects the grey cell and the "no rate" tooltip, and it lets a host with fewer
            // than 24 rates keep its full row.
            double ratio = std::nan("");
            if (k < rows[r].score->rates.size() && k < rows[r].summary->kernel_medians.size() &&
                rows[r].summary->kernel_medians[k] > 0)
                ratio = rows[r].score->rates[k] / rows[r].summary->kernel_medians[k];
            const std::string tip = escaped(rows[r].flag->host + ", kernel " + std::to_string(k + 1) + ": " +
                                            (std::isfinite(ratio) ? format_text("%+.1f%% from the group median", 100 * (ratio - 1)) : "no rate"));
            // One unit less than the cell in each direction leaves a thin gap between neighbours.
            out += "<rect x=\"" + svg::number(left + cell * static_cast<double>(k)) + "\" y=\"" +
                   svg::number(y) + "\" width=\"" + svg::number(cell - 1) + "\" height=\"" +
                   svg::number(cell - 1) + "\" fill=\"" + heat_colour(ratio) + "\"><title>" + tip +
                   "</title></rect>\n";
        }
    }
    return out + svg::close();
}

// Clock against score, each host relative to its group's medians: a host
// throttled falls on the diagonal (clock and score low together), a busy or
// badly placed one straight below the middle (score low at the group's
// clock). Only for a group whose reports have clocks.
std::string clock_scatter(const fleet_reading& reading, const fleet_analysis& analysis,
                          std::size_t g) {
    const fleet_group& group = analysis.groups[g];
    // Takes the first score as the overall one, here and for each host below, so the group needs
    // at least one score and the overall score must come first in both lists.
    const score_summary& overall = group.scores.front();
    // The negated comparisons also catch a median that is not a number. The empty string tells
    // format_fleet_page to leave out the chart and its note.
    if (group.clocked_hosts == 0 || !(group.clock_median > 0) || !(overall.median > 0))
        return "";
    // Holds indexes into reading.hosts, the same ones as group.members, so a point can be looked
    // up by its member.
    std::set<std::size_t> flagged;
    for (const fleet_flag& f : analysis.flags)
        if (f.record && f.group == g && marks_host(f.kind))
            flagged.insert(*f.record);
    struct point {
        std::size_t member;
        double clock, score;  // percent from the group's medians
    };
    std::vector<point> points;
    // One extent serves both axes, so that equal percentages cover equal fractions of each and the
    // diagonal means the same change in clock and score. It starts at 10 to keep small differences
    // from filling the plot.
    double extent = 10;
    for (std::size_t member : group.members) {
        const host_record& host = reading.hosts[member];
        const double clock = host_clock(host);
        const double score = host.scores.empty() ? std::nan("") : host.scores.front().score;
        // A host lacking either figure has no place in the plot and is left out, so there may be
        // fewer points than members.
        if (!std::isfinite(clock) || !std::isfinite(score))
            continue;
        points.push_back({member, 100 * (clock / group.clock_median - 1),
                          100 * (score / overall.median - 1)});
        extent = std::max({extent, std::fabs(points.back().clock), std::fabs(points.back().score)});
    }
    // A largest deviation of 23% gives an extent of 30. Anything beyond 100% is clamped onto the
    // border by the two functions below.
    extent = std::min(100.0, std::ceil(extent / 10) * 10);
    const double width = 560, height = 420;
    const svg::plot_frame frame{70, width - 20, 20, height - 52};
    // Zero falls in the middle: with an extent of 30 it lies at 70 + 30 / 60 * 470 = 305, and the
    // ends map to the frame's sides at 70 and 540.
    const auto x = [&](double p) {
        return frame.left + (std::clamp(p, -extent, extent) + extent) / (2 * extent) * frame.width();
    };
    const auto y = [&](double p) { return frame.y_at((std::clamp(p, -extent, extent) + extent) / (2 * extent)); };
    std::string out = svg::open(width, height, "chart",
                                "Clock against overall score of group " + std::to_string(g + 1));
    const double step = extent > 30 ? 20 : (extent > 15 ? 10 : 5);
    for (double p = -extent; p <= extent + 1e-9; p += step) {
        out += svg::line(frame.left, y(p), frame.right, y(p), p == 0 ? "unity" : "grid");
        out += svg::line(x(p), frame.top, x(p), frame.bottom, p == 0 ? "unity" : "grid");
        out += svg::text(frame.left - 6, y(p) + 4, "end", "tick-label", format_text("%+.0f%%", p));
        out += svg::text(x(p), frame.bottom + 16, "middle", "tick-label", format_text("%+.0f%%", p));
    }
    // Joins the points where the score has changed by the same percentage as the clock.
    out += svg::line(x(-extent), y(-extent), x(extent), y(extent), "grid");
    out += svg::vertical_text(16, (frame.top + frame.bottom) / 2, "axis-title",
                              "overall score relative to the group median");
    out += svg::text((frame.left + frame.right) / 2, frame.bottom + 40, "middle", "axis-title",
                     "clock relative to the group median");
    for (const point& pt : points) {
        const host_record& host = reading.hosts[pt.member];
        // A host flagged for any of the marks_host kinds is highlighted here, even when the flag
        // concerns a single build and not the overall score plotted.
        const bool marked = flagged.count(pt.member) != 0;
        out += circle(x(pt.clock), y(pt.score), marked ? 5 : 3.5, marked ? "flagged" : "host",
                      escaped(host.host + format_text(": clock %+.1f%%, score %+.1f%%", pt.clock,
                                                      pt.score)));
        if (marked)
            out += svg::text(x(pt.clock) + 8, y(pt.score) + 4, "start", "host-name",
                             escaped(svg::shortened(host.host, 24)));
    }
    return out + svg::close();
}

// Called once with true and once with false, which splits the flags: each lands in exactly one of
// the two tables, in the order of the analysis.
void append_flag_table(std::string& out, const fleet_analysis& analysis, bool wrong_only) {
    out += "<div class=\"wide\"><table><tr><th>flag</th><th>host</th><th>group</th><th>what</th><th>file</th></tr>\n";
    for (const fleet_flag& f : analysis.flags) {
        if ((f.kind == flag_kind::wrong_results) != wrong_only)
            continue;
        // The row's class is the kind's name, which the style sheet uses to colour the first cell,
        // so renaming a kind there means renaming the rule here. Groups are shown from 1, to agree
        // with the headings further down.
        out += "<tr class=\"" + std::string(flag_kind_name(f.kind)) + "\"><td>" + flag_label(f.kind) +
               "</td><td class=\"name\">" + escaped(f.host) + "</td><td class=\"number\">" +
               (f.group ? std::to_string(*f.group + 1) : "-") + "</td><td class=\"text\">" +
               escaped(flag_text(f)) + "</td><td class=\"name\">" + escaped(f.file) + "</td></tr>\n";
    }
    out += "</table></div>\n";
}

// A command line that breaks between its options only, never inside one or
// between an option and its value: "--" at a line's end reads as a dash.
std::string command_line(const std::string& command) {
    // The text "run --kernel 3 -v" becomes the words "run", "--kernel 3" and "-v". A word joins
    // the one before only if that is a "--" option still without a value and the word itself does
    // not begin with a dash.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < command.size()) {
        // When no blank is left, find returns npos and the minimum turns it into the end of the
        // text. Repeated blanks give empty words, which the next test drops.
        const std::size_t end = std::min(command.find(' ', at), command.size());
        if (end > at) {
            const std::string word = command.substr(at, end - at);
            if (!words.empty() && words.back().starts_with("--") &&
                words.back().find(' ') == std::string::npos && !word.starts_with("-"))
                words.back() += " " + word;
            else
                words.push_back(word);
        }
        at = end + 1;
    }
    // The blanks stand between the spans, where the browser may break the line, and are kept when
    // the command is copied. Each word is escaped here, so the caller must not escape the result
    // again.
    std::string out;
    for (const std::string& word : words)
        out.append(out.empty() ? "" : " ")
            .append("<span style=\"white-space: nowrap\">")
            .append(escaped(word))
            .append("</span>");
    return out;
}

// Shows a number without decimals, or "-" when the report did not give one.
std::string whole_text(const maybe_number& n) {
    return n ? format_text("%.0f", *n) : std::string("-");
}

// One row of the screens' grid: a processor of a host that computed wrong
// results, or a host's miscompares that no one processor could be blamed for.
struct screen_row {
    // The pointers lead into the reading and stay valid while it is unchanged.
    const host_record* host;
    const host_screen* screen;
    // Also the row's identity: later miscompares are matched against its processor.
    const screen_miscompare* first;  // the first listed on it
    // May be shorter than the list of levels, since it grows only as far as the last level
    // counted; absent entries mean zero.
    std::vector<std::size_t> per_level;  // miscompares at each of the grid's levels
};

// Which processors of which hosts computed wrong results, and at which
// levels: a row a processor, a column a level, each cell the miscompares
// the screen lists there; then the first one's reproduction line.
void append_screens(std::string& out, const fleet_reading& reading) {
    // Without a screened host the whole section is left out, heading included.
    const screen_tally tally = tally_screens(reading);
    if (tally.hosts == 0)
        return;
    std::vector<std::string> levels;
    // Gives a level its column, adding one at the first sight of the name. Columns are only
    // appended, so an index handed out earlier stays right.
    const auto level_at = [&levels](const std::string& level) {
        const auto at = std::find(levels.begin(), levels.end(), level);
        if (at != levels.end())
            return static_cast<std::size_t>(at - levels.begin());
        levels.push_back(level);
        return levels.size() - 1;
    };
    std::vector<screen_row> rows;
    for (const host_record& host : reading.hosts) {
        for (const host_screen& screen : host.screens) {
            if (screen.failures.empty() && screen.unresolved.empty())
                continue;
            // Registers the screen's levels before its miscompares are counted, so a level where
            // nothing went wrong still gets a column, in the screen's own order.
            for (const std::string& level : screen.levels)
                level_at(level);
            // The search below starts at this screen's first row, so processor 3 of one host is
            // not merged with processor 3 of another.
            const std::size_t first_row = rows.size();
            // Failures go first, so a processor found in both lists shows a failure as its first
            // miscompare.
            for (const auto* list : {&screen.failures, &screen.unresolved}) {
                for (const screen_miscompare& m : *list) {
                    const bool unresolved = list == &screen.unresolved;
                    std::size_t r = first_row;
                    // Miscompares of one processor share a row. Unresolved ones that name no
                    // processor are gathered in a single row, while failures that name none are
                    // not merged with each other.
                    while (r < rows.size() && !(rows[r].first->processor == m.processor &&
                                                (rows[r].first->processor || unresolved)))
                        ++r;
                    if (r == rows.size())
                        rows.push_back({&host, &screen, &m, {}});
                    const std::size_t level = level_at(m.isa);
                    if (rows[r].per_level.size() <= level)
                        rows[r].per_level.resize(level + 1, 0);
                    ++rows[r].per_level[level];
                }
            }
        }
    }
    out += "<h2>Screens</h2>\n<p class=\"note\">" +
           std::to_string(tally.hosts) + (tally.hosts == 1 ? " host" : " hosts") +
           " screened: " + std::to_string(tally.failed) + " failed, " +
           std::to_string(tally.incomplete) + " incomplete, " + std::to_string(tally.passed) +
           " passed. ";
    // The paragraph opened above is still open here, so each way out has to close it.
    if (rows.empty()) {
        out += "No screen found a miscompare.</p>\n";
        return;
    }
    out += "Each row is a processor that computed wrong results (or a host's miscompares no one "
           "processor could be blamed for), each cell the miscompares its screen lists at that "
           "level, then how to run the first one again.</p>\n";
    out += "<div class=\"wide\"><table class=\"screen\"><tr><th>host</th><th>processor</th>"
           "<th>package, core, thread</th>";
    for (const std::string& level : levels)
        out += "<th class=\"number\">" + escaped(level) + "</th>";
    out += "<th>first miscompare</th><th>reproduce</th></tr>\n";
    for (const screen_row& row : rows) {
        const screen_miscompare& m = *row.first;
        out += "<tr><td class=\"name\">" + escaped(row.host->host) + "</td><td>" +
               (m.processor ? whole_text(m.processor) : std::string("unresolved")) + "</td><td>" +
               (m.processor ? whole_text(m.package) + ", " + whole_text(m.core) + ", " +
                                  whole_text(m.thread)
                            : std::string("-")) +
               "</td>";
        for (std::size_t l = 0; l < levels.size(); ++l) {
            // A level first met after this row was last counted lies past the end of its vector
            // and reads as zero.
            const std::size_t count = l < row.per_level.size() ? row.per_level[l] : 0;
            out += count > 0 ? "<td class=\"number\" style=\"background: #f6d3cf; color: #a40000; font-weight: 600\">" + std::to_string(count) + "</td>"
                             : std::string("<td class=\"number\">-</td>");
        }
        // The sentence is joined in full and then escaped, which covers the level and the values
        // copied from the report. An empty expected value selects the wording for a miscompare
        // whose wrong value is not known.
        out += "<td class=\"text\">" +
               escaped("kernel " + whole_text(m.kernel) + " at " + m.isa + ", round " +
                       whole_text(m.round) + ", repetition " + whole_text(m.repetition) +
                       (m.expected.empty()
                            ? std::string(": the wrong value was not recovered (right when run again)")
                            : ": expected " + m.expected + ", actual " + m.actual + " (XOR " +
                                  m.xor_mask + ")")) +
               "</td><td class=\"text\"><code>" + command_line(m.reproduce) + "</code></td></tr>\n";
    }
    out += "</table></div>\n";
}

void append_group_table(std::string& out, const fleet_group& group) {
    out += "<div class=\"wide\"><table><tr><th>score</th><th class=\"number\">hosts</th><th class=\"number\">median</th><th class=\"number\">MAD</th>"
           "<th class=\"number\">minimum</th><th class=\"number\">maximum</th><th class=\"number\">p5</th><th class=\"number\">p95</th></tr>\n";
    for (const score_summary& s : group.scores) {
        out += "<tr><td>" + escaped(score_title(s.build, s.configuration)) + "</td>";
        out += "<td class=\"number\">" + std::to_string(s.count) + "</td>";
        // The order of this list must follow the header cells above, which are written separately.
        for (double v : {s.median, s.mad, s.minimum, s.maximum, s.p5, s.p95})
            out += "<td class=\"number\">" + figure(v) + "</td>";
        out += "</tr>\n";
    }
    out += "</table></div>\n";
}

}  // namespace

std::string format_fleet_page(const fleet_reading& reading, const fleet_analysis& analysis,
                              const fleet_rule& rule) {
    // Counted ahead of the sections because it decides both empty notes: zero means no wrong
    // results, and a count equal to the number of flags means there is nothing else to list.
    std::size_t wrong = 0;
    for (const fleet_flag& f : analysis.flags)
        wrong += f.kind == flag_kind::wrong_results ? 1 : 0;
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
                      "<title>kestrival fleet</title>\n<style>" + std::string(STYLE) + "</style>\n</head>\n<body>\n";
    out += "<h1>kestrival fleet: " + std::to_string(reading.hosts.size()) + " hosts, " +
           std::to_string(analysis.groups.size()) + " groups</h1>\n";
    // The thresholds come from the rule in use, so the note agrees with the options given; %g
    // prints 3 as "3" and not "3.000000".
    out += "<p class=\"note\">" + std::to_string(reading.skipped) + format_text(" files skipped. A host is slow when its score's robust z is "
                       "below -%g and it is more than %g%% below its group's median; noisy when a "
                       "repeated run's score varies by more than %g%%.</p>\n",
                       rule.mad_k, rule.min_deficit_percent, rule.max_cv_percent);
    out += "<h2>Wrong results</h2>\n";
    if (wrong == 0)
        out += "<p class=\"note\">No report holds a wrong result.</p>\n";
    else {
        out += "<p class=\"note\">Each is a kernel whose checksum differed: a possible silent data corruption.";
        // The extra sentence appears only when some host was screened, since it explains a kind of
        // result that other reports do not hold.
        if (tally_screens(reading).hosts > 0)
            out += " A screen's are each a repetition whose result differed from what the other "
                   "processors and levels agreed on.";
        out += "</p>\n";
        append_flag_table(out, analysis, true);
    }
    append_screens(out, reading);
    out += "<h2>Flagged hosts</h2>\n";
    if (analysis.flags.size() == wrong)
        out += "<p class=\"note\">No host is slow, noisy, missing or fast.</p>\n";
    else
        append_flag_table(out, analysis, false);
    out += "<h2>Kernel rates of the flagged hosts</h2>\n<p class=\"note\">Each kernel's rate relative to "
           "its group's median: red below, blue above, full colour at 30%.</p>\n<div class=\"chart-box\">" +
           heat_map(reading, analysis) + "</div>\n";
    out += "<h2>Groups</h2>\n";
    for (std::size_t g = 0; g < analysis.groups.size(); ++g) {
        out += "<h3>Group " + std::to_string(g + 1) + ": " + escaped(group_title(analysis.groups[g].key)) +
               " (" + std::to_string(analysis.groups[g].members.size()) + " hosts)</h3>\n";
        append_group_table(out, analysis.groups[g]);
        out += "<div class=\"chart-box\">" + strip_plot(reading, analysis, g) + "</div>\n";
        const fleet_group& group = analysis.groups[g];
        // The note belongs to the chart and is written only with it, so the clock median printed
        // here is known to be positive.
        if (const std::string scatter = clock_scatter(reading, analysis, g); !scatter.empty()) {
            out += "<p class=\"note\">" +
                   format_text("Median effective clock %.0f MHz over ", group.clock_median) +
                   std::to_string(group.clocked_hosts) + " of " +
                   std::to_string(group.members.size()) + " hosts. " +
                   "A throttled host falls on the diagonal, a busy or badly placed one below "
                   "the middle.</p>\n<div class=\"chart-box\">" + scatter + "</div>\n";
        }
    }
    return out + "</body>\n</html>\n";
}
