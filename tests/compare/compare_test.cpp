#include "compare/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/escape.h"
#include "support/utf8.h"

#include <nlohmann/json.hpp>

namespace {

std::string fixture_path(const std::string& name) {
    return std::string(KESTRIVAL_COMPARE_FIXTURES) + "/" + name;
}

std::string read_fixture(const std::string& name) {
    std::ifstream file(fixture_path(name), std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot open " << fixture_path(name);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string read_golden(const std::string& name) {
    const std::string path = std::string(KESTRIVAL_COMPARE_GOLDEN) + "/" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot open " << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

run_report load(const std::string& name) {
    run_report run;
    const auto fault =
        parse_report(read_fixture(name + ".json"), fixture_path(name + ".json"), run);
    EXPECT_FALSE(fault) << fault.value_or("");
    return run;
}

std::vector<run_report> load_runs(const std::vector<std::string>& names) {
    std::vector<run_report> runs;
    for (const std::string& name : names)
        runs.push_back(load(name));
    make_run_names_unique(runs);
    return runs;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(CompareConsole, PrintsTheTableOfEachListOfRuns) {
    // The expected tables were checked by hand: a configuration only one run
    // has, a null rate in the baseline and in the other run, ratios, the
    // geometric means, and columns lined up past a CPU name with accents.
    const struct {
        std::vector<std::string> runs;
        const char* expected;
    } cases[] = {
        {{"desk"}, "desk.txt"},
        {{"desk", "lab"}, "desk_lab.txt"},
        {{"lab", "desk"}, "lab_desk.txt"},
        // Repeated runs: intervals and verdicts (each interval worked out
        // independently), and Quad core copied from Multi core on both sides.
        {{"repeat_desk", "repeat_desk_bios"}, "repeat_desk_bios.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_console(load_runs(c.runs)), read_golden(c.expected));
    }
}

// printable_text itself is tested with the other text helpers.
TEST(CompareText, EscapesPrintableTextAndShowsMissingValuesAsDashes) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(html_escape("<script>\"x\" & 'y'\xFF"),
              "&lt;script&gt;&quot;x&quot; &amp; &#39;y&#39;" + fffd);
    EXPECT_EQ(format_value(std::nullopt), "-");
    EXPECT_EQ(format_value(0.0123), "0.0123");
    EXPECT_EQ(format_ratio(std::nullopt), "-");
}

// Numbers at the ends of a double's range print short and right: in an
// exponent form that reads back as the value, never hundreds of digits.
TEST(CompareText, PrintsEveryFiniteValueShortAndRight) {
    const struct {
        double value;
        const char* shown;
    } values[] = {
        {1.6e308, "1.6e+308"},   {1.5e308, "1.5e+308"},
        {-1.5e308, "-1.5e+308"}, {1.7976931348623157e308, "1.79769e+308"},
        {1e15, "1e+15"},         {999999999999999.0, "999999999999999.00"},
        {123.456, "123.46"},     {5e-324, "4.94e-324"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.shown);
        EXPECT_EQ(format_value(v.value), v.shown);
    }
    EXPECT_EQ(format_ratio(3.2e307), "3.2e+307");
    EXPECT_EQ(format_ratio(1.25), "1.250");
}

// A run with values at the ends of a double's range: every line of the
// console stays short, the values show in exponent form, and ratios that no
// double can hold (1.6e308 / 0.5) show as "-" rather than "inf" or 0.
TEST(CompareConsole, PrintsHugeAndTinyValuesInExponentForm) {
    std::vector<run_report> runs = load_runs({"desk", "lab"});
    run_report& lab = runs[1];
    lab.cores_used = 1e308;
    lab.builds[0].score = 1.5e308;
    lab.builds[0].configurations[0].kernels[0].rate = 1.6e308;
    lab.builds[0].configurations[0].kernels[2].rate = 5e-324;
    const std::string console = format_console(runs);
    EXPECT_NE(console.find("1e+308"), std::string::npos);
    EXPECT_NE(console.find("1.5e+308"), std::string::npos);
    EXPECT_NE(console.find("1.6e+308"), std::string::npos);
    EXPECT_NE(console.find("4.94e-324"), std::string::npos);
    EXPECT_EQ(console.find("inf"), std::string::npos);
    EXPECT_EQ(console.find("nan"), std::string::npos);
    std::size_t start = 0;
    for (std::size_t end = console.find('\n'); end != std::string::npos;
         start = end + 1, end = console.find('\n', start)) {
        EXPECT_LE(end - start, 120u) << console.substr(start, end - start);
    }
    EXPECT_EQ(ratio_to(1.6e308, 0.5), std::nullopt);
    EXPECT_EQ(ratio_to(5e-324, 1000.0), std::nullopt);
}

// A name in a script whose characters take two columns (a run named 報告, a
// CJK comment) or a combining accent still lines its row up with the others.
TEST(CompareConsole, AlignsColumnsByDisplayWidth) {
    std::vector<run_report> runs = load_runs({"desk", "lab"});
    runs[0].name = "\xE5\xA0\xB1\xE5\x91\x8A";     // 報告
    runs[0].comment = "\xE6\xB8\xAC\xE5\xAE\x9A";  // 測定
    runs[1].name = "lab\xCC\x81";                  // lab with a combining acute
    const std::string console = format_console(runs);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = console.find('\n'); end != std::string::npos;
         start = end + 1, end = console.find('\n', start))
        lines.push_back(console.substr(start, end - start));
    ASSERT_GE(lines.size(), 4u);
    // The runs table: the header and both rows start the CPU and the Date
    // column in the same terminal column.
    for (const char* column_start : {"CPU", "Date"}) {
        const std::size_t header_at = lines[1].find(column_start);
        ASSERT_NE(header_at, std::string::npos);
        const std::size_t header_column = display_width(lines[1].substr(0, header_at));
        for (const std::size_t row : {2u, 3u}) {
            const std::size_t at = std::string(column_start) == "CPU" ? lines[row].find("Brindl")
                                                                      : lines[row].find(':') - 2;
            ASSERT_NE(at, std::string::npos) << lines[row];
            EXPECT_EQ(display_width(lines[row].substr(0, at)), header_column) << lines[row];
        }
    }
    // Right-aligned columns: every row of the scores table ends in the same column.
    const auto scores = std::find(lines.begin(), lines.end(), "Scores (MFLOPS)");
    ASSERT_NE(scores, lines.end());
    const std::size_t width = display_width(*(scores + 1));
    for (auto line = scores + 2; line != lines.end() && !line->empty(); ++line)
        EXPECT_EQ(display_width(*line), width) << *line;
}

TEST(ComparePage, HasEveryChartEscapesReportTextAndReachesNothingOutside) {
    std::vector<run_report> runs = load_runs({"desk", "lab"});
    runs[1].name = "lab\xFF<b>";  // as a file name given on the command line may read
    const std::string page = format_page(runs);

    const char* const sections[] = {"Non optimized | Single core", "Non optimized | Multi core",
                                    "Non optimized | Quad core", "Optimized | Single core",
                                    "Optimized | Multi core"};
    for (const char* section : sections) {
        SCOPED_TRACE(section);
        EXPECT_EQ(count(page, std::string("aria-label=\"Kernel rates, ") + section + "\""), 1u);
        EXPECT_EQ(count(page, std::string("aria-label=\"Ratio of each kernel&#39;s rate to the "
                                          "baseline, ") +
                                  section + "\""),
                  1u);
    }
    EXPECT_EQ(count(page, "<svg "), 11u);

    EXPECT_NE(page.find("&lt;script&gt;alert(&quot;hi&quot;)&lt;/script&gt; &amp; "
                        "&#39;Z\xC3\xBCrich&#39;"),
              std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find('\xFF'), std::string::npos);
    EXPECT_NE(page.find("lab\xEF\xBF\xBD&lt;b&gt;"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    EXPECT_EQ(count(page, "href=\""), count(page, "href=\"#"));

    // One run: its own charts, no ratios.
    const std::string alone = format_page(load_runs({"lab"}));
    EXPECT_EQ(count(alone, "<svg "), 6u);
    EXPECT_EQ(alone.find("Ratio of each"), std::string::npos);
}

// Runs with clocks get a clock per configuration beside their scores and
// FLOPs per cycle per kernel; runs without keep the page they had.
TEST(ComparePage, ShowsClocksAndFlopsPerCycleOnlyWhereRunsHaveThem) {
    std::vector<run_report> runs = load_runs({"desk", "lab"});
    const std::string plain = format_page(runs);
    EXPECT_EQ(plain.find("class=\"clocks\""), std::string::npos);
    EXPECT_EQ(plain.find("FLOPs per cycle"), std::string::npos);

    run_configuration& single = runs[1].builds[1].configurations[0];
    ASSERT_EQ(single.name, "Single core");
    single.clock.median_mhz = 3241.4;
    single.clock.present = true;
    single.kernels[0].flops_per_cycle = 0.125;
    const std::string page = format_page(runs);
    EXPECT_EQ(count(page, "class=\"clocks\""), 1u);
    EXPECT_NE(page.find("<td class=\"number\">3241 MHz</td>"), std::string::npos);
    EXPECT_EQ(count(page, "class=\"flops-per-cycle\""), 1u) << "the one configuration with a clock";
    EXPECT_NE(page.find("<td class=\"number\">-</td><td class=\"number\">0.125</td>"),
              std::string::npos)
        << "the first run has none, the second its figure";
}

// The drawn parts of a chart, read back from its SVG.
struct drawn_bar {
    int run;
    double y, height;
    double bottom() const { return y + height; }
};

// The number in attribute `name` of the tag that starts at `tag`.
double attribute(const std::string& svg, std::size_t tag, const std::string& name) {
    const std::size_t tag_end = svg.find('>', tag);
    const std::size_t at = svg.find(" " + name + "=\"", tag);
    if (at == std::string::npos || at > tag_end) {
        ADD_FAILURE() << "no " << name << " in " << svg.substr(tag, tag_end - tag);
        return NAN;
    }
    return std::stod(svg.substr(at + name.size() + 3));
}

std::vector<drawn_bar> bars_of(const std::string& svg) {
    const std::string mark = "<rect class=\"bar run";
    std::vector<drawn_bar> found;
    for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        found.push_back({std::stoi(svg.substr(at + mark.size())), attribute(svg, at, "y"),
                         attribute(svg, at, "height")});
    }
    return found;
}

// Tick label text to the y of its line (labels sit 4 units below the line).
std::vector<std::pair<std::string, double>> ticks_of(const std::string& svg) {
    const std::string mark = "class=\"tick-label\">";
    std::vector<std::pair<std::string, double>> found;
    for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        const std::size_t text = at + mark.size();
        found.emplace_back(svg.substr(text, svg.find('<', text) - text),
                           attribute(svg, svg.rfind("<text", at), "y") - 4);
    }
    return found;
}

double tick_y(const std::string& svg, const std::string& label) {
    for (const auto& [text, y] : ticks_of(svg)) {
        if (text == label)
            return y;
    }
    ADD_FAILURE() << "no tick " << label;
    return NAN;
}

// A build as the chart tests give it: its name, score and configurations.
struct build_shape {
    std::string name;
    maybe_number score;
    std::vector<run_configuration> configurations;
};

run_report run_with(const std::string& name, const std::vector<build_shape>& builds) {
    run_report run;
    run.name = name;
    for (const build_shape& shape : builds) {
        run_build build;
        build.name = shape.name;
        build.score = shape.score;
        build.configurations = shape.configurations;
        run.builds.push_back(std::move(build));
    }
    return run;
}

run_configuration configuration_with(const std::string& name, maybe_number score,
                                     const std::vector<maybe_number>& rates) {
    run_configuration configuration;
    configuration.name = name;
    configuration.score = score;
    for (std::size_t k = 0; k < rates.size(); ++k) {
        kernel_rate rate;
        rate.kernel = static_cast<int>(k + 1);
        rate.rate = rates[k];
        configuration.kernels.push_back(rate);
    }
    return configuration;
}

constexpr double TOLERANCE = 0.02;  // coordinates are written with two decimals

TEST(CompareCharts, ScoreBarsAreAsTallAsTheirValuesOnALinearScale) {
    const std::vector<run_report> runs = {
        run_with("a", {{"Non optimized",
                        20,
                        {configuration_with("Single core", 10, {}),
                         configuration_with("Multi core", 40, {})}}}),
        run_with("b", {{"Non optimized", 10, {configuration_with("Single core", 20, {})}}}),
    };
    const std::string svg = score_chart_svg(runs, compare_runs(runs));
    const std::vector<drawn_bar> bars = bars_of(svg);
    ASSERT_EQ(bars.size(), 3u);  // b has no Multi core bar
    const drawn_bar& a_single = bars[0];
    const drawn_bar& b_single = bars[1];
    const drawn_bar& a_multi = bars[2];
    EXPECT_EQ(b_single.run, 1);
    EXPECT_NEAR(b_single.height, 2 * a_single.height, TOLERANCE);
    EXPECT_NEAR(a_multi.height, 4 * a_single.height, TOLERANCE);
    for (const drawn_bar& bar : bars)
        EXPECT_NEAR(bar.bottom(), tick_y(svg, "0"), TOLERANCE);
    EXPECT_NEAR(a_multi.y, tick_y(svg, "40"), TOLERANCE);
    EXPECT_NE(svg.find(">-</text>"), std::string::npos) << "the missing value is marked";
}

TEST(CompareCharts, KernelRatesUseALogScaleWithTicksAtPowersOfTen) {
    const std::vector<run_report> runs = {run_with(
        "a", {{"Optimized", 1, {configuration_with("Single core", 1, {1, 10, 1000, 300, {}})}}})};
    const std::string svg =
        kernel_rate_chart_svg(runs, compare_runs(runs).builds[0].configurations[0]);

    // The lowest rate is a power of ten itself: the axis starts a decade lower
    // so that its bar shows.
    const auto ticks = ticks_of(svg);
    ASSERT_EQ(ticks.size(), 5u);
    const char* const labels[] = {"0.1", "1", "10", "100", "1000"};
    const double decade = ticks[0].second - ticks[1].second;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].first, labels[i]);
        if (i > 0) {  // a decade is the same height everywhere
            EXPECT_NEAR(ticks[i - 1].second - ticks[i].second, decade, TOLERANCE);
        }
    }
    const std::vector<drawn_bar> bars = bars_of(svg);
    ASSERT_EQ(bars.size(), 4u);  // kernel 5 has no rate
    EXPECT_NEAR(bars[0].y, tick_y(svg, "1"), TOLERANCE);
    EXPECT_NEAR(bars[0].height, decade, TOLERANCE);
    EXPECT_NEAR(bars[1].y, tick_y(svg, "10"), TOLERANCE);
    EXPECT_NEAR(bars[2].y, tick_y(svg, "1000"), TOLERANCE);
    EXPECT_NEAR(bars[3].y, tick_y(svg, "1") - std::log10(300.0) * decade, TOLERANCE);
    for (const drawn_bar& bar : bars)
        EXPECT_NEAR(bar.bottom(), tick_y(svg, "0.1"), TOLERANCE);
    EXPECT_NE(svg.find("<title>Kernel 3</title>3</text>"), std::string::npos);
}

