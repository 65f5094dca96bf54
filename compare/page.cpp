// The page of kestrival-compare: one self-contained HTML5 file (no script, no
// external file) with the runs, the scores and, per build and configuration,
// the kernel rates as charts and tables. The markup is also well-formed XML,
// so that XML tools can check it and the charts can be cut out on their own.
// Every text taken from a report goes through html_escape.
#include <optional>
#include <set>
#include <string>

#include "compare/charts.h"
#include "compare/comparison.h"
#include "compare/views.h"
#include "support/format.h"

namespace {

// Inserted into the style element as it stands, without escaping. A "<" or "&" in these rules
// would therefore end the page's well-formedness as XML. The class names are the ones the
// functions below write into their markup, so a rename has to be made on both sides.
constexpr char STYLE[] = R"(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", "Segoe UI", Arial, Helvetica, sans-serif; font-size: 14px;
       color: #1b1b1b; background: #fff; max-width: 1120px; margin: 0 auto; padding: 12px 20px 40px; }
h1 { font-size: 22px; font-weight: 600; margin: 12px 0 4px; }
h2 { font-size: 18px; font-weight: 600; margin: 32px 0 10px; padding-bottom: 4px;
     border-bottom: 2px solid #d6d6d6; }
h3 { font-size: 15px; font-weight: 600; margin: 18px 0 6px; }
p.note { margin: 4px 0 12px; color: #444; }
.contents { margin: 8px 0 4px; font-size: 13px; line-height: 1.7; }
.contents a { color: #0b5394; margin-right: 14px; white-space: nowrap; }
.wide { overflow-x: auto; }
table { border-collapse: collapse; margin: 6px 0 14px; font-size: 13px; }
th, td { border: 1px solid #d0d0d0; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #eef1f4; font-weight: 600; }
td.number, th.number { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
th.run { white-space: normal; overflow-wrap: anywhere; }
td.text { overflow-wrap: break-word; max-width: 320px; }
/* On a narrow screen the runs' texts keep a readable width; the table scrolls instead. */
table.runs td.text { min-width: 10em; }
table.settings td.text { min-width: 20em; }
td.short { white-space: nowrap; }
tr.mean td { border-top: 2px solid #999; font-weight: 600; }
.swatch { display: inline-block; width: 11px; height: 11px; margin-right: 6px; border-radius: 2px;
          vertical-align: -1px; }
.figure { margin: 6px 0 18px; }
p.caption { font-size: 13px; color: #444; margin: 0 0 2px; }
/* A chart keeps a legible size on a narrow screen and scrolls sideways in its own box. */
.chart-box { overflow-x: auto; }
svg.chart { display: block; width: 100%; min-width: 900px; max-width: 1100px; height: auto; }
svg.chart text { font-family: "DejaVu Sans", "Segoe UI", Arial, Helvetica, sans-serif; fill: #1b1b1b; }
svg.chart .tick-label, svg.chart .axis-label { font-size: 13px; }
svg.chart .legend-label { font-size: 13px; }
svg.chart .axis-title { font-size: 13px; fill: #444; }
svg.chart .value-label { font-size: 11px; fill: #333; }
svg.chart .missing { font-size: 15px; font-weight: 600; fill: #555; }
svg.chart .minor-label { font-size: 11px; fill: #666; }
svg.chart .panel-title { font-size: 14px; font-weight: 600; }
svg.chart .grid-minor { stroke: #efefef; stroke-width: 1; }
svg.chart .grid { stroke: #e2e2e2; stroke-width: 1; }
svg.chart .axis { stroke: #555; stroke-width: 1; }
svg.chart .minor { stroke: #777; stroke-width: 1; }
svg.chart .unity { stroke: #222; stroke-width: 1.5; }
svg.chart .separator { stroke: #bdbdbd; stroke-width: 1; stroke-dasharray: 4 3; }
svg.chart rect.bar:hover { opacity: 0.75; }
svg.chart .error-bar { stroke: #1b1b1b; stroke-width: 1.5; }
p.warning { margin: 4px 0 12px; padding: 4px 8px; border-left: 4px solid #d55e00; background: #fdf1e8; }
td.faster, td.slower { font-weight: 600; }
td.noise { color: #555; }
td.copy { color: #555; font-style: italic; }
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  .contents { display: none; }
  h2 { break-after: avoid; }
  .figure, tr { break-inside: avoid; }
  .wide, .chart-box { overflow: visible; }
  svg.chart { min-width: 0; }
  table { font-size: 9pt; }
  /* The charts shrink to the paper's width; their axes' text grows to stay legible. */
  svg.chart .tick-label, svg.chart .axis-label, svg.chart .axis-title { font-size: 15px; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
@page { margin: 12mm; }
)";

// Returns finished markup with the name already escaped, so callers pass it to cell and not to
// text_cell, which would escape it a second time. The index is the run's position in the list,
// which keeps its colour the same in all the tables.
std::string run_heading(const run_report& run, std::size_t index) {
    return "<span class=\"swatch\" style=\"background:" + std::string(run_colour(index)) +
           "\"></span>" + html_escape(run.name);
}

// Adds the text unchanged: the caller must have escaped it, or be passing markup of its own such
// as a run_heading. A null class gives a plain td without a class attribute.
std::string cell(const std::string& escaped, const char* css_class = nullptr) {
    return css_class ? "<td class=\"" + std::string(css_class) + "\">" + escaped + "</td>"
                     : "<td>" + escaped + "</td>";
}

// A text from a report; "short" texts (names, dates) are kept on one line.
std::string text_cell(const std::string& text, const char* css_class = "text") {
    // Takes raw text and escapes it here. An empty text becomes "-", so that a value the report
    // lacks is not mistaken for a cell left blank.
    return cell(text.empty() ? "-" : html_escape(text), css_class);
}

// Formats like the other values and then drops a fraction of zeros: "16.00" becomes "16", while
// "7.50" stays as it is. A missing value gives "-".
std::string count_text(const maybe_number& value) {
    if (!value)
        return "-";
    std::string text = format_value(value);
    const std::size_t point = text.find(".00");
    // The ".00" must be the very end of the text; a match further left, as in "1.001", is part of
    // a real fraction and is kept.
    if (point != std::string::npos && point + 3 == text.size())
        text.resize(point);  // a count of cores reads as a whole number
    return text;
}

// Header cells of the value columns: a run's with its colour, the others
// plain.
std::string value_headers(const std::vector<run_report>& runs,
                          const std::vector<value_column>& columns) {
    // Writes one header per column in the order of the list. value_row walks the same list for the
    // cells, so both must be given the same columns or the values end up under the wrong heading.
    std::string out;
    for (const value_column& column : columns) {
        switch (column.type) {
            case value_column::kind::value:
                out += "<th class=\"number run\">" + run_heading(runs[column.run], column.run) +
                       "</th>";
                break;
            // A verdict is text, so its heading lacks the "number" class and stays left-aligned
            // like the cells below it.
            case value_column::kind::verdict:
                out += "<th>" + column_heading(column, runs) + "</th>";
                break;
            // A column kind without a case of its own is headed as a number; value_cell has the
            // same default, so the two stay aligned when a kind is added.
            default:
                out += "<th class=\"number\">" + column_heading(column, runs) + "</th>";
        }
    }
    return out;
}

// The opening of a table of the runs' values side by side, up to its header
// row: the given first header cells, then the value columns'.
std::string value_table_open(const char* css_class, const std::string& first_headers,
                             const std::vector<run_report>& runs,
                             const std::vector<value_column>& columns) {
    // Leaves both the table and its scrolling box open. The caller adds the rows and then closes
    // them with "</table></div>".
    return "<div class=\"wide\"><table class=\"" + std::string(css_class) + "\">\n<tr>" +
           first_headers + value_headers(runs, columns) + "</tr>\n";
}

// Maps a verdict to the cell's classes: "short" keeps the text on one line, and the second class,
// if there is one, selects the weight or colour in STYLE. An empty judgement and no_verdict both
// get plain "short", so neither looks like a finding.
const char* verdict_class(const noise_verdict& comparison) {
    if (!comparison)
        return "short";
    switch (comparison->outcome) {
        case stats::verdict::faster:
            return "short faster";
        case stats::verdict::slower:
            return "short slower";
        case stats::verdict::within_noise:
            return "short noise";
        case stats::verdict::no_verdict:
            break;
    }
    return "short";
}

// One cell of the value columns; a blank one has no class.
std::string value_cell(const value_column& column, const value_cells& cells) {
    // The text decides first: when cell_text gives nothing for this column and row, the cell is
    // blank whatever the column's kind.
    const std::string text = cell_text(column, cells);
    if (text.empty())
        return "<td></td>";
    switch (column.type) {
        case value_column::kind::value:
            // The copy style needs both the mark as text and a row that has copy information; a
            // row without it is styled as an ordinary number even if its text were the same.
            return cell(html_escape(text), text == COPY_MARK && cells.copy_of != nullptr
                                               ? "number copy"
                                               : "number");
        case value_column::kind::verdict:
            return cell(html_escape(text), verdict_class(cell_verdict(column, cells)));
        default:
            return cell(html_escape(text), "number");
    }
}

// A row of such a table: its first cells, then the value columns'.
std::string value_row(const std::string& first_cells, const std::vector<value_column>& columns,
                      const value_cells& cells, const char* row_class = nullptr) {
    // The first cells arrive as finished markup and must be as many as the first headers given to
    // value_table_open, two in the tables here, or the value columns shift sideways.
    std::string out = row_class ? "<tr class=\"" + std::string(row_class) + "\">" : "<tr>";
    out += first_cells;
    for (const value_column& column : columns)
        out += value_cell(column, cells);
    return out + "</tr>\n";
}

// The %g format leaves out trailing zeros, so 0.5 reads "0.5 s" and 10 reads "10 s". A missing
// time gives "-".
std::string seconds_text(const maybe_number& value) {
    return value ? html_escape(format_text("%g s", *value)) : "-";
}

// One row per run, in the order of the command line. The report's own texts go through text_cell,
// which escapes them, while the heading and the numbers are ready for cell.
std::string runs_table(const std::vector<run_report>& runs) {
    std::string out =
        "<div class=\"wide\"><table class=\"runs\">\n<tr><th class=\"number\">#</th><th>Run</th>"
        "<th>CPU</th><th class=\"number\">Cores used</th><th>Date</th><th>Comment</th>"
        "<th>Version</th><th>Mode</th><th>System</th></tr>\n";
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const run_report& r = runs[run];
        // Runs are numbered from 1 for the reader although the index starts at 0, so the baseline
        // is run 1, as the opening note of the page calls it.
        out += "<tr>" + cell(std::to_string(run + 1), "number") +
               cell(run_heading(r, run), "short") + text_cell(r.cpu) +
               cell(count_text(r.cores_used), "number") + text_cell(r.date, "short") +
               text_cell(r.comment) + text_cell(r.version, "short") + text_cell(r.mode, "short") +
               text_cell(r.os) + "</tr>\n";
    }
    return out + "</table></div>\n";
}

// Each run's settings, which have to match for a like-for-like comparison,
// and the repetitions its noise estimate rests on; then a warning for each
// setting in which the runs differ.
std::string settings_table(const std::vector<run_report>& runs) {
    // One run with an optimized level is enough to add the column for all of them. The header and
    // each row test this same flag, which keeps their cell counts equal.
    bool any_level = false;
    for (const run_report& run : runs)
        any_level = any_level || !run.optimized_isa.empty();
    std::string out =
        "<h3>Settings</h3>\n<div class=\"wide\"><table class=\"settings\">\n<tr>"
        "<th class=\"number\">#</th><th>Run</th><th>Mode</th>"
        "<th class=\"number\">Time per kernel</th><th class=\"number\">Repetitions</th>"
        "<th>Compiler</th>" +
        std::string(any_level ? "<th>Optimized level</th>" : "") + "</tr>\n";
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const run_report& r = runs[run];
        out += "<tr>" + cell(std::to_string(run + 1), "number") +
               cell(run_heading(r, run), "short") + text_cell(r.mode, "short") +
               cell(seconds_text(r.time_per_kernel), "number") +
               cell(std::to_string(repetitions_of(r)), "number") + text_cell(r.compiler) +
               (any_level ? text_cell(optimized_level(r), "short") : std::string()) + "</tr>\n";
    }
    out += "</table></div>\n";
    // The warnings follow the closed table as paragraphs, since a p element between table rows
    // would not be valid HTML. The full stop is added here, after the escaped text.
    for (const std::string& warning : setting_warnings(runs))
        out += "<p class=\"warning\">Warning: " + html_escape(warning) + ".</p>\n";
    return out;
}

// A run's configuration of that build; null when it has none.
const run_configuration* find_configuration(const run_report& run, const std::string& build,
                                            const std::string& configuration) {
    // Compares the names exactly as the report has them, so callers must pass the raw names and
    // not the shown_text forms. The result points into the run and holds only while the runs are
    // left unchanged.
    for (const run_build& b : run.builds) {
        if (b.name != build)
            continue;
        for (const run_configuration& c : b.configurations)
            if (c.name == configuration)
                return &c;
    }
    return nullptr;
}

// Stops at the first configuration with a measured clock; one in any run is enough to show the
// clock table for all runs.
bool any_clock(const std::vector<run_report>& runs) {
    for (const run_report& run : runs)
        for (const run_build& b : run.builds)
            for (const run_configuration& c : b.configurations)
                if (c.clock.median_mhz)
                    return true;
    return false;
}

// Each run's effective clock per configuration, beside its scores, so that
// a faster score reads as "higher clock" or "same clock, better code". Only
// where some run measured a clock: pages of runs without stay as they were.
std::string clock_table(const std::vector<run_report>& runs, const comparison& rows) {
    // An empty string leaves no trace in the page, so the caller can append the result without a
    // test of its own.
    if (!any_clock(runs))
        return "";
    std::string out =
        "<h3>Clock</h3>\n<p class=\"note\">The effective clock each run measured, in MHz: the "
        "median of its threads' probes before and after the configuration's work.</p>\n"
        "<div class=\"wide\"><table class=\"clocks\">\n<tr><th>Build</th><th>Configuration</th>";
    for (std::size_t run = 0; run < runs.size(); ++run)
        out += "<th class=\"number\">" + run_heading(runs[run], run) + "</th>";
    out += "</tr>\n";
    // The rows come from the comparison and so follow the order of the scores table, but the
    // clocks are read from the reports themselves, which is why each cell needs a lookup by name.
    for (const build_rows& build : rows.builds) {
        for (const configuration_rows& configuration : build.configurations) {
            out += "<tr>" + cell(html_escape(shown_text(build.build))) +
                   cell(html_escape(configuration.configuration));
            for (const run_report& run : runs) {
                // Null when the run lacks this configuration. The null test below has to come
                // before the clock is read; both a missing configuration and a missing clock show
                // "-", which keeps a cell under each run's heading.
                const run_configuration* c =
                    find_configuration(run, build.build, configuration.configuration);
                out += cell(c != nullptr && c->clock.median_mhz
                                ? html_escape(format_text("%.0f MHz", *c->clock.median_mhz))
                                : "-",
                            "number");
            }
            out += "</tr>\n";
        }
    }
    return out + "</table></div>\n";
}

// Each kernel's FLOPs per cycle in every run that has a clock: the rate
// over the cycles it was made in. Nothing when no run has one.
std::string flops_per_cycle_table(const std::vector<run_report>& runs,
                                  const configuration_rows& rows) {
    // Holds one entry per run, null where the run lacks the configuration. The lookup is done once
    // here instead of for each kernel, and the nulls keep the positions in step with the headings.
    std::vector<const run_configuration*> found;
    bool any = false;
    for (const run_report& run : runs) {
        found.push_back(find_configuration(run, rows.build, rows.configuration));
        // Once a clock has been found the rest of the test is skipped, but the loop still runs to
        // the end because the table needs an entry for every run.
        any = any || (found.back() != nullptr && found.back()->clock.median_mhz);
    }
    if (!any)
        return "";
    std::string out =
        "<div class=\"figure\">\n<p class=\"caption\">FLOPs per cycle: each kernel's rate over "
        "the run's effective clock on each of its threads.</p>\n<div class=\"wide\"><table "
        "class=\"flops-per-cycle\">\n<tr><th class=\"number\">#</th>";
    for (std::size_t run = 0; run < runs.size(); ++run)
        out += "<th class=\"number\">" + run_heading(runs[run], run) + "</th>";
    out += "</tr>\n";
    for (const kernel_row& kernel : rows.kernels) {
        out += "<tr>" + cell(std::to_string(kernel.kernel), "number");
        for (const run_configuration* c : found) {
            // Starts empty for each cell, so a run that lacks the kernel or its clock shows "-"
            // and not the value of the run before it.
            maybe_number value;
            // The test for null sits in the loop condition, so a run without the configuration
            // makes no pass at all. Kernels are matched by number and not by position, because a
            // run may list fewer of them than the comparison's rows.
            for (std::size_t k = 0; c != nullptr && k < c->kernels.size(); ++k)
                if (c->kernels[k].kernel == kernel.kernel)
                    value = c->kernels[k].flops_per_cycle;
            out += cell(value ? html_escape(format_text("%.3f", *value)) : "-", "number");
        }
        out += "</tr>\n";
    }
    // Closes the table, its scrolling box and then the surrounding figure, the reverse of the
    // order in which they were opened above.
    return out + "</table></div>\n</div>\n";
}

// Puts each build's own score first and its configurations below it, all with the same columns.
// The notes on noise and copies follow the table, and the clock table comes last, when there is
// one.
std::string scores_table(const std::vector<run_report>& runs, const comparison& rows) {
    const std::vector<value_column> columns = value_columns(rows);
    std::string out =
        value_table_open("scores", "<th>Build</th><th>Configuration</th>", runs, columns);
    for (const build_rows& build : rows.builds) {
        // The build's name is given whole in this row and through shown_text in the configuration
        // rows under it, so the full name can be read once per build.
        out += value_row(cell(html_escape(build.build)) + cell("Build score"), columns,
                         cells_of(build));
        for (const configuration_rows& configuration : build.configurations) {
            out += value_row(
                cell(html_escape(shown_text(build.build))) +
                    cell(html_escape(configuration.configuration)),
                columns, cells_of(configuration));
        }
    }
    out += "</table></div>\n";
    for (const std::string& note : noise_notes(runs, rows.threshold))
        out += "<p class=\"note\">" + html_escape(note) + "</p>\n";
    for (const std::string& note : copy_notes(runs, rows))
        out += "<p class=\"note\">Copy: " + html_escape(note) + "</p>\n";
    return out + clock_table(runs, rows);
}

// Titles shown whole already: a kernel's title is whole in the first table
// that lists it and shortened in the others.
using shown_titles = std::set<std::string>;

// Escaping comes after shortening; the other way round a cut could fall inside an entity such as
// "&amp;" and leave broken markup.
std::string kernel_title_cell(const std::string& title, shown_titles& shown) {
    // The insertion both asks and records: second is true only when the title was not yet in the
    // set. The set holds whole titles, so two long titles that shorten alike still each appear in
    // full once.
    const bool first = shown.insert(title).second;
    return cell(html_escape(first ? title : shown_text(title)), "text");
}

// Adds the titles it prints to shown, so the tables have to be built in the order in which they
// stand on the page; otherwise the whole title would turn up below a shortened one.
std::string kernel_table(const std::vector<run_report>& runs, const comparison& all,
                         const configuration_rows& rows, shown_titles& shown) {
    // The columns come from the whole comparison and not from this configuration, so the kernel
    // tables and the scores table have the same columns even where a run has no value here.
    const std::vector<value_column> columns = value_columns(all);
    std::string out =
        value_table_open("kernels", "<th class=\"number\">#</th><th>Kernel</th>", runs, columns);
    for (const kernel_row& kernel : rows.kernels) {
        out += value_row(
            cell(std::to_string(kernel.kernel), "number") + kernel_title_cell(kernel.title, shown),
            columns, cells_of(kernel, rows));
    }
    // A single run has no ratios to take a mean of, so the row is left out. Its two first cells
    // stand under "#" and "Kernel".
    if (runs.size() > 1) {
        out += value_row("<td></td><td>Geometric mean of the ratios</td>", columns,
                         geometric_mean_cells(rows), "mean");
    }
    return out + "</table></div>\n";
}

// Says which runs did not measure this configuration but filled it from another.
std::string section_copy_notes(const std::vector<run_report>& runs,
                               const configuration_rows& rows) {
    // Goes through the reports and not the comparison rows, and adds one sentence for each run
    // that copied, in the runs' order. When all runs measured the configuration the result is
    // empty.
    std::string out;
    for (const run_report& run : runs) {
        for (const run_build& build : run.builds) {
            if (build.name != rows.build)
                continue;
            for (const run_configuration& configuration : build.configurations) {
                if (configuration.name == rows.configuration && !configuration.copy_of.empty()) {
                    out += "<p class=\"note\">In " + html_escape(run.name) + ", " +
                           html_escape(shown_text(configuration.name)) +
                           " was not measured but filled from " +
                           html_escape(shown_text(configuration.copy_of)) + ".</p>\n";
                }
            }
        }
    }
    return out;
}

// A chart in a box of its own, which scrolls sideways when the screen is
// narrower than the chart's legible width.
std::string chart_box(const std::string& svg) {
    // The chart is placed as markup and must not be escaped again. Width and scrolling come from
    // the chart-box and svg.chart rules in STYLE.
    return "<div class=\"chart-box\">\n" + svg + "</div>\n";
}

// The page's head and its opening: title, the runs and their settings.
std::string page_opening(const std::vector<run_report>& runs) {
    // The names are escaped one by one while being joined, because the result is used as it stands
    // both in the title and in the heading.
    std::string names;
    for (std::size_t run = 0; run < runs.size(); ++run)
        names += (run > 0 ? ", " : "") + html_escape(runs[run].name);
    // Decides between the wording for a comparison and that for a single run: title, heading and
    // note all follow it.
    const bool several = runs.size() > 1;
    std::string out =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>" +
        std::string(several ? "kestrival comparison: " : "kestrival run: ") + names +
        "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n";
    out += "<h1>" + std::string(several ? "kestrival comparison: " : "kestrival run: ") + names +
           "</h1>\n";
    // The baseline is named only when there are at least two runs, so runs[0] is not read for an
    // empty list.
    out += several ? "<p class=\"note\">Run 1, " + html_escape(runs[0].name) +
                         ", is the baseline. A ratio is a run's value divided by the "
                         "baseline's: above 1 is faster than the baseline.</p>\n"
                   : "<p class=\"note\">Scores and kernel rates in MFLOPS; higher is faster.</p>\n";
    return out + runs_table(runs) + settings_table(runs);
}

// The links to the sections: the scores, then each build and configuration
// some run measured.
std::string contents(const comparison& rows) {
    // The links count sections by the same rule as format_page: the same order, the same skipped
    // configurations, the number raised just before use. With three configurations of which the
    // second is a copy in every run, the links are s1 and s2, and s2 leads to the third. A change
    // to the rule in one place has to be made in the other.
    std::string out = "<div class=\"contents\"><a href=\"#scores\">Scores</a>\n";
    std::size_t section = 0;
    for (const build_rows& build : rows.builds) {
        for (const configuration_rows& configuration : build.configurations) {
            if (copied_by_every_run(configuration))
                continue;  // nothing measured: the note under the scores says so
            out += "<a href=\"#s" + std::to_string(++section) + "\">" +
                   html_escape(shown_text(build.build)) + " | " +
                   html_escape(shown_text(configuration.configuration)) + "</a>\n";
        }
    }
    return out + "</div>\n";
}

// One build and configuration's section: its charts and its kernel table.
std::string configuration_section(const std::vector<run_report>& runs, const comparison& rows,
                                  const configuration_rows& configuration, std::size_t section,
                                  shown_titles& shown) {
    // The link text in contents is put together in the same way, so a section's heading reads like
    // the link that leads to it.
    const std::string title =
        html_escape(shown_text(configuration.build)) + " | " +
        html_escape(shown_text(configuration.configuration));
    // This id is the target of the link in contents, so the section number must come from the
    // count kept by format_page.
    std::string out = "<div class=\"section\" id=\"s" + std::to_string(section) + "\">\n<h2>" +
                      title + "</h2>\n";
    out += section_copy_notes(runs, configuration);
    out +=
        "<div class=\"figure\">\n<p class=\"caption\">Kernel rates in MFLOPS, on a "
        "logarithmic "
        "scale.</p>\n" +
        chart_box(kernel_rate_chart_svg(runs, configuration)) + "</div>\n";
    // With one run there is no baseline to divide by, so only the chart of the rates is drawn.
    if (runs.size() > 1) {
        out +=
            "<div class=\"figure\">\n<p class=\"caption\">Each kernel's rate divided by "
            "the baseline's (" +
            html_escape(runs[0].name) +
            "), on a logarithmic scale: bars above the line at 1 are faster."
            "</p>\n" +
            chart_box(ratio_chart_svg(runs, configuration)) + "</div>\n";
    }
    // The last "</div>" closes the section opened at the top. It comes after the FLOPs per cycle
    // table, which may be empty and closes its own boxes.
    return out + kernel_table(runs, rows, configuration, shown) +
           flops_per_cycle_table(runs, configuration) + "</div>\n";
}

}  // namespace

// Builds the comparison from the runs alone. A caller that already has one, perhaps with another
// threshold, should use the overload below so that the page shows the same verdicts as its other
// output.
std::string format_page(const std::vector<run_report>& runs) {
    return format_page(runs, compare_runs(runs));
}

// Assembles the whole page as one string: opening, links, scores, then one section for each
// configuration that some run measured. The opening leaves body and html open, and the end of this
// function closes them.
std::string format_page(const std::vector<run_report>& runs, const comparison& rows) {
    std::string out = page_opening(runs) + contents(rows);
    out +=
        "<div class=\"section\" id=\"scores\">\n<h2>Scores</h2>\n<div class=\"figure\">\n<p "
        "class=\"caption\">The score of each "
        "configuration (the geometric mean of its 24 kernel rates), in MFLOPS.</p>\n" +
        chart_box(score_chart_svg(runs, rows)) + "</div>\n" + scores_table(runs, rows) + "</div>\n";
    // Counts across all builds and is not reset for the next one, since the ids made from it have
    // to be unique in the page.
    std::size_t section = 0;
    // Shared by all sections, so a kernel's whole title appears once in the page and not once per
    // build.
    shown_titles shown;
    for (const build_rows& build : rows.builds) {
        for (const configuration_rows& configuration : build.configurations) {
            // The number is raised only for a section that is written. Counting the skipped ones
            // too would make the links in contents point to the wrong sections.
            if (!copied_by_every_run(configuration))
                out += configuration_section(runs, rows, configuration, ++section, shown);
        }
    }
    out += "</body>\n</html>\n";
    return out;
}
