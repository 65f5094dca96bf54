// UTF-8, escaping and printf-style formatting: the text helpers the reports
// and kestrival-compare share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/escape.h"
#include "support/format.h"
#include "support/utf8.h"

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

// A cut never ends inside a character: one that does not fit whole is left
// out. Bytes that are not UTF-8 are cut where the limit falls.
TEST(Utf8, PrefixEndsOnACharacterBoundary) {
    const struct {
        std::string text;
        std::size_t limit;
        std::size_t length;
    } cases[] = {
        {"abc", 5, 3},
        {"abcdef", 3, 3},
        {"a\xC3\xBC", 2, 1},  // ü needs two bytes
        {"a\xC3\xBC", 3, 3},
        {"\xE6\x97\xA5\xE6\x9C\xAC", 5, 3},  // 日本: the second does not fit
        {"\xF0\x9F\x98\x80x", 3, 0},         // 😀 needs four bytes
        {"\xF0\x9F\x98\x80x", 4, 4},
        {"\xFF\xFF\xFF\xFF", 2, 2},   // not UTF-8: cut at the limit
        {"a\x80\x80\x80\x80", 3, 3},  // stray continuation bytes
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
        EXPECT_EQ(utf8_prefix_length(c.text, c.limit), c.length);
    }
}

TEST(Utf8, CountsAndCutsByCodePoint) {
    const std::string text = "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x90\xA6";
    EXPECT_EQ(code_point_count(text), 10u);
    EXPECT_EQ(code_point_prefix_length(text, 0), 0u);
    EXPECT_EQ(code_point_prefix_length(text, 3), 4u);   // "Zür"
    EXPECT_EQ(code_point_prefix_length(text, 8), 11u);  // up to the euro sign
    EXPECT_EQ(code_point_prefix_length(text, 10), text.size());
    EXPECT_EQ(code_point_prefix_length(text, 99), text.size());
}

// Columns on a terminal: East Asian wide and fullwidth characters take two,
// combining marks and zero-width characters none, everything else one.
TEST(Utf8, DisplayWidthCountsWideCharactersTwiceAndCombiningMarksNot) {
    const struct {
        std::string text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"lab", 3},
        {"Z\xC3\xBCrich", 6},                         // ü is one character
        {"Zu\xCC\x88rich", 6},                        // u and a combining diaeresis
        {"\xE5\xA0\xB1\xE5\x91\x8A", 4},              // 報告
        {"\xE3\x83\xA9\xE3\x83\x9C", 4},              // ラボ (katakana)
        {"\xED\x95\x9C\xEA\xB8\x80", 4},              // 한글 (Hangul syllables)
        {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 2},  // 한 as conjoining Jamo
        {"\xEF\xBC\xA1\xEF\xBC\x91", 4},              // Ａ１ (fullwidth forms)
        {"\xEF\xBD\xB1", 1},                          // ｱ (halfwidth katakana)
        {"\xF0\x9F\x98\x80 \xF0\x9F\x9A\x80", 5},     // 😀 🚀
        {"\xE2\x9C\x85\xE2\x9C\x93", 3},              // ✅ wide, ✓ narrow
        {"\xF0\xA0\x80\x8B", 2},                      // 𠀋 (CJK extension B)
        {"a\xE2\x80\x8B"
         "b\xEF\xB8\x8F",
         2},                                  // zero-width space, variation selector
        {"\xE2\x82\xAC\xC3\x9F\xCE\xA9", 3},  // € ß Ω
        {"a\xFF"
         "b",
         3},  // a byte that is not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display_width(c.text), c.width);
    }
    const struct {
        char32_t code_point;
        int width;
    } edges[] = {
        {0x10FF, 1},  {0x1100, 2}, {0x115F, 2}, {0x1160, 0},  {0x2E7F, 1},  {0x2E80, 2},
        {0x303E, 2},  {0x303F, 1}, {0x3040, 1}, {0x3041, 2},  {0x9FFF, 2},  {0xA4CF, 2},
        {0xA4D0, 1},  {0xAC00, 2}, {0xD7A3, 2}, {0xD7A4, 1},  {0xFF00, 2},  {0xFF60, 2},
        {0xFF61, 1},  {0xFFE6, 2}, {0xFFE7, 1}, {0x1F64F, 2}, {0x1F650, 1}, {0x3FFFD, 2},
        {0x40000, 1}, {0x0300, 0}, {0x036F, 0}, {0x0370, 1},  {0xE01EF, 0}, {0x10FFFF, 1},
    };
    for (const auto& e : edges)
        EXPECT_EQ(display_width(e.code_point), e.width) << std::hex << std::uint32_t{e.code_point};
}

TEST(Escape, PrintableTextKeepsTextAndReplacesWhatIsNotPrintableUtf8) {
    const struct {
        std::string in;
        std::string out;
        std::size_t width;
    } cases[] = {
        {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x90\xA6",
         "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x90\xA6", 10},
        {"a\xFF"
         "b",
         "a" + FFFD + "b", 3},
        {"\xC0\xAF", FFFD + FFFD, 2},                        // overlong "/"
        {"\xED\xA0\x80", FFFD + FFFD + FFFD, 3},             // a surrogate
        {"\xE2\x82", FFFD + FFFD, 2},                        // cut short
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD, 4},  // above U+10FFFF
        {"\x1B[2Jx\x7F", FFFD + "[2Jx" + FFFD, 6},
        {"\xC2\x9B", FFFD, 1},  // C1 control
        {"a\tb\r\nc", "a b  c", 6},
        {std::string("a\0b", 3), "a" + FFFD + "b", 3},
        {"\xEF\xBF\xBE", FFFD, 1},  // U+FFFE, not allowed in XML
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(printable_text(c.in), c.out);
        EXPECT_EQ(code_point_count(printable_text(c.in)), c.width);
    }
    EXPECT_EQ(in_quotes("runs/a\nb\xFF.json"), "\"runs/a b" + FFFD + ".json\"");
}

// The reports' own escaping keeps every byte it does not replace: their texts
// are shown as typed, UTF-8 or not.
TEST(Escape, HtmlAndSingleLineKeepOtherBytes) {
    std::string out = "<td>";
    append_html_escaped(out, "<a href='x'>\"R&D\"</a> \xC3\xBC\xFF");
    EXPECT_EQ(out, "<td>&lt;a href=&#39;x&#39;&gt;&quot;R&amp;D&quot;&lt;/a&gt; \xC3\xBC\xFF");
    EXPECT_EQ(single_line("a\r\nb\tc\x7F\x01 \xC3\xBC\xFF"), "a  b c   \xC3\xBC\xFF");
}

TEST(Format, AppendsWhatTheCLibraryPrints) {
    std::string out = "x=";
    append_format(out, "%d|%s|%*.*f|", 3, "y", 8, 2, 3.14159);
    EXPECT_EQ(out, "x=3|y|    3.14|");
    append_format(out, "%s", "");
    EXPECT_EQ(out, "x=3|y|    3.14|");
    // Longer than any buffer on the stack would be.
    const std::string long_text(10000, 'z');
    EXPECT_EQ(format_text("<%s>", long_text.c_str()), "<" + long_text + ">");
    // NaN reads as this platform's printf shows it.
    char nan_text[32];
    std::snprintf(nan_text, sizeof nan_text, "%.1f", std::nan(""));
    EXPECT_EQ(format_text("%.1f", std::nan("")), nan_text);
}

}  // namespace