TEST(CompareCharts, RatiosStandAboveAndBelowTheLineAtOne) {
    const std::vector<run_report> runs = {
        run_with("a", {{"Optimized", 1, {configuration_with("Single core", 1, {10, 10, 10})}}}),
        run_with("b", {{"Optimized", 1, {configuration_with("Single core", 1, {20, 5, {}})}}}),
    };
    const std::string svg = ratio_chart_svg(runs, compare_runs(runs).builds[0].configurations[0]);
    const std::size_t unity = svg.find("class=\"unity\"");
    ASSERT_NE(unity, std::string::npos);
    const double one = attribute(svg, svg.rfind("<line", unity), "y1");
    const std::vector<drawn_bar> bars = bars_of(svg);
    ASSERT_EQ(bars.size(), 3u);  // twice, half, and their geometric mean of 1; none for the gap
    EXPECT_EQ(bars[0].run, 1);
    EXPECT_NEAR(bars[0].bottom(), one, TOLERANCE);  // up from the line
    EXPECT_NEAR(bars[0].y, tick_y(svg, "2"), TOLERANCE);
    EXPECT_NEAR(bars[1].y, one, TOLERANCE);  // down from the line, as far
    EXPECT_NEAR(bars[1].bottom(), tick_y(svg, "0.5"), TOLERANCE);
    EXPECT_NEAR(bars[0].height, bars[1].height, TOLERANCE);
    EXPECT_NEAR(bars[2].height, 0, TOLERANCE);
}

