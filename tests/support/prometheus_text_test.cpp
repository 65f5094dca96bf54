// The text exposition format: what a collector must read back exactly (label
// values with the characters that end or break a line, numbers that are not
// finite, whole timestamps), and the file replaced so that a reader never
// sees half of it.
#include "support/prometheus_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/scratch_folder.h"

namespace {

using prometheus::family;
using prometheus::metric_type;
using prometheus::sample;

TEST(PrometheusText, EscapesWhatWouldEndOrBreakALabelValue) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"node-7", "node-7"},
        {"a\"b", "a\\\"b"},
        {"C:\\node", "C:\\\\node"},
        {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"Brindl\xc3\xb6w {x}=,", "Brindl\xc3\xb6w {x}=,"},  // UTF-8 and punctuation as they are
    };
    for (const Case& c : cases)
        EXPECT_EQ(prometheus::escape_label_value(c.value), c.quoted) << c.value;
    // Names of builds and configurations as the queries type them.
    EXPECT_EQ(prometheus::label_word("Non optimized"), "non_optimized");
    EXPECT_EQ(prometheus::label_word("Single core"), "single_core");
    // HELP escapes the backslash and the line feed only.
    EXPECT_EQ(prometheus::escape_help("a \"b\" \\ c\nd"), "a \"b\" \\\\ c\\nd");
}

TEST(PrometheusText, SpellsNumbersAsTheFormatReadsThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-2, "-2"},
        {1799064258, "1799064258"},                // a timestamp, never 1.799064258e+09
        {9007199254740991.0, "9007199254740991"},  // 2^53 - 1, still whole
        {0.1, "0.1"},
        {3788.2480532350005, "3788.2480532350005"},  // every digit that reads back
        {1e300, "1e+300"},
        {nan, "NaN"},
        {inf, "+Inf"},
        {-inf, "-Inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prometheus::format_value(c.value), c.text) << c.text;
}

TEST(PrometheusText, WritesFamiliesWithTheirHelpAndTypeAndLeavesOutEmptyOnes) {
    const std::vector<family> families{
        {"x_status", "Status.", metric_type::gauge, {sample{{}, 1}}},
        {"x_gone", "Nothing.", metric_type::gauge, {}},
        {"x_errors_total",
         "Errors.",
         metric_type::counter,
         {sample{{{"host", "a\"b"}, {"level", "v3"}}, 2},
          sample{{{"host", "c"}, {"level", "v3"}}, 0}}},
    };
    EXPECT_EQ(prometheus::exposition(families),
              "# HELP x_status Status.\n"
              "# TYPE x_status gauge\n"
              "x_status 1\n"
              "# HELP x_errors_total Errors.\n"
              "# TYPE x_errors_total counter\n"
              "x_errors_total{host=\"a\\\"b\",level=\"v3\"} 2\n"
              "x_errors_total{host=\"c\",level=\"v3\"} 0\n");
}

std::string whole_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#if !defined(_WIN32)
// A collector scraping while the file is rewritten reads the earlier file or
// the new one, whole, and never a temporary the collector would take for a
// metrics file (*.prom). Windows keeps an open file from being replaced at
// all; the writer's tries cover that, not this test.
TEST(PrometheusText, AReaderPollingNeverSeesAFileHalfWritten) {
    const scratch_folder folder;
    const std::string name = folder.file("kestrival.prom");
    // Large enough that writing it takes many system calls.
    std::string first, second;
    for (int i = 0; i < 20000; ++i) {
        first += "kestrival_a{processor=\"" + std::to_string(i) + "\"} 1\n";
        second += "kestrival_b{processor=\"" + std::to_string(i) + "\"} 22\n";
    }
    ASSERT_FALSE(prometheus::write_exposition(first, name));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0}, temporaries{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = whole_file(name);
            if (seen != first && seen != second)
                ++torn;
            for (const std::string& entry : folder.entries()) {
                if (entry.size() >= 5 && entry.compare(entry.size() - 5, 5, ".prom") == 0 &&
                    entry != "kestrival.prom")
                    ++temporaries;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_FALSE(prometheus::write_exposition(i % 2 == 0 ? second : first, name));
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 10);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(temporaries.load(), 0);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"kestrival.prom"});
}
#endif

TEST(PrometheusText, AFailedWriteLeavesTheEarlierFileAndSaysWhy) {
    const scratch_folder folder;
    const std::string name = folder.file("kestrival.prom");
    ASSERT_FALSE(prometheus::write_exposition("x 1\n", name));
    EXPECT_TRUE(prometheus::write_exposition("x 2\n", folder.file("missing/kestrival.prom")));
    EXPECT_EQ(whole_file(name), "x 1\n");
}

}  // namespace
