#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "tests/report/report_fixtures.h"

namespace {

using writer = int (*)(const bench_results*, const char*, std::string*);

struct writer_case {
    const char* name;
    writer write;
};

const writer_case kWriters[] = {
    {"text", write_text_report},
    {"html", write_html_report},
};

void put_file(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
}

TEST(ReportFile, MissingFolderFailsWithTheSystemsReasonAndLeavesNothing) {
    scratch_folder folder;
    const std::string name = (folder.path / "missing" / "report").string();
    const std::string reason = std::strerror(ENOENT);
    const bench_results results = make_results(full_fixture());

    std::string error;
    EXPECT_EQ(report_probe(name.c_str(), &error), BENCH_ERR_FILE);
    EXPECT_EQ(error, reason);
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        error.clear();
        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_ERR_FILE);
        EXPECT_EQ(error, reason);
        EXPECT_EQ(w.write(&results, name.c_str(), nullptr), BENCH_ERR_FILE);
    }
    EXPECT_TRUE(folder.entries().empty());
}

// The report is written whole but cannot take the place of its name (a folder
// stands there): the reason is reported, the folder stays as it was and no
// temporary file is left behind. Fails the same way for root.
TEST(ReportFile, FailedMoveIntoPlaceLeavesNoPartialFile) {
    scratch_folder folder;
    const std::string name = folder.file("report");
    std::filesystem::create_directory(name);
    put_file(folder.file("report/keep.txt"), "mine");
    const bench_results results = make_results(full_fixture());

    std::string error;
    EXPECT_EQ(report_probe(name.c_str(), &error), BENCH_ERR_FILE);
    EXPECT_FALSE(error.empty());
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        error.clear();
        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_ERR_FILE);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"report"});
        EXPECT_TRUE(std::filesystem::is_directory(name));
        EXPECT_EQ(read_file(folder.file("report/keep.txt")), "mine");
    }
}

// The temporary file cannot be created (a folder holds its name): an earlier
// report under the same name stays untouched.
TEST(ReportFile, FailedCreationKeepsEarlierReport) {
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        const std::string name = folder.file("report");
        put_file(name, "earlier report");
        std::filesystem::create_directory(name + ".partial");
        const bench_results results = make_results(full_fixture());

        std::string error;
        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_ERR_FILE);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read_file(name), "earlier report");
    }
}

TEST(ReportFile, ProbeAndWriteReplaceAnEarlierReportCleanly) {
    const run_fixture fixture = full_fixture();
    const bench_results results = make_results(fixture);
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        std::string error;
        EXPECT_EQ(report_probe(folder.file("report").c_str(), &error), BENCH_OK) << error;
        EXPECT_TRUE(folder.entries().empty());

        const std::string name = folder.file("report");
        put_file(name, "earlier report, longer than nothing");
        EXPECT_EQ(report_probe(name.c_str(), &error), BENCH_OK) << error;
        EXPECT_EQ(read_file(name), "earlier report, longer than nothing");

        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_OK) << error;
        EXPECT_EQ(read_file(name), w.write == write_text_report ? expected_text_report(fixture)
                                                                : expected_html_report(fixture));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"report"});
    }
}

}  // namespace