const configuration_rows& rows_of(const comparison& rows, const std::string& build,
                                  const std::string& configuration) {
    for (const build_rows& b : rows.builds) {
        for (const configuration_rows& c : b.configurations) {
            if (b.build == build && c.configuration == configuration)
                return c;
        }
    }
    ADD_FAILURE() << "no " << build << " | " << configuration;
    static const configuration_rows none;
    return none;
}

const char* verdict_name(const noise_verdict& comparison) {
    if (!comparison)
        return "none";
    switch (comparison->outcome) {
        case stats::verdict::faster:
            return "faster";
        case stats::verdict::slower:
            return "slower";
        case stats::verdict::within_noise:
            return "within_noise";
        case stats::verdict::no_verdict:
            return "no_verdict";
    }
    return "?";
}

// The verdict the comparison model holds for one row of the second run:
// kernel > 0 a kernel, 0 the configuration's score, -1 the build's score.
noise_verdict verdict_of(const comparison& rows, const char* build, const char* configuration,
                         int kernel) {
    const configuration_rows& rows_found = rows_of(rows, build, configuration);
    if (kernel < 0) {
        for (const build_rows& b : rows.builds) {
            if (b.build == build)
                return b.derived.verdict.at(1);
        }
        ADD_FAILURE() << "no build " << build;
        return std::nullopt;
    }
    if (kernel == 0)
        return rows_found.derived.verdict.at(1);
    EXPECT_GE(rows_found.kernels.size(), static_cast<std::size_t>(kernel));
    return rows_found.kernels.at(static_cast<std::size_t>(kernel - 1)).derived.verdict.at(1);
}

TEST(CompareNoise, EachKernelAndScoreGetsTheVerdictOfItsRepetitions) {
    // repeat_desk_bios: Single core kernel 1 is 20% faster and kernel 2 15%
    // slower (1% noise), kernel 3 1% faster under 3% noise, and every Multi
    // core kernel 0.5% faster under 2% noise. repeat_quick: 10% faster
    // everywhere in three repetitions, with repetitions that lack a rate.
    // verdict_*: 24 kernels, five repetitions within +-1%; verdict_slow8 is
    // 8% slower in its Optimized build only, verdict_same within 0.5%.
    const struct {
        const char* baseline;
        const char* run;
        const char* build;
        const char* configuration;
        int kernel;  // 0: the configuration's score; -1: the build's score
        const char* verdict;
    } cases[] = {
        {"repeat_desk", "repeat_desk_bios", "Non optimized", "Single core", 1, "faster"},
        {"repeat_desk", "repeat_desk_bios", "Non optimized", "Single core", 2, "slower"},
        {"repeat_desk", "repeat_desk_bios", "Non optimized", "Single core", 3, "within_noise"},
        {"repeat_desk", "repeat_desk_bios", "Optimized", "Single core", 1, "faster"},
        {"repeat_desk", "repeat_desk_bios", "Optimized", "Multi core", 2, "within_noise"},
        {"repeat_desk", "repeat_desk_bios", "Optimized", "Single core", 0, "within_noise"},
        {"repeat_desk", "repeat_desk_bios", "Non optimized", "Single core", -1, "within_noise"},
        {"repeat_desk", "repeat_desk_bios", "Non optimized", "Quad core", 1, "none"},  // a copy
        {"repeat_desk", "repeat_desk_bios", "Optimized", "Quad core", 0, "none"},
        // Three repetitions against five: the scores' intervals clear the
        // floor; a kernel's Mann-Whitney p-value (at least 2/56) is called by
        // Benjamini-Hochberg since every kernel of the configuration moved.
        {"repeat_desk", "repeat_quick", "Non optimized", "Single core", 3, "faster"},
        {"repeat_desk", "repeat_quick", "Optimized", "Multi core", 0, "faster"},
        {"repeat_desk", "repeat_quick", "Optimized", "Single core", 2, "no_verdict"},  // 2 of 3
        {"repeat_desk", "repeat_quick", "Optimized", "Multi core", 3, "no_verdict"},   // 1 of 3
        {"repeat_desk", "repeat_quick", "Optimized", "Single core", -1, "faster"},
        {"repeat_desk", "desk", "Non optimized", "Single core", 1, "none"},  // a single run
        {"repeat_desk", "desk", "Optimized", "Single core", 0, "none"},
        // Known differences: 8% slower is called, 0.5% is not.
        {"verdict_base", "verdict_slow8", "Optimized", "Single core", -1, "slower"},
        {"verdict_base", "verdict_slow8", "Optimized", "Single core", 7, "slower"},
        {"verdict_base", "verdict_slow8", "Non optimized", "Single core", -1, "within_noise"},
        {"verdict_base", "verdict_slow8", "Non optimized", "Single core", 7, "within_noise"},
        {"verdict_base", "verdict_same", "Optimized", "Single core", -1, "within_noise"},
        {"verdict_base", "verdict_same", "Non optimized", "Single core", 24, "within_noise"},
        // One repetition of the run 30% slow: the 8% slowdown is still
        // called (an interval from the mean and standard deviation, widened by
        // it, would reach 1), and the build that did not change is not called
        // slower for it.
        {"verdict_base", "verdict_slow8_outlier", "Optimized", "Single core", -1, "slower"},
        {"verdict_base", "verdict_slow8_outlier", "Optimized", "Single core", 12, "slower"},
        {"verdict_base", "verdict_slow8_outlier", "Non optimized", "Single core", -1,
         "within_noise"},
        // One repetition of the baseline 15% slow makes no false "faster".
        {"verdict_base_outlier", "verdict_same", "Optimized", "Single core", -1, "within_noise"},
        {"verdict_base_outlier", "verdict_same", "Non optimized", "Single core", 3,
         "within_noise"},
        // Three repetitions against five: the full range of the 15 pairs'
        // ratios (96.4%) is the interval; every kernel moved, so their p-values
        // (2/56 each) are all called.
        {"verdict_three", "verdict_base", "Optimized", "Single core", -1, "faster"},
        {"verdict_three", "verdict_base", "Optimized", "Single core", 5, "faster"},
        {"verdict_three", "verdict_base", "Non optimized", "Single core", 5, "within_noise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.baseline) + " vs " + c.run + ", " + c.build + " | " +
                     c.configuration + ", " + std::to_string(c.kernel));
        const comparison rows = compare_runs(load_runs({c.baseline, c.run}));
        EXPECT_STREQ(verdict_name(verdict_of(rows, c.build, c.configuration, c.kernel)),
                     c.verdict);
    }

    // The numbers behind one verdict: the Hodges-Lehmann ratio of 100, 101,
    // 99, 100.5, 99.5 and 120.6, 118.8, 121.2, 119.4, 120 (the median of the
    // 25 pairs' ratios) and its interval, the 3rd and 23rd of them, which
    // hold the ratio with probability 1 - 2 * 4/252.
    const comparison rows = compare_runs(load_runs({"repeat_desk", "repeat_desk_bios"}));
    const auto hydro =
        noise_comparison(rows_of(rows, "Non optimized", "Single core").kernels[0].rate_samples, 1);
    ASSERT_TRUE(hydro);
    EXPECT_NEAR(hydro->ratio, 1.2, 1e-9);
    EXPECT_NEAR(hydro->lower, 119.4 / 101, 1e-9);
    EXPECT_NEAR(hydro->upper, 121.2 / 99.5, 1e-9);
    EXPECT_NEAR(hydro->coverage, 1 - 8.0 / 252, 1e-12);
    EXPECT_EQ(interval_text(hydro), "1.182-1.218");
    EXPECT_EQ(verdict_text(hydro), "faster");
    EXPECT_EQ(verdict_text(std::nullopt), "-");
    EXPECT_EQ(interval_text(std::nullopt), "-");
}

