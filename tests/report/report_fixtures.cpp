/*
 * Holds benchmark figures typed in as text, and builds from one fixture both the results a report
 * formatter takes and the exact text report and page it should give back. The fixture's strings
 * become numbers for the results but go unchanged into the expected reports, so a comparison also
 * checks the formatter's rounding and number of decimals. A slot's kind links the two sides: it
 * picks the place in the results, the name in the reports and the box on the page. The text report
 * is written with CR LF directly, while the page is assembled with bare line feeds and converted
 * once at the end.
 */
#include "tests/report/report_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The names as the reports must show them, typed here rather than taken from
// the engine's tables so that a wrong table shows up as a failing report.
const char* const CONFIG_NAMES[CONFIG_COUNT] = {"Manual", "Single core", "Multi core", "Quad core",
                                                "Workstation"};
// Indexed by build number: 0 is the plain build and 1 the optimized one, the same order as the
// build arrays of the fixture and the results.
const char* const VARIANT_NAMES[VARIANT_COUNT] = {"Non optimized", "Optimized"};
// The empty first entry lets a kernel's printed number, counted from 1, index its title directly.
// The rates have no such entry, so kernel k has title k but rate k - 1.
const char* const KERNEL_TITLES[KERNEL_COUNT + 1] = {
    "",
    "Hydro fragment",
    "ICCG excerpt (Incomplete Cholesky Conjugate Gradient)",
    "Inner product",
    "Banded linear equations",
    "Tri-diagonal elimination, below diagonal",
    "General linear recurrence equations",
    "Equation of state fragment",
    "ADI integration",
    "Integrate predictors",
    "Difference predictors",
    "First sum",
    "First difference",
    "2-D PIC (Particle In Cell)",
    "1-D PIC (Particle In Cell)",
    "Casual Fortran.  Development version",
    "Monte Carlo search loop",
    "Implicit, conditional computation",
    "2-D explicit hydrodynamics fragment",
    "General linear recurrence equations",
    "Discrete ordinates transport, conditional recurrence on xx",
    "Matrix*matrix product",
    "Planckian distribution",
    "2-D implicit hydrodynamics fragment",
    "Find location of first minimum in array",
};
// In the order of a slot's statistics array. make_results spreads that array over the named fields
// in this same order, so a change here must be made there too.
const char* const STATISTIC_LABELS[5] = {"Maximum", "Average", "Geometric", "Harmonic", "Minimum"};

// Rates of the fixtures' slots. The first Single core column holds the
// decimal boundaries: 100 (one decimal), above 100 (none), 10, 1 and 0.
const slot_fixture FULL_PLAIN_SINGLE = {
    CONFIG_SINGLE_CORE,
    "4.57",
    "1.0",
    {"91.2", "21.0", "4.57", "2.01", "0.254"},
    {"12.3",  "0.987", "100.0", "101",   "10.00", "1.000", "0.000", "0.001",
     "0.391", "209",   "0.476", "279",   "486",   "2.06",  "0.193", "54.7",
     "9.31",  "61.7",  "442",   "0.248", "88.8",  "51.1",  "2134",  "165"}};
// The second string is the ratio to the Single core score of the same build: 30.1 / 4.57 is 6.59,
// typed as 6.6. Nothing here calculates it, so a changed score needs its ratio retyped to stay
// consistent.
const slot_fixture FULL_PLAIN_MULTI = {
    CONFIG_MULTI_CORE,
    "30.1",
    "6.6",
    {"695", "150", "30.1", "14.0", "1.73"},
    {"80.1", "7.05",  "327",  "1.30",  "2983", "6843", "14.1", "50.9",
     "2.86", "12442", "27.3", "0.964", "1.15", "263",  "9092", "138",
     "339",  "1.39",  "20.1", "48.1",  "4545", "75.1", "246",  "25.7"}};
const slot_fixture FULL_PLAIN_QUAD = {
    CONFIG_QUAD_CORE,
    "17.0",
    "3.7",
    {"361", "80.2", "17.0", "8.03", "0.976"},
    {"45.6", "3.93", "1.41", "1.86", "28.1", "9954", "26.9", "7007",
     "2.42", "26.4", "295",  "3659", "9462", "2.96", "28.0", "263",
     "2.50", "1.13", "32.2", "17.7", "31.1", "3.00", "2.46", "8.37"}};
