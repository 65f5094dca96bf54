/*
 * Checks the plain text report byte for byte against two sources: the text expected_text_report
 * builds from a fixture, and literal excerpts written out below. A fixture passes through
 * make_results and record_of into format_text_report, so what is tested is the printed form of a
 * finished record, with no benchmark run. The last test turns to repeated runs and covers the HTML
 * page as well, by taking a single run's output and inserting the one addition at a computed
 * position.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"
#include "tests/report/report_fixtures.h"

namespace {

// A row holds the fixture's function, not its result, so the fixture is built inside the loop
// under the trace of its own row.
struct text_case {
    const char* name;
    run_fixture (*fixture)();
    std::vector<std::string> lines;  // each must appear in the report as given
};

TEST(TextReport, MatchesExpectedFileForEveryRunKind) {
    // The excerpts are searched for separately, so their order in a list is not checked, but
    // literals joined into one string must follow each other in the report. The figures hang
    // together: 30.1 / 4.57 gives x6.6, 17.0 / 4.57 gives x3.7 and 31.6 / 13.3 gives x2.4. The
    // manual row has no slot in the Optimized build and a NaN ratio there, whose text comes from
    // nan_text() because platforms spell it differently.
    const text_case cases[] = {
        {"full",
         full_fixture,
         {
             "Kestrival Benchmark report\r\n\r\nVersion            - 3.3.0\r\n",
             "Logical cores      - 8\r\n",
             "CPU name           -   Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz\r\n",
             "\r\nOVERALL RESULT     - 13.3\r\n\r\n"
             "Single core        - 4.57  \r\n"
             "Multi core         - 30.1   (MP ratio x6.6)\r\n"
             "Quad core          - 17.0   (MP ratio x3.7)\r\n\r\n",
             // The table as laid out in the documented example, rules on the bars.
             "+---------------+-------------+-------------+-------------+\r\n"
             "| Non optimized | Single core |  Multi core |   Quad core |\r\n"
             "+---------------+-------------+-------------+-------------+\r\n"
             "| Maximum       |        91.2 |         695 |         361 |\r\n"
             "| Average       |        21.0 |         150 |        80.2 |\r\n"
             "| Geometric     |        4.57 |        30.1 |        17.0 |\r\n"
             "| Harmonic      |        2.01 |        14.0 |        8.03 |\r\n"
             "| Minimum       |       0.254 |        1.73 |       0.976 |\r\n"
             "+---------------+-------------+-------------+-------------+\r\n"
             "| 1             |        12.3 |        80.1 |        45.6 |\r\n"
             "| 2             |       0.987 |        7.05 |        3.93 |\r\n",
             // Decimals at the boundaries: 100, above 100, 10, 1, 0.
             "| 3             |       100.0 |",
             "| 4             |         101 |",
             "| 5             |       10.00 |",
             "| 6             |       1.000 |",
             "| 7             |       0.000 |",
             "\r\nOptimized score - 31.6 (optimized ratio x2.4)\r\n\r\n",
             "| Optimized     | Single core |  Multi core |   Quad core |\r\n",
         }},
        {"workstation",
         workstation_fixture,
         {
             "Workstation        - 1914   (MP ratio x418.8)\r\n\r\n",
             "+---------------+-------------+-------------+-------------+-------------+\r\n"
             "| Non optimized | Single core |  Multi core |   Quad core | Workstation |\r\n",
             "| Optimized     | Single core |  Multi core |   Quad core | Workstation |\r\n",
             "| 24            |         165 |        25.7 |        8.37 |         259 |\r\n",
         }},
        {"manual",
         manual_fixture,
         {
             "Logical cores      - 3\r\n",
             "\r\nOVERALL RESULT     - 0.000\r\n\r\nManual             - 25.3   (MP ratio "
             "x0.0)\r\n",
             "| Non optimized |      Manual |\r\n",
             // No present slot: a table of the first column alone.
             "\r\nOptimized score - 0.000 (optimized ratio x" + nan_text() +
                 ")\r\n\r\n\r\n"
                 "+---------------+\r\n| Optimized     |\r\n+---------------+\r\n"
                 "| Maximum       |\r\n",
             "| Minimum       |\r\n+---------------+\r\n| 1             |\r\n",
         }},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable because the record and the expected text must come from the same
        // fixture.
        const run_fixture fixture = c.fixture();
        const std::string report = format_text_report(record_of(make_results(fixture)));
        EXPECT_EQ(report, expected_text_report(fixture));
        for (const std::string& line : c.lines) {
            EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line;
        }
        // npos means that no line feed stands without its carriage return.
        EXPECT_EQ(first_bare_line_feed(report), std::string::npos);
    }
}

TEST(TextReport, ManualTableEndsWithKernelNumbersOnly) {
    const std::string report = format_text_report(record_of(make_results(manual_fixture())));
    const std::string tail = "| 23            |\r\n| 24            |\r\n+---------------+\r\n";
    // Stops here on a short report, since the subtraction below would wrap around and substr would
    // throw.
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

TEST(TextReport, KeepsTextsAsGiven) {
    run_fixture fixture = full_fixture();
    // Holds characters that HTML would escape; the text report must print them unchanged.
    fixture.comment = "</table> R&D \"fast\" 'n' <b>";
    const std::string report = format_text_report(record_of(make_results(fixture)));
    EXPECT_NE(report.find("Comment            - </table> R&D \"fast\" 'n' <b>\r\n"),
              std::string::npos);
}

}  // namespace

namespace {

// A repeated run's reports are the single run's bytes with one more fact line.
TEST(RepeatedRunReports, AddOneRepetitionsLineAndNothingElse) {
    const bench_results results = make_results(full_fixture());
    const std::string line =
        "5: overall 6.98 (6.80-7.10, CV 1.6%), Non optimized Single core "
        "4.57 (4.49-4.66, CV 1.4%) <b>";
    run_record repeated = record_of(results);
    repeated.repeated = true;
    repeated.repetitions_text = line;
    const std::string text = format_text_report(record_of(results));
    const std::string repeated_text = format_text_report(repeated);
    const std::string text_line = "Repetitions        - " + line + "\r\n";
    // Skips the first line break of the match, which ends the last fact line, so the new line goes
    // in before the blank line.
    const std::size_t at = text.find("\r\n\r\nOVERALL RESULT") + 2;
    EXPECT_EQ(repeated_text, text.substr(0, at) + text_line + text.substr(at));

    const std::string page = format_html_report(record_of(results));
    const std::string repeated_page = format_html_report(repeated);
    // Starts by closing the previous row and leaves its own cell open: it is inserted ahead of the
    // last fact's closing tags, which then close this cell instead. The angle brackets of the line
    // must arrive escaped here, while the text report prints them raw.
    const std::string fact =
        "</td>\r\n\t\t</tr>\r\n\t\t<tr>\r\n\t\t\t<td>Repetitions</td>\r\n\t\t\t<td "
        "colspan=\"4\">5: overall 6.98 (6.80-7.10, CV 1.6%), Non optimized Single core 4.57 "
        "(4.49-4.66, CV 1.4%) &lt;b&gt;";
    const std::size_t end_of_facts = page.find("</td>\r\n\t\t</tr>\r\n\t\t</tbody>");
    ASSERT_NE(end_of_facts, std::string::npos);
    EXPECT_EQ(repeated_page, page.substr(0, end_of_facts) + fact + page.substr(end_of_facts));
}

}  // namespace