TEST(CompareNoise, TheNoiseFloorDecidesWhatDifferenceIsWorthAVerdict) {
    // verdict_slow8's Optimized build: 0.920, interval 0.906-0.934.
    const std::vector<run_report> runs = load_runs({"verdict_base", "verdict_slow8"});
    const struct {
        double threshold;
        const char* verdict;
    } cases[] = {{0, "slower"}, {0.03, "slower"}, {0.065, "slower"}, {0.07, "within_noise"},
                 {0.2, "within_noise"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        const comparison rows = compare_runs(runs, c.threshold);
        EXPECT_STREQ(verdict_name(verdict_of(rows, "Optimized", "Single core", -1)), c.verdict);
        EXPECT_STREQ(verdict_name(verdict_of(rows, "Optimized", "Single core", 9)), c.verdict);
    }
    // The floor is stated next to the verdicts and in the note.
    const std::string console = format_console(runs, compare_runs(runs, 0.025));
    EXPECT_EQ(count(console, "verdict (+-2.5%)"), 3u);
    EXPECT_EQ(count(console, "noise floor of +-2.5% (--threshold)"), 1u);
    EXPECT_EQ(count(format_page(runs, compare_runs(runs, 0.025)), "verdict (+-2.5%)"), 3u);
}

TEST(CompareNoise, BenjaminiHochbergKeepsChanceKernelVerdictsRare) {
    // The smallest p-value five and five repetitions give is 2/252 = 0.0079.
    // Three kernels of 24 at that, the others at 0.5: Benjamini-Hochberg asks
    // 0.0079 <= 3 * 0.05 / 24 = 0.00625, so none is called, though each alone
    // would be.
    std::vector<kernel_row> kernels(24);
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        ratio_judgement judged;
        judged.outcome = stats::verdict::slower;
        judged.p_value = k < 3 ? 0.0079 : 0.5;
        kernels[k].derived.verdict = {std::nullopt, judged};
    }
    control_false_verdicts(kernels, 1);
    for (const kernel_row& kernel : kernels) {
        EXPECT_EQ(kernel.derived.verdict[1]->outcome, stats::verdict::within_noise);
        // Each interval alone lay beyond the floor: the table says why no
        // verdict came, rather than that there was no difference.
        EXPECT_EQ(verdict_text(kernel.derived.verdict[1]),
                  "not called after correcting for 24 kernels");
    }
    // A kernel whose interval reached into the floor is within noise, called
    // or not.
    ratio_judgement within;
    within.outcome = stats::verdict::within_noise;
    within.p_value = 0.5;
    kernels[5].derived.verdict[1] = within;
    kernels[5].derived.verdict[1]->not_called_among = 0;
    control_false_verdicts(kernels, 1);
    EXPECT_EQ(verdict_text(kernels[5].derived.verdict[1]), "no difference beyond noise");
    for (kernel_row& kernel : kernels)
        kernel.derived.verdict[1]->not_called_among = 0;

    // Six such kernels: 0.0079 <= 6 * 0.05 / 24 = 0.0125, all six called;
    // a kernel without a test keeps its no_verdict.
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        kernels[k].derived.verdict[1]->outcome = stats::verdict::slower;
        kernels[k].derived.verdict[1]->p_value = k < 6 ? 0.0079 : 0.5;
    }
    kernels[23].derived.verdict[1]->outcome = stats::verdict::no_verdict;
    kernels[23].derived.verdict[1]->p_value = std::nan("");
    control_false_verdicts(kernels, 1);
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(kernels[k].derived.verdict[1]->outcome,
                  k < 6    ? stats::verdict::slower
                  : k < 23 ? stats::verdict::within_noise
                           : stats::verdict::no_verdict);
        // 23 kernels were tested; the called ones and the untested one say
        // nothing of a correction.
        EXPECT_EQ(verdict_text(kernels[k].derived.verdict[1]),
                  k < 6    ? "slower"
                  : k < 23 ? "not called after correcting for 23 kernels"
                           : "-");
    }
}

