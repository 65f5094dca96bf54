/*
 * Checks the HTML report by building a results record from a fixture, formatting it into one
 * string and searching that string. One test runs a table of fixtures and compares each page in
 * full with the text from expected_html_report, then looks for literal fragments and checks the
 * page's frame. The other puts markup characters into the fixture's texts and expects them back as
 * entities. Fragments include line ends and tabs, so a change of indentation alone fails them.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"
#include "tests/report/report_fixtures.h"

namespace {

// Counts overlapping matches too, because each search resumes one character after the last hit:
// "%%" is found twice in "%%%".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A box as it reads in the file: value, ratio and the box's name.
std::string box(const std::string& value, const std::string& ratio, const char* name, int depth) {
    // The depth applies to the second and third lines only. The first line carries no tabs, so the
    // match can begin in the middle of a line of the page.
    const std::string tabs(static_cast<std::size_t>(depth), '\t');
    return "<h2 class=\"thin_font\">" + value + "</h2>\r\n" + tabs + "<h4 class=\"thin_font\">" +
           ratio + "</h4>\r\n" + tabs + "<h3 class=\"thin_font\">" + name + "</h3>";
}

// Gives the ratio text its own line, one tab deeper than the box's tags: depth 6 puts seven tabs
// before "MP ratio". A box without a ratio passes "-" instead, which stays on the tag's line.
std::string ratio(const std::string& value, int depth) {
    return "\r\n" + std::string(static_cast<std::size_t>(depth) + 1, '\t') + "MP ratio x" + value;
}

// One row of the table: the fixture is held as a function and called in the loop, while the
// expected parts are built with the table.
struct html_case {
    const char* name;
    run_fixture (*fixture)();
    std::vector<std::string> parts;  // each must appear in the file as given
    std::size_t absent_boxes;        // boxes showing "N/A" and "-"
};

TEST(HtmlReport, MatchesExpectedPageForEveryRunKind) {
    // The ratios can be checked by hand against the Singlecore box of the same depth: 30.1 / 4.57
    // gives 6.6 and 87.3 / 9.85 gives 8.9. The optimized ratio is 31.6 / 13.3, or 2.4.
    const html_case cases[] = {
        {"full",
         full_fixture,
         {
             "<td>Logical cores</td>\r\n\t\t\t<td colspan=\"4\">8</td>",
             "<h1 class=\"thin_font\">13.3\r\n\t\t</h1>",
             box("4.57", "-", "Singlecore", 6),
             box("30.1", ratio("6.6", 6), "Multicore", 6),
             box("17.0", ratio("3.7", 6), "Quadcore", 6),
             box("N/A", "-", "Workstation", 6),
             box("9.85", "-", "Singlecore", 7),
             box("87.3", ratio("8.9", 7), "Multicore", 7),
             box("N/A", "-", "Workstation", 7),
             "<td><b>Non optimized</b></td>\r\n\t\t\t\t<td>Single core</td>\r\n\t\t\t\t"
             "<td>Multi core</td>\r\n\t\t\t\t<td>Quad core</td>\r\n\t\t\t</tr>",
             "<h2 class=\"thin_font\">31.6\r\n\t\t\t</h2>\r\n\t\t\t<h4 class=\"thin_font\">"
             "\r\n\t\t\t\tOptimized ratio x2.4\r\n\t\t\t</h4>",
             "<td>3.</td>\r\n\t\t\t\t<td>Inner product</td>\r\n\t\t\t\t<td>100.0</td>\r\n\t\t\t\t"
             "<td>327</td>\r\n\t\t\t\t<td>1.41</td>\r\n\t\t\t</tr>",
         },
         2},
        {"workstation",
         workstation_fixture,
         {
             box("1914", ratio("418.8", 6), "Workstation", 6),
             box("1320", ratio("134.0", 7), "Workstation", 7),
             "<td><b>Optimized</b></td>\r\n\t\t\t\t<td>Single core</td>\r\n\t\t\t\t"
             "<td>Multi core</td>\r\n\t\t\t\t<td>Quad core</td>\r\n\t\t\t\t<td>Workstation</td>"
             "\r\n\t\t\t</tr>",
         },
         0},
        {"manual",
         manual_fixture,
         {
             "<h1 class=\"thin_font\">0.000\r\n\t\t</h1>",
             box("N/A", "-", "Singlecore", 6),
             box("N/A", "-", "Multicore", 6),
             "<td><b>Non optimized</b></td>\r\n\t\t\t\t<td>Manual</td>\r\n\t\t\t</tr>",
             "<h2 class=\"thin_font\">N/A\r\n\t\t\t</h2>\r\n\t\t\t<h4 class=\"thin_font\">"
             "\r\n\t\t\t\tOptimized ratio x" +
                 nan_text() + "\r\n\t\t\t</h4>",
             // No present slot: no value columns, no empty heading cells.
             "<td>Kernel name</td>\r\n\t\t\t</tr>\r\n\t\t\t<tr>\r\n\t\t\t\t<td>1.</td>\r\n\t\t\t\t"
             "<td>Hydro fragment</td>\r\n\t\t\t</tr>",
         },
         8},
    };
    for (const html_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_fixture fixture = c.fixture();
        const std::string page = format_html_report(record_of(make_results(fixture)));
        // Both sides come from the same fixture value. The literal parts below don't depend on
        // expected_html_report, so they still catch an error that it shares with the formatter.
        EXPECT_EQ(page, expected_html_report(fixture));
        for (const std::string& part : c.parts) {
            EXPECT_NE(page.find(part), std::string::npos) << "missing: " << part;
        }
        // The closing tag directly after N/A limits the count to boxes. The manual run's optimized
        // ratio also reads N/A, but a line end precedes its tag, so the count stays at 8.
        EXPECT_EQ(count(page, "N/A</h2>"), c.absent_boxes);

        // Starts with a line end, ends with the closing tag and nothing after.
        EXPECT_EQ(page.rfind("\r\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n", 0),
                  0u);
        const std::string end = "</body>\r\n</html>";
        // Must stop the test here: on a shorter page the unsigned subtraction below would wrap and
        // substr would throw.
        ASSERT_GE(page.size(), end.size());
        EXPECT_EQ(page.substr(page.size() - end.size()), end);
        // Together with the next check, this shows that a percent sign reaches the page single,
        // not doubled as in a printf format.
        EXPECT_EQ(count(page, "\t\t\twidth: 100%;\r\n"), 1u);
        EXPECT_EQ(count(page, "%%"), 0u);
        EXPECT_EQ(first_bare_line_feed(page), std::string::npos);
    }
}

TEST(HtmlReport, EscapesEveryInsertedText) {
    // Only the texts are replaced, so the logical core count stays at the fixture's 8 and appears
    // between the escaped rows.
    run_fixture fixture = full_fixture();
    fixture.comment = "</table><script>alert('x')</script> R&D \"fast\"";
    fixture.cpu_name = "<i>CPU</i> & co";
    fixture.compiler = "g++ \"13\" <posix>";
    fixture.version = "3.3.0'beta'";
    fixture.date = "12:00 <01>/&02/2024";
    const std::string page = format_html_report(record_of(make_results(fixture)));

    // One unbroken stretch from the version's cell to the end of the table body, so it fixes the
    // order of the rows as well as the escaping. Each character is escaped exactly once: "<01>"
    // becomes "&lt;01&gt;", and an ampersand escaped after the brackets would give "&amp;lt;" and
    // fail.
    const std::string facts =
        "<td colspan=\"4\">3.3.0&#39;beta&#39;</td>\r\n\t\t</tr>\r\n\t\t<tr>\r\n\t\t\t"
        "<td>Date</td>\r\n\t\t\t<td colspan=\"4\">12:00 &lt;01&gt;/&amp;02/2024</td>\r\n\t\t</tr>"
        "\r\n\t\t<tr>\r\n\t\t\t<td>Compiler</td>\r\n\t\t\t<td colspan=\"4\">g++ &quot;13&quot; "
        "&lt;posix&gt;</td>\r\n\t\t</tr>\r\n\t\t<tr>\r\n\t\t\t<td>Logical cores</td>\r\n\t\t\t"
        "<td colspan=\"4\">8</td>\r\n\t\t</tr>\r\n\t\t<tr>\r\n\t\t\t<td>CPU name</td>\r\n\t\t\t"
        "<td colspan=\"4\">&lt;i&gt;CPU&lt;/i&gt; &amp; co</td>\r\n\t\t</tr>\r\n\t\t<tr>\r\n\t\t\t"
        "<td>Comment</td>\r\n\t\t\t<td colspan=\"4\">&lt;/table&gt;&lt;script&gt;alert(&#39;x&#39;)"
        "&lt;/script&gt; R&amp;D &quot;fast&quot;</td>\r\n\t\t</tr>\r\n\t\t</tbody>";
    EXPECT_NE(page.find(facts), std::string::npos);
    // Searches the whole page, so an unescaped copy outside the table fails too. It also means the
    // page's own markup can't use these two tags.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    // Titles with characters that need no escaping arrive unchanged.
    EXPECT_NE(page.find("<td>Matrix*matrix product</td>"), std::string::npos);
}

}  // namespace
