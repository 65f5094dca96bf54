// The HTML report: one self-contained page with the run's facts, the scores
// in result boxes and a table of statistics and kernel rates per build, the
// Non optimized build in blue and the Optimized build in grey.
//
// The page is built with "\n" line ends and every "\n" becomes "\r\n" on the
// way to the file, so the file reads the same on every system. Every text
// taken from the record or the name tables is escaped, so that a comment such
// as "<script>" or "</table>" is shown as typed instead of changing the page.
#include <string>
#include <vector>

#include "engine/bench.h"
#include "report/report.h"
#include "report/report_internal.h"
#include "support/escape.h"
#include "support/format.h"

namespace {

// The page head up to the style rules.
constexpr char PAGE_OPEN[] =
    "\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n\t<title>Brindlow Kestrival "
    "benchmark results</title>\n\t<style>\n";
// From the end of the style rules to the version fact.
constexpr char STYLE_CLOSE[] =
    "\n\t</style>\n</head>\n<body>\n<div class=\"container\">\n\t<div class=\"logo "
    "white_on_blue\">\n\t\t<h3 class=\"thin_font\">Brindlow Kestrival "
    "benchmark</h3>\n\t</div>\n\t<table "
    "class=\"blue_border\">\n\t\t<thead></thead>\n\t\t<tbody>\n\t\t<tr>\n\t\t\t<td>Version</"
    "td>\n\t\t\t<td colspan=\"4\">";
// One more fact row: FACT_OPEN, its label, FACT_CLOSE, its value.
constexpr char FACT_OPEN[] = "</td>\n\t\t</tr>\n\t\t<tr>\n\t\t\t<td>";
constexpr char FACT_CLOSE[] = "</td>\n\t\t\t<td colspan=\"4\">";
// After the last fact, before the overall score.
constexpr char FACTS_CLOSE[] =
    "</td>\n\t\t</tr>\n\t\t</tbody>\n\t</table>\n\t<div>\n\t\t<h1 class=\"thin_font\">";
// After the overall score, up to the first box value.
constexpr char OVERALL_CLOSE[] =
    "\n\t\t</h1>\n\t\t<h3 class=\"thin_font\">Overall "
    "score</h3>\n\t</div>\n\t<br>\n\t<div>\n\t\t<table>\n\t\t\t<tr>\n\t\t\t\t<td "
    "class=\"no_border\">\n\t\t\t\t\t<div class=\"sub_result_div white_on_blue\">\n\t\t\t\t\t\t<h2 "
    "class=\"thin_font\">";
// After the Non optimized table, up to the Optimized score.
constexpr char OPTIMIZED_OPEN[] =
    "\n\t\t</table>\n\n\t\t<br>\n\t\t<div>\n\t\t\t<h2 class=\"thin_font\">";
constexpr char OPTIMIZED_SCORE_CLOSE[] = "\n\t\t\t</h2>\n\t\t\t<h4 class=\"thin_font\">";
constexpr char OPTIMIZED_RATIO_OPEN[] = "\n\t\t\t\tOptimized ratio x";
// After the optimized ratio, up to the first grey box value.
constexpr char OPTIMIZED_CLOSE[] =
    "\n\t\t\t</h4>\n\t\t\t<h3 class=\"thin_font\">Optimized "
    "score</h3>\n\t\t</div>\n\t\t<br>\n\t\t<div>\n\t\t\t<table>\n\t\t\t\t<tr>\n\t\t\t\t\t<td "
    "class=\"no_border\">\n\t\t\t\t\t\t<div class=\"sub_result_div "
    "white_on_grey\">\n\t\t\t\t\t\t\t<h2 class=\"thin_font\">";
constexpr char CELL_OPEN[] = "\n\t\t\t\t<td>";
constexpr char CELL_CLOSE[] = "</td>";
// One statistic row: STATISTIC_OPEN, its label, STATISTIC_CLOSE, its cells.
constexpr char STATISTIC_OPEN[] = "\n\t\t\t</tr>\n\t\t\t<tr>\n\t\t\t\t<td></td>\n\t\t\t\t<td>";
constexpr char STATISTIC_CLOSE[] = "</td>";
constexpr char EMPTY_CELL[] = "\n\t\t\t\t<td></td>";
constexpr char ROW_CLOSE[] = "\n\t\t\t</tr>";
// One kernel row: KERNEL_ROW_OPEN, its number, KERNEL_NUMBER_CLOSE, its title,
// CELL_CLOSE, its cells.
constexpr char KERNEL_ROW_OPEN[] = "\n\t\t\t<tr>\n\t\t\t\t<td>";
constexpr char KERNEL_NUMBER_CLOSE[] = ".</td>\n\t\t\t\t<td>";
constexpr char PAGE_CLOSE[] = "\n\t\t</table>\n\t</div>\n</div>\n</body>\n</html>";

// The fragments that differ between the blue Non optimized part and the grey,
// one tab deeper, Optimized part of the page.
struct build_fragments {
    const char* single_close;       // after the Singlecore value, up to the Multicore value
    const char* value_close;        // after a box value, up to its ratio
    const char* ratio_open;         // before a present slot's MP ratio
    const char* multi_close;        // after the Multicore ratio, up to the Quadcore value
    const char* quad_close;         // after the Quadcore ratio, up to the Workstation value
    const char* workstation_close;  // after the Workstation ratio, up to the table's first row
    const char* kernel_heading;     // the heading row of the kernel rows
};

constexpr build_fragments BUILD_FRAGMENTS[VARIANT_COUNT] = {
    {
        "</h2>\n\t\t\t\t\t\t<h4 class=\"thin_font\">-</h4>\n\t\t\t\t\t\t<h3 "
        "class=\"thin_font\">Singlecore</h3>\n\t\t\t\t\t</div>\n\t\t\t\t</td>\n\t\t\t\t<td "
        "class=\"no_border\">\n\t\t\t\t\t<div class=\"sub_result_div "
        "white_on_blue\">\n\t\t\t\t\t\t<h2 class=\"thin_font\">",
        "</h2>\n\t\t\t\t\t\t<h4 class=\"thin_font\">",
        "\n\t\t\t\t\t\t\tMP ratio x",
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
        "name</td>",
    },
    {
        "</h2>\n\t\t\t\t\t\t\t<h4 class=\"thin_font\">-</h4>\n\t\t\t\t\t\t\t<h3 "
        "class=\"thin_font\">Singlecore</h3>\n\t\t\t\t\t\t</div>\n\t\t\t\t\t</td>\n\t\t\t\t\t<td "
        "class=\"no_border\">\n\t\t\t\t\t\t<div class=\"sub_result_div "
        "white_on_grey\">\n\t\t\t\t\t\t\t<h2 class=\"thin_font\">",
        "</h2>\n\t\t\t\t\t\t\t<h4 class=\"thin_font\">",
        "\n\t\t\t\t\t\t\t\tMP ratio x",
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
        "\n\t\t\t</tr>\n\n\t\t\t<tr "
        "class=\"white_on_grey\">\n\t\t\t\t<td>#</td>\n\t\t\t\t<td>Kernel name</td>",
    },
};

struct style_rule {
    const char* selector;
    const char* declarations[6];  // one per line, in order; unused entries null
};

constexpr style_rule STYLE_RULES[] = {
    {"body",
     {"font-family: system-ui, -apple-system, \"Segoe UI\", Roboto, \"Helvetica Neue\", Arial, "
      "\"Noto Sans\", \"Liberation Sans\", sans-serif, \"Apple Color Emoji\", \"Segoe UI Emoji\", "
      "\"Segoe UI Symbol\", \"Noto Color Emoji\""}},
    {".container",
     {"margin-left: auto;", "margin-right: auto;", "min-width: 30em;", "max-width: 50em;",
      "text-align: center;"}},
    {".thin_font", {"font-weight: 300;", "margin: auto;"}},
    {".white_on_blue", {"background-color: #1e90ff;", "color: #f0f8ff;"}},
    {".white_on_grey", {"background-color: #909090;", "color: #f0f8ff;"}},
    {"table.blue_border td", {"border: 1px solid #1e90ff;"}},
    {"table.grey_border td", {"border: 1px solid #909090;"}},
    {"h1", {"font-size: 5em;"}},
    {"h2", {"font-size: 3em;"}},
    {"h3", {"font-size: 1.8em;"}},
    {"h4", {"font-size: 1.2em;"}},
    {".row_spacer", {"border: none;", "height: 1.5em;"}},
    {"table",
     {"border-collapse: collapse;", "border-width: 0;", "width: 100%;", "text-align: left;"}},
    {"p", {"text-align: left;"}},
    {".logo", {"text-align: left;", "padding: 10px;"}},
    {".no_border", {"border: none;"}},
    {".sub_result_div", {"text-align: center;", "padding-bottom: 10px;"}},
};

// The rules, two tabs deep, one declaration per line; the last closing brace
// has no line end of its own (the fragment after it starts with one).
void append_style(std::string& out) {
    bool first = true;
    for (const style_rule& rule : STYLE_RULES) {
        if (!first)
            out += "\n";
        first = false;
        out += "\t\t";
        out += rule.selector;
        out += " {\n";
        for (const char* declaration : rule.declarations) {
            if (declaration == nullptr)
                break;
            out += "\t\t\t";
            out += declaration;
            out += "\n";
        }
        out += "\t\t}";
    }
}

void append_escaped(std::string& out, const std::string& text) {
    append_html_escaped(out, text);
}

void append_escaped(std::string& out, const char* text) {
    append_escaped(out, std::string(text_or_empty(text)));
}

void append_number(std::string& out, double value) {
    append_format(out, "%.*f", decimals_for(value), value);
}

void append_fact(std::string& out, const char* label) {
    out += FACT_OPEN;
    out += label;
    out += FACT_CLOSE;
}

// A box's value and ratio: the slot's score and MP ratio when it is present,
// "N/A" and "-" when not.
void append_box(std::string& out, const config_result& slot, const build_fragments& f,
                const char* close) {
    if (slot.present) {
        append_number(out, slot.score);
    } else {
        out += "N/A";
    }
    out += f.value_close;
    if (slot.present) {
        out += f.ratio_open;
        append_format(out, "%.1f", slot.mp_ratio);
    } else {
        out += "-";
    }
    out += close;
}

void append_boxes(std::string& out, const build_result& build, const build_fragments& f) {
    const config_result& single = build.config[CONFIG_SINGLE_CORE];
    if (single.present) {
        append_number(out, single.score);
    } else {
        out += "N/A";
    }
    out += f.single_close;
    append_box(out, build.config[CONFIG_MULTI_CORE], f, f.multi_close);
    append_box(out, build.config[CONFIG_QUAD_CORE], f, f.quad_close);
    append_box(out, build.config[CONFIG_WORKSTATION], f, f.workstation_close);
}

void append_value_cell(std::string& out, double value) {
    out += CELL_OPEN;
    append_number(out, value);
    out += CELL_CLOSE;
}

void append_table(std::string& out, const build_result& build, const build_fragments& f) {
    const std::vector<int> present = present_configurations(build);
    for (const int kind : present) {
        out += CELL_OPEN;
        append_escaped(out, config_names[kind]);
        out += CELL_CLOSE;
    }

    for (const statistic_row& row : STATISTIC_ROWS) {
        out += STATISTIC_OPEN;
        out += row.label;
        out += STATISTIC_CLOSE;
        for (const int kind : present)
            append_value_cell(out, build.config[kind].*row.field);
    }

    out += f.kernel_heading;
    for (std::size_t c = 0; c < present.size(); ++c)
        out += EMPTY_CELL;
    out += ROW_CLOSE;

    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        out += KERNEL_ROW_OPEN;
        append_format(out, "%i", k);
        out += KERNEL_NUMBER_CLOSE;
        append_escaped(out, kernel_titles[k]);
        out += CELL_CLOSE;
        for (const int kind : present)
            append_value_cell(out, build.config[kind].rate[k - 1]);
        out += ROW_CLOSE;
    }
}