// verdict_same (within 0.5% of verdict_base) with one kernel 10% slower in
// every repetition: its interval lies wholly below the floor, but one kernel
// in 24 at the smallest p-value five repetitions give (0.0079) is not called.
TEST(CompareNoise, AKernelBeyondTheFloorButNotCalledSaysSo) {
    nlohmann::json report = nlohmann::json::parse(read_fixture("verdict_same.json"));
    const auto slow_down = [](nlohmann::json& builds) {
        for (nlohmann::json& build : builds) {
            if (build["build"] != "Non optimized")
                continue;
            for (nlohmann::json& kernel : build["configurations"][0]["kernels"]) {
                if (kernel["kernel"] == 7)
                    kernel["rate"] = kernel["rate"].get<double>() * 0.9;
            }
        }
    };
    slow_down(report["builds"]);
    for (nlohmann::json& repetition : report["repetitions"])
        slow_down(repetition["builds"]);
    std::vector<run_report> runs = {load("verdict_base"), run_report()};
    const auto fault = parse_report(report.dump(), "slow_kernel.json", runs[1]);
    ASSERT_FALSE(fault) << fault.value_or("");
    runs[1].name = "slow_kernel";
    const comparison rows = compare_runs(runs);
    const noise_verdict judged = verdict_of(rows, "Non optimized", "Single core", 7);
    ASSERT_TRUE(judged);
    EXPECT_LT(judged->upper, 0.97);  // the whole interval beyond the floor
    EXPECT_EQ(judged->outcome, stats::verdict::within_noise);
    EXPECT_EQ(verdict_text(judged), "not called after correcting for 24 kernels");
    EXPECT_EQ(verdict_text(verdict_of(rows, "Non optimized", "Single core", 6)),
              "no difference beyond noise");

    const std::string console = format_console(runs, rows);
    EXPECT_EQ(count(console, "not called after correcting for 24 kernels"), 1u);
    const std::string page = format_page(runs, rows);
    EXPECT_GE(count(page, "not called after correcting for 24 kernels"), 1u);
    EXPECT_NE(page.find("no difference beyond noise, or not called after correcting for 24 "
                        "kernels"),
              std::string::npos);  // the ratio chart's legend
    const nlohmann::json json = nlohmann::json::parse(format_json(runs, rows));
    const nlohmann::json& cell = json["builds"][0]["configurations"][0]["kernels"][6]["rate"][1];
    EXPECT_EQ(cell["verdict"], "within_noise");
    EXPECT_EQ(cell["not_called_after_correcting_for"], 24);
    EXPECT_FALSE(json["builds"][0]["configurations"][0]["kernels"][5]["rate"][1].contains(
        "not_called_after_correcting_for"));
}

