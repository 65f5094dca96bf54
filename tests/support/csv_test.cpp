// CSV fields as every export writes them: quoted where RFC 4180 asks, lines
// ending in CR LF, texts a spreadsheet would run as formulas guarded, numbers
// never.
#include "support/csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(Csv, TextFieldsAreQuotedAndGuardedAgainstFormulas) {
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        {"desk", "desk"},
        {"", ""},
        {"Zürich 日本", "Zürich 日本"},
        // Quoted when a comma, a quote or a line break would end the field.
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"a\rb", "\"a\rb\""},
        // Each character a spreadsheet starts a formula with.
        {"=1+1", "'=1+1"},
        {"+cmd", "'+cmd"},
        {"-2+3", "'-2+3"},
        {"-3.5", "'-3.5"},  // a text that looks like a number is still a text
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\r=1", "\"'\r=1\""},  // guarded, then quoted for its carriage return
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"=a,b", "\"'=a,b\""},
        // Only the first character counts.
        {"a=1", "a=1"},
        {"x-1", "x-1"},
        {" =1", " =1"},
        {"'quoted", "'quoted"},
        // Bytes that are not UTF-8 (a file name in another encoding).
        {"caf\xE9", "caf\xEF\xBF\xBD"},
        {"\xFF=1", "\xEF\xBF\xBD=1"},
        {"\xC3", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(csv_text(c.text), c.field);
    }
}

TEST(Csv, NumberFieldsStayNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int digits;
        std::string field;
    } cases[] = {
        {-3.5, 10, "-3.5"},  // never guarded
        {0, 6, "0"},
        {1.0 / 3, 10, "0.3333333333"},
        {1.0 / 3, 6, "0.333333"},
        {-1e300, 6, "-1e+300"},
        {1234567, 6, "1.23457e+06"},
        {std::nan(""), 10, ""},
        {inf, 10, ""},
        {-inf, 6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(csv_number(c.value, c.digits), c.field);
    }
}

TEST(Csv, LinesJoinTheirFieldsAndEndInCrLf) {
    EXPECT_EQ(csv_line({"host", "score"}), "host,score\r\n");
    EXPECT_EQ(csv_line({csv_text("=evil"), csv_number(-2, 6), "", csv_text("a,b")}),
              "'=evil,-2,,\"a,b\"\r\n");
    EXPECT_EQ(csv_line({}), "\r\n");
    EXPECT_EQ(std::string(CSV_LINE_END), "\r\n");
}

}  // namespace