// Every "\n" of the page, inserted texts included, becomes "\r\n".
std::string with_crlf(const std::string& page) {
    std::string out;
    out.reserve(page.size() + page.size() / 16);
    for (const char c : page) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// repetitions: null for a single run, which has no "Repetitions" line.
std::string format_html_report_with(const bench_results& results, const std::string* repetitions) {
    const build_result& plain = results.build[VARIANT_NON_OPTIMIZED];
    const build_result& optimized = results.build[VARIANT_OPTIMIZED];

    std::string page;
    page += PAGE_OPEN;
    append_style(page);
    page += STYLE_CLOSE;
    append_escaped(page, results.version);
    append_fact(page, "Date");
    append_escaped(page, bounded(results.date));
    append_fact(page, "Compiler");
    append_escaped(page, results.compiler);
    append_fact(page, "Logical cores");
    append_format(page, "%i", static_cast<int>(results.cores_used));
    append_fact(page, "CPU name");
    append_escaped(page, results.cpu_name);
    append_fact(page, "Comment");
    append_escaped(page, single_line(bounded(results.comment)));
    if (results.wrong_checksums > 0) {
        append_fact(page, "Validation");
        append_format(page,
                      "FAILED: %i checksum(s) of the timed runs are wrong; these results cannot "
                      "be trusted",
                      static_cast<int>(results.wrong_checksums));
    }
    if (repetitions != nullptr) {
        append_fact(page, "Repetitions");
        append_escaped(page, single_line(*repetitions));
    }
    page += FACTS_CLOSE;

    // The overall score is shown even when it is 0 (after a Manual run).
    append_number(page, plain.score);
    page += OVERALL_CLOSE;
    append_boxes(page, plain, BUILD_FRAGMENTS[VARIANT_NON_OPTIMIZED]);
    append_table(page, plain, BUILD_FRAGMENTS[VARIANT_NON_OPTIMIZED]);

    page += OPTIMIZED_OPEN;
    if (optimized.score == 0) {
        page += "N/A";
    } else {
        append_number(page, optimized.score);
    }
    page += OPTIMIZED_SCORE_CLOSE;
    // A NaN ratio (no Non optimized score to compare with) is shown as such.
    if (optimized.ratio != 0) {
        page += OPTIMIZED_RATIO_OPEN;
        append_format(page, "%.1f", optimized.ratio);
    }
    page += OPTIMIZED_CLOSE;
    append_boxes(page, optimized, BUILD_FRAGMENTS[VARIANT_OPTIMIZED]);
    append_table(page, optimized, BUILD_FRAGMENTS[VARIANT_OPTIMIZED]);
    page += PAGE_CLOSE;

    return with_crlf(page);
}

}  // namespace

std::string format_html_report(const run_record& record) {
    return format_html_report_with(record.results,
                                 record.repeated ? &record.repetitions_text : nullptr);
}