// A Manual run measures the Manual configuration of the Non optimized build
// only, and a health check's report the Optimized build only; their reports
// give 0 for a build score they never computed. That is no measurement: it
// shows as "-", and a build no run ran has no rows at all.
TEST(CompareBuilds, AScoreNeverComputedIsAGapAndABuildNoRunRanHasNoRows) {
    const auto manual = [](const std::string& name, double score) {
        return run_with(name, {{"Non optimized", 0.0, {configuration_with("Manual", score,
                                                                          {score, score})}},
                               {"Optimized", 0.0, {}}});
    };
    const run_report full =
        run_with("full", {{"Non optimized", 10.0, {configuration_with("Single core", 5, {5, 5}),
                                                   configuration_with("Multi core", 20, {20})}},
                          {"Optimized", 40.0, {configuration_with("Single core", 20, {20, 20})}}});
    const run_report health =
        run_with("health", {{"Non optimized", 0.0, {}},
                            {"Optimized", 30.0, {configuration_with("Single core", 15, {15})}}});
    const struct {
        const char* what;
        std::vector<run_report> runs;
        std::vector<std::string> present;  // console lines expected
        std::vector<std::string> absent;   // texts the console must not hold
    } cases[] = {
        {"two Manual runs",
         {manual("m1", 240), manual("m2", 250)},
         {"Non optimized Build score - - -", "Non optimized Manual 240.00 250.00 1.042"},
         {"Optimized", " 0.00"}},
        {"a Manual run against a Full one",
         {full, manual("m", 240)},
         {"Non optimized Build score 10.00 - -", "Optimized Build score 40.00 - -"},
         {" 0.00"}},
        {"a Full run against a health check's report",
         {full, health},
         {"Non optimized Build score 10.00 - -", "Optimized Build score 40.00 30.00 0.750"},
         {" 0.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const comparison rows = compare_runs(c.runs);
        // The console's lines with each run of blanks as one.
        std::string console;
        for (const char ch : format_console(c.runs, rows)) {
            if (ch != ' ' || console.empty() || console.back() != ' ')
                console += ch;
        }
        for (const std::string& line : c.present)
            EXPECT_NE(console.find(line + "\n"), std::string::npos) << line << "\n" << console;
        for (const std::string& text : c.absent)
            EXPECT_EQ(console.find(text), std::string::npos) << text << "\n" << console;
        const std::string page = format_page(c.runs, rows);
        const std::string markdown = format_markdown(c.runs, rows);
        EXPECT_EQ(page.find(">0.00<"), std::string::npos);
        EXPECT_EQ(markdown.find("| 0.00 |"), std::string::npos);
        const nlohmann::json json = nlohmann::json::parse(format_json(c.runs, rows));
        for (const nlohmann::json& build : json["builds"]) {
            for (const nlohmann::json& cell : build["score"])
                EXPECT_NE(cell["value"], 0) << build["build"];
        }
    }
}

TEST(CompareNoise, ACopiedConfigurationIsNoSecondMeasurement) {
    const std::vector<run_report> runs = load_runs({"repeat_desk", "repeat_desk_bios"});
    const comparison rows = compare_runs(runs);
    const configuration_rows& quad = rows_of(rows, "Optimized", "Quad core");
    EXPECT_EQ(quad.copy_of, (std::vector<std::string>{"Multi core", "Multi core"}));
    EXPECT_TRUE(copied_by_every_run(quad));
    EXPECT_FALSE(copied_by_every_run(rows_of(rows, "Optimized", "Multi core")));
    EXPECT_FALSE(quad.score[0] || quad.score[1]);
    for (const kernel_row& kernel : quad.kernels) {
        EXPECT_FALSE(kernel.rate[0] || kernel.rate[1]);
        EXPECT_TRUE(kernel.rate_samples[0].empty() && kernel.rate_samples[1].empty());
    }

    // Only one side copied it: the other's measurement stays, with no ratio.
    std::vector<run_report> mixed = load_runs({"desk", "repeat_desk"});
    const std::string console = format_console(mixed);
    EXPECT_NE(console.find("Non optimized  Multi core     20.00       190.00"), std::string::npos)
        << console;
    EXPECT_NE(console.find("copy: repeat_desk did not measure Quad core but filled it from Multi "
                           "core (Non optimized, Optimized); it is no second measurement.\n"),
              std::string::npos);
    EXPECT_EQ(count(console, "Kernel rates (MFLOPS): Optimized | Quad core"), 1u);  // desk has none
    EXPECT_EQ(count(format_console(runs), "| Quad core"), 0u) << "a table of nothing but copies";

    const std::string page = format_page(runs);
    EXPECT_EQ(page.find("Kernel rates, Optimized | Quad core"), std::string::npos);
    EXPECT_EQ(page.find("#s5\""), std::string::npos) << "four sections, none for the copies";
    EXPECT_EQ(count(page, "<td class=\"number copy\">copy</td>"), 4u);
}

TEST(CompareNoise, SaysOnceWhereNoNoiseEstimateExistsAndNothingForSingleRuns) {
    const struct {
        std::vector<std::string> runs;
        const char* note;            // the one note expected, "" for none
        std::size_t interval_heads;  // "95% CI" headers in the scores table's line
    } cases[] = {
        {{"desk", "lab"}, "", 0},
        {{"repeat_desk"}, "", 0},
        {{"repeat_desk", "repeat_desk_bios"}, "", 1},
        {{"repeat_desk", "repeat_desk_bios", "desk", "repeat_quick"},
         "No noise estimate for desk (a single repetition): no verdict on its ratios; run "
         "kestrival with --repeat 5 for one.\n",
         2},
        {{"desk", "repeat_desk", "repeat_quick"},
         "No noise estimate: the baseline, desk, holds a single repetition, so no ratio gets a "
         "verdict; run kestrival with --repeat 5 for one.\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runs.size());
        const std::vector<run_report> runs = load_runs(c.runs);
        const std::string console = format_console(runs);
        EXPECT_EQ(count(console, "No noise estimate"), std::string(c.note).empty() ? 0u : 1u);
        if (*c.note != '\0') {
            EXPECT_NE(console.find(c.note), std::string::npos) << console;
        }
        const std::size_t scores = console.find("\nScores (MFLOPS)\n");
        ASSERT_NE(scores, std::string::npos);
        const std::string header = console.substr(scores, console.find('\n', scores + 17) - scores);
        EXPECT_EQ(count(header, "95% CI"), c.interval_heads) << header;
        EXPECT_EQ(count(console, "Verdicts: "), c.interval_heads > 0 ? 1u : 0u);
        // The page's tables have the same columns.
        EXPECT_EQ(count(console, "95% CI  verdict"),
                  count(format_page(runs), ">95% CI</th><th>verdict (+-3%)</th>"));
    }
}

TEST(CompareContext, WarnsWhenTheRunsDifferInModeTimeOrOptimizedLevel) {
    EXPECT_TRUE(setting_warnings(load_runs({"desk", "lab"})).empty());
    EXPECT_TRUE(setting_warnings(load_runs({"repeat_desk", "repeat_desk_bios"})).empty());

    const std::vector<std::string> warnings =
        setting_warnings(load_runs({"repeat_desk", "repeat_quick", "lab"}));
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              "the runs ran in different modes (repeat_desk Full, repeat_quick Quick, lab Full): "
              "their configurations and times differ");
    // lab states no time per kernel: it is left out, not taken for a difference.
    EXPECT_EQ(warnings[1].find("the runs timed each kernel for different times (repeat_desk 0.5 s, "
                               "repeat_quick 0.25 s): "),
              0u);
    EXPECT_NE(warnings[2].find("(repeat_desk x86-64-v3, repeat_quick x86-64-v4, lab x86-64)"),
              std::string::npos);

    // The Optimized level: the report's own field first, then the compiler text.
    const struct {
        const char* compiler;
        const char* isa;
        const char* level;
    } levels[] = {
        {"GCC 12.2.0 (x86-64, Linux)", "", "x86-64"},
        {"GCC 12.2.0 (x86-64, Linux), Optimized build: x86-64-v4", "", "x86-64-v4"},
        {"GCC 12.2.0 (x86-64, Linux)", "x86-64-v3", "x86-64-v3"},
        {"GCC 12.2.0 (x86-64, Linux, Optimized build for the build machine's CPU)", "",
         "the build machine's CPU"},
        {"GCC 12.2.0 (AArch64, Linux)", "", ""},
        {"", "", ""},
    };
    for (const auto& l : levels) {
        run_report run;
        run.compiler = l.compiler;
        run.optimized_isa = l.isa;
        EXPECT_EQ(optimized_level(run), l.level) << l.compiler;
    }

    // A Manual run measured no Optimized build: its report's null level shows
    // as "-" and is no difference from a run that measured one.
    std::vector<run_report> manual = load_runs({"repeat_desk", "desk"});
    manual[1].mode = "Manual";
    manual[1].optimized_isa_null = true;
    EXPECT_EQ(optimized_level(manual[1]), "");
    const std::vector<std::string> manual_warnings = setting_warnings(manual);
    ASSERT_EQ(manual_warnings.size(), 1u);
    EXPECT_EQ(manual_warnings[0].find("the runs ran in different modes"), 0u);
    const std::string manual_console = format_console(manual);
    const std::size_t desk_line = manual_console.find("  x86-64-v3\n2  desk ");
    ASSERT_NE(desk_line, std::string::npos) << manual_console;
    const std::size_t desk_end = manual_console.find('\n', desk_line + 12);
    const std::string desk_settings = manual_console.substr(desk_line + 12, desk_end - desk_line - 11);
    EXPECT_NE(desk_settings.find("(x86-64, Linux)"), std::string::npos) << desk_settings;
    EXPECT_EQ(desk_settings.substr(desk_settings.size() - 4), "  -\n") << desk_settings;
    EXPECT_NE(format_page(manual).find("<td class=\"short\">-</td></tr>"), std::string::npos);

    // Every run's settings, on the console and the page.
    const std::vector<run_report> runs = load_runs({"repeat_desk", "repeat_quick"});
    const std::string console = format_console(runs);
    EXPECT_NE(console.find("2  repeat_quick  Quick           0.25 s            3  GCC 12.2.0 "
                           "(x86-64, Linux), Optimized build: x86-64-v4  x86-64-v4\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(count(console, "\nWarning: "), 3u);
    const std::string page = format_page(runs);
    EXPECT_EQ(count(page, "<p class=\"warning\">Warning: "), 3u);
    EXPECT_NE(page.find("<td class=\"number\">0.25 s</td><td class=\"number\">3</td>"),
              std::string::npos);
}

TEST(ComparePage, DrawsTheRepetitionsSpreadAndMarksRatiosWithinNoise) {
    const std::vector<run_report> runs = load_runs({"repeat_desk", "repeat_desk_bios"});
    const comparison rows = compare_runs(runs);

    // Scores: a bar and an error bar from the lowest to the highest
    // repetition for each run and measured configuration; none for the copies.
    const std::string scores = score_chart_svg(runs, rows);
    EXPECT_EQ(bars_of(scores).size(), 8u);
    EXPECT_EQ(count(scores, "<g class=\"error\">"), 8u);
    EXPECT_NE(scores.find("error bar: lowest to highest of a run&#39;s repetitions"),
              std::string::npos);
    EXPECT_NE(scores.find("repeat_desk: Non optimized | Single core score 98.33 to 101.66 MFLOPS "
                          "over 5 repetitions"),
              std::string::npos);

    // The error bar spans the lowest and highest rate on the rates' own scale.
    const std::string rates =
        kernel_rate_chart_svg(runs, rows_of(rows, "Non optimized", "Single core"));
    EXPECT_EQ(count(rates, "<g class=\"error\">"), 6u);
    const std::size_t first = rates.find("<g class=\"error\">");
    const double low = attribute(rates, rates.find("<line", first), "y1");
    const double high = attribute(rates, rates.find("<line", first), "y2");
    const double decade = tick_y(rates, "10") - tick_y(rates, "100");
    EXPECT_NEAR(low - high, std::log10(101.0 / 99.0) * decade, TOLERANCE);

    // Ratios: kernel 3 differs within noise (1 bar), every Multi core kernel
    // does (3), and each kernel's interval is drawn.
    const struct {
        const char* configuration;
        std::size_t within_noise;
    } cases[] = {{"Single core", 1}, {"Multi core", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        const std::string svg = ratio_chart_svg(runs, rows_of(rows, "Optimized", c.configuration));
        EXPECT_EQ(count(svg, "class=\"bar run1 noise\""), c.within_noise);
        EXPECT_EQ(count(svg, "<g class=\"error\">"), 3u);
        EXPECT_EQ(count(svg, "no difference beyond noise"), c.within_noise * 3 + 1)
            << "bar, interval, column and legend";
    }

    // Single runs: nothing of the kind.
    const std::vector<run_report> single = load_runs({"desk", "lab"});
    const std::string page = format_page(single);
    EXPECT_EQ(page.find("class=\"error\""), std::string::npos);
    EXPECT_EQ(page.find(" noise"), std::string::npos);

    // Narrow screens: every chart sits in a box of its own that scrolls.
    const std::string repeated = format_page(runs);
    EXPECT_EQ(count(repeated, "<div class=\"chart-box\">\n<svg "), count(repeated, "<svg "));
    EXPECT_EQ(count(page, "<div class=\"chart-box\">\n<svg "), count(page, "<svg "));
}


// Every number in an attribute of a chart, in order; the test fails on an
// attribute that holds something other than a finite number where one
// belongs.
std::vector<double> numbers_in_attributes(const std::string& svg) {
    std::vector<double> numbers;
    for (const char* name :
         {" x=\"", " y=\"", " x1=\"", " y1=\"", " x2=\"", " y2=\"", " width=\"", " height=\""}) {
        for (std::size_t at = svg.find(name); at != std::string::npos;
             at = svg.find(name, at + 1)) {
            const std::size_t value = at + std::char_traits<char>::length(name);
            const std::string text = svg.substr(value, svg.find('"', value) - value);
            char* end = nullptr;
            const double number = std::strtod(text.c_str(), &end);
            EXPECT_TRUE(end != text.c_str() && *end == '\0' && std::isfinite(number))
                << name << text << "\"";
            numbers.push_back(number);
        }
    }
    return numbers;
}

// Scores and rates at the ends of a double's range (found by fuzzing: a
// score chart whose tick loop never ended, attributes "inf" and "-inf"):
// each chart ends, holds only finite coordinates, and keeps to a handful of
// labelled ticks.
TEST(CompareCharts, AxesStayFiniteAtTheEndsOfTheRange) {
    constexpr double HUGE_VALUE = 1.7e308;
    constexpr double TINY = 5e-324;
    const struct {
        const char* what;
        std::vector<maybe_number> scores;  // of two configurations, for run b
        std::vector<maybe_number> rates;   // of run b's first configuration
    } cases[] = {
        {"huge", {HUGE_VALUE, 1.5e308}, {HUGE_VALUE, 1.6e308, 1}},
        {"tiny", {TINY, TINY}, {TINY, TINY, TINY}},
        {"huge and tiny", {HUGE_VALUE, TINY}, {HUGE_VALUE, TINY, 1}},
        {"largest double", {1.7976931348623157e308, 1}, {1.7976931348623157e308, 1, 1}},
        {"negative and zero", {-1.5e308, 0}, {-1, 0, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<run_report> runs = {
            run_with("a", {{"Optimized",
                            10,
                            {configuration_with("Single core", 10, {10, 10, 10}),
                             configuration_with("Multi core", 40, {40, 40, 40})}}}),
            run_with("b", {{"Optimized",
                            10,
                            {configuration_with("Single core", c.scores[0], c.rates),
                             configuration_with("Multi core", c.scores[1], c.rates)}}}),
        };
        const comparison rows = compare_runs(runs);
        const configuration_rows& single = rows.builds[0].configurations[0];
        for (const std::string& svg :
             {score_chart_svg(runs, rows), kernel_rate_chart_svg(runs, single),
              ratio_chart_svg(runs, single), format_page(runs)}) {
            const std::vector<double> numbers = numbers_in_attributes(svg);
            EXPECT_FALSE(numbers.empty());
            EXPECT_EQ(svg.find("inf"), std::string::npos);
            EXPECT_EQ(svg.find("nan"), std::string::npos);
        }
        for (const std::string& svg :
             {score_chart_svg(runs, rows), kernel_rate_chart_svg(runs, single)}) {
            EXPECT_LE(ticks_of(svg).size(), 2 * 14u);
            EXPECT_GE(ticks_of(svg).size(), 2u);
        }
        // Bars stand on the axis and reach no higher than its top.
        const std::string scores = score_chart_svg(runs, rows);
        for (const drawn_bar& bar : bars_of(scores)) {
            EXPECT_GE(bar.height, 0);
            EXPECT_GE(bar.y, ticks_of(scores).back().second - TOLERANCE);
        }
    }
}

// The score axis of a huge or tiny highest score: about five ticks of a
// round step, labelled in exponent form, the top at or just above it.
TEST(CompareCharts, ScoreAxisLabelsHugeAndTinyStepsInExponentForm) {
    const struct {
        double score;
        std::vector<std::string> labels;
    } cases[] = {
        {1.7e308, {"0", "5e307", "1e308", "1.5e308", "2e308"}},
        {5e-324, {"0", "1e-324", "2e-324", "3e-324", "4e-324", "5e-324"}},
        {40, {"0", "10", "20", "30", "40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels.back());
        const std::vector<run_report> runs = {
            run_with("a", {{"Optimized", 1, {configuration_with("Single core", c.score, {})}}})};
        const std::string svg = score_chart_svg(runs, compare_runs(runs));
        std::vector<std::string> labels;
        for (const auto& tick : ticks_of(svg))
            labels.push_back(tick.first);
        EXPECT_EQ(labels, c.labels);
        const std::vector<drawn_bar> bars = bars_of(svg);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_NEAR(bars[0].bottom(), tick_y(svg, "0"), TOLERANCE);
    }
}

}  // namespace

namespace {

bool valid_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(text, at, &code_point);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// A report's text of a megabyte (a kernel title, a configuration's name)
// is shown whole once; tooltips, labels and headings carry a shortened form,
// cut between characters, so the page stays near the size of the text.
TEST(ComparePage, ShowsAHugeTextFromAReportWholeOnceAndShortensItElsewhere) {
    const std::string e_acute = "\xC3\xA9";  // two bytes
    std::string huge;
    for (int i = 0; i < 500000; ++i)
        huge += e_acute;
    std::vector<run_report> runs = load_runs({"repeat_desk", "repeat_desk_bios"});
    for (run_report& run : runs) {
        for (run_build& build : run.builds) {
            for (run_configuration& configuration : build.configurations) {
                for (kernel_rate& rate : configuration.kernels)
                    rate.title = rate.kernel == 2 ? huge : rate.title;
            }
        }
    }
    const std::string page = format_page(runs);
    EXPECT_LT(page.size(), huge.size() + 400000) << "the title is repeated";
    EXPECT_EQ(count(page, huge), 1u);
    EXPECT_TRUE(valid_utf8(page)) << "a cut fell inside a character";
    const std::string cut = "Kernel 2, " + huge.substr(0, 2 * (LONGEST_SHOWN_TEXT - 1)) + "\xE2\x80\xA6";
    EXPECT_NE(page.find(cut), std::string::npos);
    const std::string console = format_console(runs);
    EXPECT_LT(console.size(), 100000u);
    EXPECT_TRUE(valid_utf8(console));
}

}  // namespace

namespace {

// The fields of one CSV record (RFC 4180 quoting), without its line break.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The cells of a Markdown table row: split at the | that are not escaped.
std::size_t markdown_cells(const std::string& line) {
    std::size_t pipes = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '|')
            ++pipes;
    }
    return pipes - 1;
}

std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = text.find(end, at);
        lines.push_back(text.substr(at, next - at));
        at = next == std::string::npos ? text.size() : next + end.size();
    }
    return lines;
}

}  // namespace

TEST(CompareExports, CsvHasAHeaderAndOneRecordPerRunBuildConfigurationAndKernel) {
    std::vector<run_report> runs = load_runs({"verdict_base", "verdict_slow8"});
    runs[1].name = "slow, \"8%\"";  // a name that needs quoting
    const std::string csv = format_csv(runs, compare_runs(runs));
    const std::vector<std::string> lines = lines_of(csv, "\r\n");
    ASSERT_EQ(csv.substr(csv.size() - 2), "\r\n");  // every record ends in CRLF
    const std::vector<std::string> header = csv_fields(lines[0]);
    EXPECT_EQ(header, (std::vector<std::string>{"run", "build", "configuration", "kernel", "title",
                                                "copy_of", "rate", "ratio", "ci_lower",
                                                "ci_upper", "ci_coverage", "verdict",
                                                "threshold_percent"}));
    // 2 runs x 2 builds x 1 configuration x 24 kernels
    ASSERT_EQ(lines.size(), 1u + 96u);
    std::size_t slower = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = csv_fields(lines[i]);
        ASSERT_EQ(fields.size(), header.size()) << lines[i];
        if (fields[0] == runs[1].name && fields[1] == "Optimized") {
            EXPECT_EQ(fields[11], "slower") << lines[i];
            EXPECT_NEAR(std::stod(fields[7]), 0.92, 1e-9);
            EXPECT_LT(std::stod(fields[9]), 0.97);
            ++slower;
        }
        if (fields[0] == "verdict_base") {
            EXPECT_EQ(fields[7] + fields[11], "") << "the baseline has no ratio or verdict";
        }
    }
    EXPECT_EQ(slower, 24u);
}

// Texts from a report that a spreadsheet would run as formulas are guarded;
// the numbers beside them stay numbers, a negative one included.
TEST(CompareExports, CsvGuardsTextsThatWouldRunAsFormulas) {
    std::vector<run_report> runs = {
        run_with("=HYPERLINK(\"http://x\")",
                 {{"Non optimized", 10.0, {configuration_with("Single core", 5, {-3.5, 2})}}}),
        run_with("@SUM(A1)",
                 {{"Non optimized", 10.0, {configuration_with("Single core", 5, {4, 2})}}})};
    runs[0].builds[0].configurations[0].kernels[0].title = "-2+3";
    runs[0].builds[0].configurations[0].kernels[1].title = "+cmd";
    const std::string csv = format_csv(runs, compare_runs(runs));
    const std::vector<std::string> lines = lines_of(csv, "\r\n");
    ASSERT_EQ(lines.size(), 1u + 4u);  // the header, 2 runs x 2 kernels
    const std::vector<std::string> first = csv_fields(lines[1]);
    EXPECT_EQ(first[0], "'=HYPERLINK(\"http://x\")");
    EXPECT_EQ(first[4], "'-2+3");
    EXPECT_EQ(first[6], "-3.5");  // a number is never guarded
    EXPECT_EQ(csv_fields(lines[2])[4], "'+cmd");
    EXPECT_EQ(csv_fields(lines[3])[0], "'@SUM(A1)");
    EXPECT_EQ(csv_fields(lines[3])[6], "4");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        for (const std::string& field : csv_fields(lines[i])) {
            const char c = field.empty() ? ' ' : field[0];
            EXPECT_TRUE(c != '=' && c != '+' && c != '@') << lines[i];
        }
    }
}

TEST(CompareExports, MarkdownTablesHaveOneCellPerColumnInEveryRow) {
    std::vector<run_report> runs = load_runs({"repeat_desk", "repeat_desk_bios", "lab"});
    runs[2].name = "a|b <i>";  // would end a cell or open HTML
    const std::string markdown = format_markdown(runs, compare_runs(runs));
    std::size_t tables = 0, expected_cells = 0;
    bool in_table = false;
    for (const std::string& line : lines_of(markdown, "\n")) {
        if (line.empty() || line[0] != '|') {
            in_table = false;
            continue;
        }
        if (!in_table) {
            ++tables;
            expected_cells = markdown_cells(line);
            in_table = true;
        }
        EXPECT_EQ(markdown_cells(line), expected_cells) << line;
    }
    // scores, then 2 builds x 3 configurations (lab measured Quad core)
    EXPECT_EQ(tables, 7u);
    EXPECT_NE(markdown.find("| --- | --- | ---: |"), std::string::npos);
    EXPECT_NE(markdown.find("a\\|b &lt;i>"), std::string::npos);
    EXPECT_EQ(markdown.find("<i>"), std::string::npos);
    EXPECT_NE(markdown.find("noise floor of +-3%"), std::string::npos);
}

TEST(CompareExports, JsonIsTheComparisonUnderItsSchema) {
    const std::vector<run_report> runs = load_runs({"verdict_base", "verdict_slow8", "desk"});
    const std::string text = format_json(runs, compare_runs(runs, 0.02));
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << text.substr(0, 400);
    EXPECT_EQ(json["schema"], COMPARISON_SCHEMA);
    EXPECT_EQ(json["threshold_percent"], 2.0);
    ASSERT_EQ(json["runs"].size(), 3u);
    EXPECT_EQ(json["runs"][1]["repetitions"], 5);
    const nlohmann::json& optimized = json["builds"][1];
    EXPECT_EQ(optimized["build"], "Optimized");
    const nlohmann::json& score = optimized["score"];
    EXPECT_TRUE(score[0]["verdict"].is_null());  // the baseline
    EXPECT_EQ(score[1]["verdict"], "slower");
    EXPECT_NEAR(score[1]["ci_upper"].get<double>(), 0.934, 0.0005);
    EXPECT_TRUE(score[2]["verdict"].is_null());  // desk: a single run
    EXPECT_NEAR(score[2]["ratio"].get<double>(), 40.0 / 2940.93, 1e-3);
    EXPECT_EQ(optimized["configurations"][0]["kernels"].size(), 24u);
}

TEST(CompareOptions, PercentagesFromZeroToBelowAHundred) {
    const struct {
        const char* text;
        double fraction;  // -1: refused
    } cases[] = {{"3", 0.03}, {"2.5", 0.025}, {"2.5%", 0.025}, {"0", 0},       {"99.99", 0.9999},
                 {"100", -1}, {"", -1},       {"%", -1},      {"-1", -1},      {"1e1", -1},
                 {"0x1", -1}, {".", -1},      {"3%%", -1},    {" 3", -1},      {"nan", -1},
                 {"inf", -1}, {"3,5", -1},    {"1.2.3", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> parsed = parse_percent(c.text);
        if (c.fraction < 0) {
            EXPECT_FALSE(parsed);
        } else {
            ASSERT_TRUE(parsed);
            EXPECT_DOUBLE_EQ(*parsed, c.fraction);
        }
    }
    const compare_options options = parse_compare_options(
        {"a.json", "--threshold", "2", "b.json", "--export-json", "c.json", "--fail-if-slower", "5"});
    EXPECT_FALSE(options.error);
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.json", "b.json"}));
    EXPECT_DOUBLE_EQ(options.threshold.value_or(-1), 0.02);
    EXPECT_DOUBLE_EQ(options.fail_if_slower.value_or(-1), 0.05);
    ASSERT_EQ(options.exports.size(), 1u);
    EXPECT_STREQ(EXPORT_FORMATS[options.exports[0].format].option, "--export-json");
}