const slot_fixture FULL_OPTIMIZED_SINGLE = {
    CONFIG_SINGLE_CORE,
    "9.85",
    "1.0",
    {"5687", "1050", "9.85", "2.47", "0.403"},
    {"0.656", "10.8", "92.7", "3413", "1.47", "0.403", "2.71", "5687",
     "0.469", "53.0", "13.4", "2167", "6.82", "67.1",  "11.6", "0.687",
     "2954",  "3071", "7.54", "134",  "22.6", "140",   "28.1", "193"}};
const slot_fixture FULL_OPTIMIZED_MULTI = {
    CONFIG_MULTI_CORE,
    "87.3",
    "8.9",
    {"34890", "6340", "87.3", "19.9", "3.84"},
    {"3.84", "21.1",  "4323", "7.54", "24083", "89.8", "102",  "11.0",
     "75.1", "34591", "72.3", "6.48", "8.32",  "9230", "6.53", "204",
     "5844", "25288", "4.34", "4188", "34890", "11.9", "27.3", "422"}};
const slot_fixture FULL_OPTIMIZED_QUAD = {
    CONFIG_QUAD_CORE,
    "73.0",
    "7.4",
    {"20356", "5372", "73.0", "11.5", "1.58"},
    {"2.16", "15462", "599",  "654",  "2.30",  "2.97",  "470",   "16638",
     "58.2", "10.1",  "25.0", "248",  "3.26",  "19091", "16113", "1.58",
     "2.71", "11341", "384",  "38.7", "13810", "6.71",  "20356", "17459"}};
// Its six-digit rates, such as 134989, still fit the 12-character table columns, and the ratio
// 418.8 keeps its decimal although it is above 100, unlike a rate of that size.
const slot_fixture PLAIN_WORKSTATION = {
    CONFIG_WORKSTATION,
    "1914",
    "418.8",
    {"134989", "22320", "1914", "31.5", "6.36"},
    {"48.8",  "115896", "8.83",  "41510", "3205",   "175",   "1612", "7.49",
     "16.6",  "36.3",   "383",   "1539",  "134989", "26226", "7.45", "13.3",
     "31899", "2204",   "16711", "4839",  "17725",  "51880", "6.36", "259"}};
const slot_fixture OPTIMIZED_WORKSTATION = {
    CONFIG_WORKSTATION,
    "1320",
    "134.0",
    {"258719", "48890", "1320", "188", "30.2"},
    {"69.5",   "30.2",  "67.4",  "258719", "43637", "740", "58.2", "50.5",
     "48.0",   "34166", "43695", "59.2",   "3163",  "251", "2425", "220004",
     "222786", "123",   "761",   "45.4",   "3733",  "255", "4213", "135195"}};
// A ratio of 0.0 is still printed in the text report, where only Single core goes without one. On
// the page this slot gets a table column but no score box.
const slot_fixture MANUAL = {CONFIG_MANUAL,
                             "25.3",
                             "0.0",
                             {"3994", "573", "25.3", "2.77", "0.261"},
                             {"0.287", "51.6", "3994", "13.2", "6.97", "3990",  "770",   "9.90",
                              "442",   "12.4", "1518", "11.1", "9.80", "14.2",  "0.484", "67.6",
                              "48.6",  "2842", "7.53", "24.1", "7.47", "0.261", "1.17",  "14.9"}};

// The part common to the fixtures. The braces zero the rest, so each caller has to fill in both
// builds itself.
run_fixture facts() {
    run_fixture f{};
    f.version = "3.3.0";
    f.date = "14:05 03/07/2024";
    f.compiler = "GCC 13.2.0";
    f.logical_cores = 16;  // differs from cores_used: the reports show the cores used
    f.cores_used = 8;
    // The two leading spaces are part of the value and are expected unchanged in both reports.
    f.cpu_name = "  Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz";
    f.comment = "nightly run, 2 x 4 cores";
    return f;
}

// Text must not be null, which is why callers test an optional ratio first. Text that is no number
// would quietly become 0.
double value_of(const char* text) {
    return std::strtod(text, nullptr);
}

