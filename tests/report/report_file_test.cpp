#include "report/report_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// The temporary file cannot be created (its name, four characters longer than
// a report name without an extension, is too long for the file system): an
// earlier report under the same name stays untouched.
TEST(ReportFile, FailedCreationKeepsEarlierReport) {
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        const std::string name = (folder.path / std::string(253, 'r')).string();
        put_file(name, "earlier report");
        if (read_file(name) != "earlier report")
            GTEST_SKIP() << "this system takes no 253-character file names";
        const bench_results results = make_results(full_fixture());

        std::string error;
        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_ERR_FILE);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read_file(name), "earlier report");
        EXPECT_EQ(folder.entries().size(), 1u);
    }
}

// The temporary name replaces a report's extension, so it is never longer
// than the report's own name; it stays in the report's folder, and different
// numbers give different names.
TEST(ReportFile, TemporaryNamesStayBesideAndNoLonger) {
    const std::string folder = "some.folder/";
    const struct {
        std::string name;
        std::string start;  // the name's part before the three characters
    } cases[] = {
        {folder + "r.html", folder + "r."},
        {folder + "r.txt", folder + "r."},
        {folder + "r.json", folder + "r."},
        {folder + "report", folder + "report."},  // no extension: added
        {folder + "r.md", folder + "r.md."},      // too short to give way
        {folder + ".html", folder + ".html."},    // a hidden name, not an extension
        {std::string(246, 'b') + ".txt", std::string(246, 'b') + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (std::uint32_t number : {0u, 1u, 36u, 1296u, 4000000000u}) {
            const std::string name = partial_name(c.name, number);
            EXPECT_EQ(name.size(), c.start.size() + 3);
            EXPECT_EQ(name.compare(0, c.start.size(), c.start), 0) << name;
            EXPECT_NE(name, c.name);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
        if (c.name.size() > 4 && c.name.compare(c.name.size() - 4, 4, ".txt") == 0) {
            EXPECT_LE(partial_name(c.name, 7).size(), c.name.size());
        }
    }
}

// A temporary file is created exclusively: a file already under the name
// tried first (here another temporary file, kept and filled like a user's
// file) is left alone and the next name is used.
TEST(ReportFile, TemporaryFileNeverOpensAnExistingFile) {
    scratch_folder folder;
    const std::string report = folder.file("report.txt");
    std::string first;
    std::FILE* file = create_partial_file(report, 42, &first);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    put_file(first, "a user's file");

    std::string second;
    file = create_partial_file(report, 42, &second);
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    std::fclose(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(std::filesystem::path(second).parent_path(), folder.path);
    EXPECT_EQ(read_file(first), "a user's file");
    EXPECT_EQ(read_file(second), "new");
}

// The three characters may spell the report's own extension: such a name is
// skipped, even while no report stands under it yet. (Seed 3550 makes "txt"
// first.)
TEST(ReportFile, TemporaryFileIsNeverTheReportItself) {
    scratch_folder folder;
    const std::string report = folder.file("report.txt");
    std::string name;
    std::FILE* file = create_partial_file(report, 3550, &name);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_NE(name, report);
    EXPECT_EQ(name.size(), report.size());
}

// The probe and the writers leave files of other names alone, whatever they
// are called, "<report>.partial" included.
TEST(ReportFile, UsersFilesBesideTheReportStayUntouched) {
    const bench_results results = make_results(full_fixture());
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        const std::string name = folder.file("report.txt");
        const std::vector<std::string> mine = {"report.txt.partial", "report.partial", "report.tmp",
                                               "report"};
        for (const std::string& other : mine)
            put_file(folder.file(other.c_str()), "mine: " + other);

        std::string error;
        EXPECT_EQ(report_probe(name.c_str(), &error), BENCH_OK) << error;
        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_OK) << error;
        for (const std::string& other : mine)
            EXPECT_EQ(read_file(folder.file(other.c_str())), "mine: " + other);
        EXPECT_EQ(folder.entries().size(), mine.size() + 1);
    }
}

// A report name at the file system's limit (a 246-character base name and
// ".html", 251 characters) is probed and written.
TEST(ReportFile, ALongNameWorksWhenTheReportsNameFits) {
    const bench_results results = make_results(full_fixture());
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        const std::string base = std::string(246, 'n');
        const std::string name = (folder.path / (base + ".html")).string();
        put_file(name, "earlier");
        if (read_file(name) != "earlier")
            GTEST_SKIP() << "this system takes no 251-character file names";
        std::string error;
        EXPECT_EQ(report_probe(name.c_str(), &error), BENCH_OK) << error;
        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_OK) << error;
        EXPECT_NE(read_file(name), "earlier");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{base + ".html"});
    }
}

// Line breaks and other control characters of a comment become spaces in the
// text report and the page (so every line still ends in CR LF); characters
// beyond ASCII are written as their UTF-8 bytes.
TEST(ReportFile, CommentsShowOnOneLineWithTheirUtf8Bytes) {
    run_fixture typed = full_fixture();
    typed.comment =
        "line one\r\nline two\ttab\x01\x1f\x7f end \xc3\xbc \xe6\x97\xa5 \xf0\x9f\x98\x80";
    run_fixture shown = typed;
    shown.comment = "line one  line two tab    end \xc3\xbc \xe6\x97\xa5 \xf0\x9f\x98\x80";
    for (const writer_case& w : kWriters) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        const std::string name = folder.file("report");
        const bench_results results = make_results(typed);
        std::string error;
        ASSERT_EQ(w.write(&results, name.c_str(), &error), BENCH_OK) << error;
        EXPECT_EQ(read_file(name), w.write == write_text_report ? expected_text_report(shown)
                                                                : expected_html_report(shown));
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
