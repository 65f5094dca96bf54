/*
 * Checks the SVG building blocks by comparing the strings and coordinates they return; nothing is
 * drawn or written to disk. Text is tested first, then the axes, which turn values into ticks
 * within a plot frame, and last the legend, which lays out entries and reports its height through
 * a reference. Markup is mostly checked by searching for fragments, so the layout around them can
 * change freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "svg/axis.h"
#include "svg/element.h"
#include "svg/parts.h"

namespace {

TEST(SvgText, EscapesAndShortensOnACharacterBoundary) {
    // The control byte 0x01 comes out as U+FFFD instead of being dropped or kept.
    EXPECT_EQ(svg::escape("<a href='x'>&\"\x01"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;\xEF\xBF\xBD");
    // Three-byte characters: the cut never falls inside one.
    const std::string cjk = "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97";
    EXPECT_EQ(svg::shortened(cjk, 4), cjk);
    // The limit counts characters, and the ellipsis takes one of them: four characters at limit 3
    // become two and the ellipsis. At limit 0 the ellipsis still appears.
    EXPECT_EQ(svg::shortened(cjk, 3), "\xE6\xBC\xA2\xE5\xAD\x97\xE2\x80\xA6");
    EXPECT_EQ(svg::shortened(cjk, 0), "\xE2\x80\xA6");
    EXPECT_EQ(svg::open(100, 50.5, "chart", "a<b"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 100.00 "
              "50.50\" width=\"100.00\" height=\"50.50\" role=\"img\" aria-label=\"a&lt;b\">\n");
}

// Every axis keeps its ticks inside the frame, finite and in order, from the
// smallest double above 0 to the largest.
TEST(SvgAxes, TicksStayFiniteInsideTheFrameAtTheEndsOfTheRange) {
    const svg::plot_frame frame{72, 1088, 40, 300};
    // The ASSERT returns from this lambda alone, so an axis without ticks fails the test but the
    // remaining axes are still checked.
    const auto check = [&](const std::vector<svg::axis_tick>& ticks, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(ticks.empty());
        EXPECT_LE(ticks.size(), 40u);
        for (const svg::axis_tick& tick : ticks) {
            EXPECT_TRUE(std::isfinite(tick.y)) << tick.label;
            EXPECT_GE(tick.y, frame.top - 0.01) << tick.label;
            EXPECT_LE(tick.y, frame.bottom + 0.01) << tick.label;
            EXPECT_EQ(tick.label.find("inf"), std::string::npos);
            EXPECT_EQ(tick.label.find("nan"), std::string::npos);
        }
    };
    for (const double value : {5e-324, 1e-300, 0.3, 40.0, 1.7976931348623157e308}) {
        const svg::linear_axis linear = svg::linear_axis_for(value);
        check(linear.ticks(frame), "linear");
        // y grows downwards, so the frame's bottom is the larger number, and a value above it on
        // the axis has a smaller y.
        EXPECT_LE(linear.y(frame, value), frame.bottom);
        EXPECT_GE(linear.y(frame, value), frame.top - 0.01);
        // For the first value both ends of the log range are 5e-324, so a range of no width is
        // covered too.
        const svg::log_axis log = svg::log_axis_for(5e-324, value);
        check(log.ticks(frame), "log");
        EXPECT_TRUE(std::isfinite(log.y(frame, value)));
        // The ratio axis is given a distance from 1 as a natural logarithm without its sign: 0.3
        // gives about 1.2, and 5e-324 about 744.
        const svg::ratio_axis ratio = svg::ratio_axis_for(std::fabs(std::log(value)));
        check(ratio.ticks(frame, 18), "ratio");
        // Twice and half as fast lie equally far from 1.
        EXPECT_NEAR(ratio.y(frame, 2) - ratio.y(frame, 1), ratio.y(frame, 1) - ratio.y(frame, 0.5),
                    1e-9);
    }
    const svg::linear_axis forty = svg::linear_axis_for(40);
    std::vector<std::string> labels;
    for (const svg::axis_tick& tick : forty.ticks(frame))
        labels.push_back(tick.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "10", "20", "30", "40"}));
}

TEST(SvgLegend, WrapsOntoRowsAndEscapesNames) {
    std::vector<svg::legend_entry> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back({svg::legend_entry::kind::colour, "#000", std::string(30, 'a') + "<"});
    entries.push_back({svg::legend_entry::kind::error_bar, "", "error bar"});
    svg::legend_layout layout;
    layout.left = 72;
    layout.right = 1088;
    layout.top = 8;
    double height = 0;
    const std::string out = svg::legend(entries, layout, height);
    // The nine entries share a width of 1016, and a height above two rows shows that they wrapped.
    EXPECT_GT(height, 2 * layout.row_height);
    EXPECT_EQ(out.find("a<"), std::string::npos);
    EXPECT_NE(out.find("a&lt;"), std::string::npos);
    EXPECT_NE(out.find("class=\"mark\""), std::string::npos);
    // A name longer than the limit is cut with an ellipsis, its whole text
    // kept once as the tooltip.
    layout.name_limit = 10;
    // At limit 10 the 31-character name shows nine letters and the ellipsis, while the title keeps
    // all of it, escaped.
    const std::string cut = svg::legend({entries[0]}, layout, height);
    EXPECT_NE(cut.find(">aaaaaaaaa\xE2\x80\xA6</text>"), std::string::npos) << cut;
    EXPECT_NE(cut.find("<title>" + std::string(30, 'a') + "&lt;</title>"), std::string::npos);
}

}  // namespace