// Pads on the right and never cuts. The size test also keeps the unsigned subtraction from
// wrapping round when the text is longer than the column.
std::string left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Pads on the left, so figures line up at their last character: "4.57" in 12 columns gets 8 spaces
// before it. Longer text is returned whole and would push the row out of line.
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The dashes match the row layout of expected_text_report: a space and 14 characters for the
// label, then 12 characters and a space for each slot. With no columns, only the label's part of
// the rule is left.
std::string text_rule(std::size_t columns) {
    std::string line = "+---------------";
    for (std::size_t i = 0; i < columns; ++i)
        line += "+-------------";
    return line + "+\r\n";
}

}  // namespace

// Has no Workstation slot, so the page must show that box as "N/A" with a dash. The order of the
// slots is the order of the table columns.
run_fixture full_fixture() {
    run_fixture f = facts();
    f.build[0] = {"13.3", "1.0", {FULL_PLAIN_SINGLE, FULL_PLAIN_MULTI, FULL_PLAIN_QUAD}};
    f.build[1] = {
        "31.6", "2.4", {FULL_OPTIMIZED_SINGLE, FULL_OPTIMIZED_MULTI, FULL_OPTIMIZED_QUAD}};
    return f;
}

// Same figures as the full fixture for the first three slots, with a fourth column added and the
// build scores changed. The optimized ratio again follows from the scores: 236 / 114 is 2.07,
// typed as 2.1.
run_fixture workstation_fixture() {
    run_fixture f = facts();
    f.build[0] = {
        "114", "1.0", {FULL_PLAIN_SINGLE, FULL_PLAIN_MULTI, FULL_PLAIN_QUAD, PLAIN_WORKSTATION}};
    f.build[1] = {
        "236",
        "2.1",
        {FULL_OPTIMIZED_SINGLE, FULL_OPTIMIZED_MULTI, FULL_OPTIMIZED_QUAD, OPTIMIZED_WORKSTATION}};
    return f;
}

// The edge case of the fixtures: zero scores, ratios that do not exist and a second build with no
// slots at all.
run_fixture manual_fixture() {
    run_fixture f = facts();
    f.cores_used = 3;
    // A null ratio stands for not a number: make_results stores NaN and ratio_text gives the
    // matching text.
    f.build[0] = {"0.000", nullptr, {MANUAL}};
    // With no slots, the expected tables keep their labels and rules but have no value columns.
    f.build[1] = {"0.000", nullptr, {}};
    return f;
}

// Copies each figure into its field and works nothing out, so scores, ratios and statistics reach
// the formatter just as typed, whether or not they agree with the rates.
bench_results make_results(const run_fixture& fixture) {
    bench_results r;
    // Clears the slots the fixture does not name, so they stay marked as not present. It has to
    // come before the first assignment, which it would otherwise wipe out.
    std::memset(&r, 0, sizeof r);
    r.compiler = fixture.compiler;
    r.version = fixture.version;
    r.cpu_name = fixture.cpu_name;
    r.logical_cores = fixture.logical_cores;
    // Date and comment go into fixed arrays, and snprintf cuts what does not fit. The expected
    // reports use the full text, so a fixture's text must fit or the comparison fails.
    std::snprintf(r.date, sizeof r.date, "%s", fixture.date);
    std::snprintf(r.comment, sizeof r.comment, "%s", fixture.comment);
    r.cores_used = fixture.cores_used;
    for (int b = 0; b < VARIANT_COUNT; ++b) {
        const build_fixture& bf = fixture.build[b];
        build_result& build = r.build[b];
        build.score = value_of(bf.score);
        build.ratio = bf.ratio != nullptr ? value_of(bf.ratio) : std::nan("");
        for (const slot_fixture& s : bf.slots) {
            // Slots are stored by kind, not by their position in the list. Two slots of one kind
            // would overwrite each other here yet still give two columns in the expected reports.
            config_result& slot = build.config[s.kind];
            slot.present = 1;
            slot.score = value_of(s.score);
            slot.mp_ratio = value_of(s.mp_ratio);
            slot.maximum = value_of(s.statistics[0]);
            slot.average = value_of(s.statistics[1]);
            slot.geometric = value_of(s.statistics[2]);
            slot.harmonic = value_of(s.statistics[3]);
            slot.minimum = value_of(s.statistics[4]);
            for (int k = 0; k < KERNEL_COUNT; ++k)
                slot.rate[k] = value_of(s.rates[k]);
        }
    }
    return r;
}

// The C library chooses how NaN is spelled, for example with or without a sign, so the expected
// text is produced by the same library instead of being typed in.
std::string nan_text() {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", std::nan(""));
    return text;
}

std::string ratio_text(const char* ratio) {
    return ratio != nullptr ? ratio : nan_text();
}

// Gives the position of the first line feed without a carriage return before it, or npos when
// there is none. For "a\r\nb\n" the answer is 4, as the line feed at 2 is properly paired.
std::size_t first_bare_line_feed(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test for position 0 comes first because there is no earlier character to look at; a
        // line feed that opens the text counts as bare.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return i;
    }
    return std::string::npos;
}

// Expects bare line feeds only. Text that already has CR LF would come out with two carriage
// returns, so it must be applied just once.
std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Puts the fixture's strings in as they stand. A comment with control characters must therefore be
// given in its cleaned form, which is why a test may build its results from one fixture and its
// expected text from another.
std::string expected_text_report(const run_fixture& f) {
    std::string out = "Kestrival Benchmark report\r\n\r\n";
    out += std::string("Version            - ") + f.version + "\r\n";
    out += std::string("Date               - ") + f.date + "\r\n";
    out += std::string("Compiler           - ") + f.compiler + "\r\n";
    // The label says logical cores but the value is the number of cores used, 8 and not 16 in the
    // usual facts.
    out += "Logical cores      - " + std::to_string(f.cores_used) + "\r\n";
    out += std::string("CPU name           - ") + f.cpu_name + "\r\n";
    out += std::string("Comment            - ") + f.comment + "\r\n";
    for (int b = 0; b < VARIANT_COUNT; ++b) {
        const build_fixture& build = f.build[b];
        out += "\r\n";
        // Only the second build has a ratio beside its score, since it is the one compared with
        // the first.
        if (b == 0) {
            out += std::string("OVERALL RESULT     - ") + build.score + "\r\n";
        } else {
            out += std::string("Optimized score - ") + build.score + " (optimized ratio x" +
                   ratio_text(build.ratio) + ")\r\n";
        }
        out += "\r\n";
        for (const slot_fixture& s : build.slots) {
            // The padding stays even when nothing follows: Single core's "4.57" is expected with
            // two trailing spaces before the line end.
            out += left(CONFIG_NAMES[s.kind], 18) + " - " + left(s.score, 6);
            // Single core is what the other slots are measured against, so its own ratio of 1.0 is
            // left out.
            if (s.kind != CONFIG_SINGLE_CORE)
                out += std::string(" (MP ratio x") + s.mp_ratio + ")";
            out += "\r\n";
        }
        out += "\r\n";
        const std::size_t n = build.slots.size();
        out += text_rule(n);
        out += "| " + left(VARIANT_NAMES[b], 14) + "|";
        for (const slot_fixture& s : build.slots)
            out += right(CONFIG_NAMES[s.kind], 12) + " |";
        out += "\r\n" + text_rule(n);
        for (int i = 0; i < 5; ++i) {
            out += "| " + left(STATISTIC_LABELS[i], 14) + "|";
            for (const slot_fixture& s : build.slots)
                out += right(s.statistics[i], 12) + " |";
            out += "\r\n";
        }
        out += text_rule(n);
        // Kernels are labelled from 1 while the rates are stored from 0, hence the k - 1 below.
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            out += "| " + left(std::to_string(k), 14) + "|";
            for (const slot_fixture& s : build.slots)
                out += right(s.rates[k - 1], 12) + " |";
            out += "\r\n";
        }
        out += text_rule(n);
    }
    return out;
}

namespace {

// The page's fixed fragments, with "\n" line ends as the page is built.
const std::string PAGE_OPEN =
    "\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n\t<title>Brindlow Kestrival "
    "benchmark results</title>\n\t<style>\n";
// Begins with the line end that the last style rule leaves out, and stops inside the Version cell
// so that the version can follow directly.
const std::string STYLE_CLOSE =
    "\n\t</style>\n</head>\n<body>\n<div class=\"container\">\n\t<div class=\"logo "
    "white_on_blue\">\n\t\t<h3 class=\"thin_font\">Brindlow Kestrival "
    "benchmark</h3>\n\t</div>\n\t<table "
    "class=\"blue_border\">\n\t\t<thead></thead>\n\t\t<tbody>\n\t\t<tr>\n\t\t\t<td>Version</"
    "td>\n\t\t\t<td colspan=\"4\">";
// Closes the row of the fact before it and opens the next one. Facts are therefore chained as
// open, name, close, value, and the last value is ended by FACTS_CLOSE.
const std::string FACT_OPEN = "</td>\n\t\t</tr>\n\t\t<tr>\n\t\t\t<td>";
const std::string FACT_CLOSE = "</td>\n\t\t\t<td colspan=\"4\">";
const std::string FACTS_CLOSE =
    "</td>\n\t\t</tr>\n\t\t</tbody>\n\t</table>\n\t<div>\n\t\t<h1 class=\"thin_font\">";
// Ends inside the first box of the plain build, so that html_build can start with the bare
// Singlecore value. OPTIMIZED_CLOSE does the same for the second build.
const std::string OVERALL_CLOSE =
    "\n\t\t</h1>\n\t\t<h3 class=\"thin_font\">Overall "
    "score</h3>\n\t</div>\n\t<br>\n\t<div>\n\t\t<table>\n\t\t\t<tr>\n\t\t\t\t<td "
    "class=\"no_border\">\n\t\t\t\t\t<div class=\"sub_result_div white_on_blue\">\n\t\t\t\t\t\t<h2 "
    "class=\"thin_font\">";
const std::string OPTIMIZED_OPEN =
    "\n\t\t</table>\n\n\t\t<br>\n\t\t<div>\n\t\t\t<h2 class=\"thin_font\">";
const std::string OPTIMIZED_SCORE_CLOSE = "\n\t\t\t</h2>\n\t\t\t<h4 class=\"thin_font\">";
// Kept apart from the fragments around it because this line is left out when the ratio is zero;
// the heading element that holds it is written either way.
const std::string OPTIMIZED_RATIO_OPEN = "\n\t\t\t\tOptimized ratio x";
const std::string OPTIMIZED_CLOSE =
    "\n\t\t\t</h4>\n\t\t\t<h3 class=\"thin_font\">Optimized "
    "score</h3>\n\t\t</div>\n\t\t<br>\n\t\t<div>\n\t\t\t<table>\n\t\t\t\t<tr>\n\t\t\t\t\t<td "
    "class=\"no_border\">\n\t\t\t\t\t\t<div class=\"sub_result_div "
    "white_on_grey\">\n\t\t\t\t\t\t\t<h2 class=\"thin_font\">";
const std::string CELL_OPEN = "\n\t\t\t\t<td>";
const std::string CELL_CLOSE = "</td>";
// Closes the row before it, be it the column names or another statistic, and opens a new one whose
// empty first cell sits under the kernel numbers.
const std::string STATISTIC_OPEN = "\n\t\t\t</tr>\n\t\t\t<tr>\n\t\t\t\t<td></td>\n\t\t\t\t<td>";
const std::string STATISTIC_CLOSE = "</td>";
// Fills the kernel heading row, one cell for each slot, so that it is as wide as the rows of rates
// below it.
const std::string EMPTY_CELL = "\n\t\t\t\t<td></td>";
const std::string ROW_CLOSE = "\n\t\t\t</tr>";
// Unlike a statistic's row, a kernel's row does not close the one before it; each ends with
// ROW_CLOSE.
const std::string KERNEL_ROW_OPEN = "\n\t\t\t<tr>\n\t\t\t\t<td>";
const std::string KERNEL_NUMBER_CLOSE = ".</td>\n\t\t\t\t<td>";
// There is no line end after the last tag, so the expected page stops right there.
const std::string PAGE_CLOSE = "\n\t\t</table>\n\t</div>\n</div>\n</body>\n</html>";

// Per build: after the Singlecore value, after a box value, before an MP
// ratio, after the Multicore, Quadcore and Workstation ratios, kernel heading.
const std::string BOXES[VARIANT_COUNT][7] = {
    {"</h2>\n\t\t\t\t\t\t<h4 class=\"thin_font\">-</h4>\n\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Singlecore</h3>\n\t\t\t\t\t</div>\n\t\t\t\t</td>\n\t\t\t\t<td "
     "class=\"no_border\">\n\t\t\t\t\t<div class=\"sub_result_div "
     "white_on_blue\">\n\t\t\t\t\t\t<h2 class=\"thin_font\">",
     "</h2>\n\t\t\t\t\t\t<h4 class=\"thin_font\">", "\n\t\t\t\t\t\t\tMP ratio x",
     "</h4>\n\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Multicore</h3>\n\t\t\t\t\t</div>\n\t\t\t\t</td>\n\t\t\t</"
     "tr>\n\t\t\t<tr>\n\t\t\t\t<td class=\"no_border\">\n\t\t\t\t\t<div class=\"sub_result_div "
     "white_on_blue\">\n\t\t\t\t\t\t<h2 class=\"thin_font\">",
     "</h4>\n\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Quadcore</h3>\n\t\t\t\t\t</div>\n\t\t\t\t</td>\n\t\t\t\t<td "
     "class=\"no_border\">\n\t\t\t\t\t<div class=\"sub_result_div "
     "white_on_blue\">\n\t\t\t\t\t\t<h2 class=\"thin_font\">",
     "</h4>\n\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Workstation</h3>\n\t\t\t\t\t</div>\n\t\t\t\t</td>\n\t\t\t</tr>\n\t\t</"
     "table>\n\t</div>\n\t<div>\n\t\t<table class=\"blue_border\">\n\t\t\t<tr "
     "class=\"row_spacer\"></tr>\n\t\t\t<tr "
     "class=\"white_on_blue\">\n\t\t\t\t<td></td>\n\t\t\t\t<td><b>Non optimized</b></td>",
     "\n\t\t\t</tr>\n\t\t\t<tr class=\"white_on_blue\">\n\t\t\t\t<td>#</td>\n\t\t\t\t<td>Kernel "
     "name</td>"},
    {"</h2>\n\t\t\t\t\t\t\t<h4 class=\"thin_font\">-</h4>\n\t\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Singlecore</h3>\n\t\t\t\t\t\t</div>\n\t\t\t\t\t</td>\n\t\t\t\t\t<td "
     "class=\"no_border\">\n\t\t\t\t\t\t<div class=\"sub_result_div "
     "white_on_grey\">\n\t\t\t\t\t\t\t<h2 class=\"thin_font\">",
     "</h2>\n\t\t\t\t\t\t\t<h4 class=\"thin_font\">", "\n\t\t\t\t\t\t\t\tMP ratio x",
     "</h4>\n\t\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Multicore</h3>\n\t\t\t\t\t\t</div>\n\t\t\t\t\t</td>\n\t\t\t\t</"
     "tr>\n\t\t\t\t<tr>\n\t\t\t\t\t<td class=\"no_border\">\n\t\t\t\t\t\t<div "
     "class=\"sub_result_div white_on_grey\">\n\t\t\t\t\t\t\t<h2 class=\"thin_font\">",
     "</h4>\n\t\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Quadcore</h3>\n\t\t\t\t\t\t</div>\n\t\t\t\t\t</td>\n\t\t\t\t\t<td "
     "class=\"no_border\">\n\t\t\t\t\t\t<div class=\"sub_result_div "
     "white_on_grey\">\n\t\t\t\t\t\t\t<h2 class=\"thin_font\">",
     "</h4>\n\t\t\t\t\t\t\t<h3 "
     "class=\"thin_font\">Workstation</h3>\n\t\t\t\t\t\t</div>\n\t\t\t\t\t</td>\n\t\t\t\t</"
     "tr>\n\t\t\t</table>\n\t\t</div>\n\t\t<table class=\"grey_border\">\n\t\t\t<tr "
     "class=\"white_on_grey\">\n\t\t\t\t<td></td>\n\t\t\t\t<td><b>Optimized</b></td>",
     "\n\t\t\t</tr>\n\n\t\t\t<tr class=\"white_on_grey\">\n\t\t\t\t<td>#</td>\n\t\t\t\t<td>Kernel "
     "name</td>"},
};

// The style rules as the writer lays them out: two tabs deep, one declaration
// per line.
const std::string STYLE =
    "\t\tbody {\n"
    "\t\t\tfont-family: system-ui, -apple-system, \"Segoe UI\", Roboto, \"Helvetica Neue\", Arial, "
    "\"Noto Sans\", \"Liberation Sans\", sans-serif, \"Apple Color Emoji\", \"Segoe UI Emoji\", "
    "\"Segoe UI Symbol\", \"Noto Color Emoji\"\n"
    "\t\t}\n"
    "\t\t.container {\n"
    "\t\t\tmargin-left: auto;\n"
    "\t\t\tmargin-right: auto;\n"
    "\t\t\tmin-width: 30em;\n"
    "\t\t\tmax-width: 50em;\n"
    "\t\t\ttext-align: center;\n"
    "\t\t}\n"
    "\t\t.thin_font {\n"
    "\t\t\tfont-weight: 300;\n"
    "\t\t\tmargin: auto;\n"
    "\t\t}\n"
    "\t\t.white_on_blue {\n"
    "\t\t\tbackground-color: #1e90ff;\n"
    "\t\t\tcolor: #f0f8ff;\n"
    "\t\t}\n"
    "\t\t.white_on_grey {\n"
    "\t\t\tbackground-color: #909090;\n"
    "\t\t\tcolor: #f0f8ff;\n"
    "\t\t}\n"
    "\t\ttable.blue_border td {\n"
    "\t\t\tborder: 1px solid #1e90ff;\n"
    "\t\t}\n"
    "\t\ttable.grey_border td {\n"
    "\t\t\tborder: 1px solid #909090;\n"
    "\t\t}\n"
    "\t\th1 {\n"
    "\t\t\tfont-size: 5em;\n"
    "\t\t}\n"
    "\t\th2 {\n"
    "\t\t\tfont-size: 3em;\n"
    "\t\t}\n"
    "\t\th3 {\n"
    "\t\t\tfont-size: 1.8em;\n"
    "\t\t}\n"
    "\t\th4 {\n"
    "\t\t\tfont-size: 1.2em;\n"
    "\t\t}\n"
    "\t\t.row_spacer {\n"
    "\t\t\tborder: none;\n"
    "\t\t\theight: 1.5em;\n"
    "\t\t}\n"
    "\t\ttable {\n"
    "\t\t\tborder-collapse: collapse;\n"
    "\t\t\tborder-width: 0;\n"
    "\t\t\twidth: 100%;\n"
    "\t\t\ttext-align: left;\n"
    "\t\t}\n"
    "\t\tp {\n"
    "\t\t\ttext-align: left;\n"
    "\t\t}\n"
    "\t\t.logo {\n"
    "\t\t\ttext-align: left;\n"
    "\t\t\tpadding: 10px;\n"
    "\t\t}\n"
    "\t\t.no_border {\n"
    "\t\t\tborder: none;\n"
    "\t\t}\n"
    "\t\t.sub_result_div {\n"
    "\t\t\ttext-align: center;\n"
    "\t\t\tpadding-bottom: 10px;\n"
    "\t\t}";

// Returns a pointer into the fixture, good only while that build lives and its slots do not
// change, or null when the build lacks this kind.
const slot_fixture* find_slot(const build_fixture& build, int kind) {
    for (const slot_fixture& s : build.slots) {
        if (s.kind == kind)
            return &s;
    }
    return nullptr;
}

// Here f is one build's row of BOXES and close is the fragment that ends this box. Plain Multi
// core gives 30.1 with "MP ratio x6.6"; a missing slot gives "N/A" with "-" and no ratio label.
std::string html_box(const build_fixture& build, int kind, const std::string* f,
                     const std::string& close) {
    const slot_fixture* s = find_slot(build, kind);
    std::string out = s != nullptr ? s->score : "N/A";
    out += f[1];
    out += s != nullptr ? f[2] + s->mp_ratio : "-";
    return out + close;
}

// The boxes always appear in a fixed order, present or not, while the table below has columns only
// for the slots the build holds. The fragments nest, so the order of the appends is the order of
// the tags.
std::string html_build(const build_fixture& build, const std::string* f) {
    const slot_fixture* single = find_slot(build, CONFIG_SINGLE_CORE);
    std::string out = single != nullptr ? single->score : "N/A";
    // This fragment already contains the dash in place of a ratio, so Singlecore does not go
    // through html_box.
    out += f[0];
    out += html_box(build, CONFIG_MULTI_CORE, f, f[3]);
    out += html_box(build, CONFIG_QUAD_CORE, f, f[4]);
    out += html_box(build, CONFIG_WORKSTATION, f, f[5]);
    // The fragment after the Workstation box leaves the header row open, and these cells continue
    // it.
    for (const slot_fixture& s : build.slots)
        out += CELL_OPEN + CONFIG_NAMES[s.kind] + CELL_CLOSE;
    for (int i = 0; i < 5; ++i) {
        out += STATISTIC_OPEN + STATISTIC_LABELS[i] + STATISTIC_CLOSE;
        for (const slot_fixture& s : build.slots)
            out += CELL_OPEN + s.statistics[i] + CELL_CLOSE;
    }
    // Begins by closing the last statistic's row, then opens the kernel heading row that the empty
    // cells complete.
    out += f[6];
    for (std::size_t i = 0; i < build.slots.size(); ++i)
        out += EMPTY_CELL;
    out += ROW_CLOSE;
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        out += KERNEL_ROW_OPEN + std::to_string(k) + KERNEL_NUMBER_CLOSE + KERNEL_TITLES[k] +
               CELL_CLOSE;
        for (const slot_fixture& s : build.slots)
            out += CELL_OPEN + s.rates[k - 1] + CELL_CLOSE;
        out += ROW_CLOSE;
    }
    return out;
}

}  // namespace

// Values go in with no HTML escaping, so a fixture must hold them as the page shows them. The
// fragments are global strings, so this must not be called while another file's globals are still
// being set up.
std::string expected_html_report(const run_fixture& f) {
    std::string page = PAGE_OPEN + STYLE + STYLE_CLOSE + f.version;
    page += FACT_OPEN + "Date" + FACT_CLOSE + f.date;
    page += FACT_OPEN + "Compiler" + FACT_CLOSE + f.compiler;
    page += FACT_OPEN + "Logical cores" + FACT_CLOSE + std::to_string(f.cores_used);
    page += FACT_OPEN + "CPU name" + FACT_CLOSE + f.cpu_name;
    page += FACT_OPEN + "Comment" + FACT_CLOSE + f.comment;
    page += FACTS_CLOSE + f.build[0].score + OVERALL_CLOSE;
    page += html_build(f.build[0], BOXES[0]);
    const build_fixture& optimized = f.build[1];
    page += OPTIMIZED_OPEN;
    // A zero score is shown as "N/A" here, as with the manual fixture's "0.000", whereas the
    // overall score of the first build is printed as typed even when it is zero.
    page += value_of(optimized.score) == 0 ? "N/A" : optimized.score;
    page += OPTIMIZED_SCORE_CLOSE;
    // A missing ratio is not a zero one: null is shown as the NaN text, and only a ratio equal to
    // 0 drops the line. The null test must come first, as value_of needs a string.
    if (optimized.ratio == nullptr || value_of(optimized.ratio) != 0) {
        page += OPTIMIZED_RATIO_OPEN + ratio_text(optimized.ratio);
    }
    page += OPTIMIZED_CLOSE;
    page += html_build(optimized, BOXES[1]);
    page += PAGE_CLOSE;
    // Converting the whole page at once also changes any line feed inside a fixture's own text.
    return crlf(page);
}

// Wraps results in the record the formatters take. With null details, the details, their flag and
// the validation keep the defaults of run_record.
run_record record_of(const bench_results& results, const run_details* details) {
    run_record record;
    record.results = results;
    if (details != nullptr) {
        record.details = *details;
        record.has_details = true;
        // The validation is also set on the record itself, so both copies agree when details are
        // given.
        record.validation = details->validation;
    }
    return record;
}
