// The reports' files: the writers and the probe on real folders, with the
// statuses and reasons the program prints (the temporary names themselves are
// tested with the safe write in the support tests); and what the text report
// and the page share: the comment on one line, the failed validation.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "report/report.h"
#include "support/safe_file.h"
#include "tests/report/report_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

#if !defined(_WIN32)
// While it lives, the process can open no file beyond those already open.
class open_file_limit {
public:
    open_file_limit() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor());
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~open_file_limit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    open_file_limit(const open_file_limit&) = delete;
    open_file_limit& operator=(const open_file_limit&) = delete;

private:
    static int lowest_free_descriptor() {
        // The lowest free number is the one the next open would take.
        const int fd = open("/dev/null", O_RDONLY);
        if (fd >= 0)
            close(fd);
        return fd >= 0 ? fd : 0;
    }
    rlimit saved_{};
};
#endif

// A format of the table, written as the program writes a report: its bytes
// through the safe write. BENCH_OK, or BENCH_ERR_FILE with the reason.
struct writer_case {
    const char* name;
    report_format format;
    int write(const bench_results* results, const char* file_name, std::string* error) const {
        const std::optional<std::string> failure =
            write_file_safely(format.format(record_of(*results)), file_name);
        if (failure && error != nullptr)
            *error = *failure;
        return failure ? BENCH_ERR_FILE : BENCH_OK;
    }
};

std::vector<writer_case> writers() {
    std::vector<writer_case> list;
    for (const report_format& format : report_formats())
        list.push_back(writer_case{format.extension, format});
    return list;
}
const std::vector<writer_case> WRITERS = writers();

TEST(ReportFile, MissingFolderFailsWithTheSystemsReasonAndLeavesNothing) {
    scratch_folder folder;
    const std::string name = (folder.path / "missing" / "report").string();
    const std::string reason = std::strerror(ENOENT);
    const bench_results results = make_results(full_fixture());

    std::string error;
    EXPECT_EQ(report_probe(name.c_str(), &error), BENCH_ERR_FILE);
    EXPECT_EQ(error, reason);
    for (const writer_case& w : WRITERS) {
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
    for (const writer_case& w : WRITERS) {
        SCOPED_TRACE(w.name);
        error.clear();
        EXPECT_EQ(w.write(&results, name.c_str(), &error), BENCH_ERR_FILE);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"report"});
        EXPECT_TRUE(std::filesystem::is_directory(name));
        EXPECT_EQ(read_file(folder.file("report/keep.txt")), "mine");
    }
}

// The temporary file cannot be created (the process may open no more files):
// an earlier report under the same name stays untouched.
TEST(ReportFile, FailedCreationKeepsEarlierReport) {
#if defined(_WIN32)
    GTEST_SKIP() << "the open-file limit is set through POSIX";
#else
    for (const writer_case& w : WRITERS) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        const std::string name = folder.file("report.txt");
        put_file(name, "earlier report");
        const bench_results results = make_results(full_fixture());

        std::string error;
        int status = BENCH_OK;
        {
            const open_file_limit no_more_files;
            status = w.write(&results, name.c_str(), &error);
        }
        EXPECT_EQ(status, BENCH_ERR_FILE);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read_file(name), "earlier report");
        EXPECT_EQ(folder.entries().size(), 1u);
    }
#endif
}

// The probe and the writers leave files of other names alone, whatever they
// are called, "<report>.partial" included.
TEST(ReportFile, UsersFilesBesideTheReportStayUntouched) {
    const bench_results results = make_results(full_fixture());
    for (const writer_case& w : WRITERS) {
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
    for (const writer_case& w : WRITERS) {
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
TEST(ReportTexts, CommentsShowOnOneLineWithTheirUtf8Bytes) {
    run_fixture typed = full_fixture();
    typed.comment =
        "line one\r\nline two\ttab\x01\x1f\x7f end \xc3\xbc \xe6\x97\xa5 \xf0\x9f\x98\x80";
    run_fixture shown = typed;
    shown.comment = "line one  line two tab    end \xc3\xbc \xe6\x97\xa5 \xf0\x9f\x98\x80";
    const bench_results results = make_results(typed);
    EXPECT_EQ(format_text_report(record_of(results)), expected_text_report(shown));
    EXPECT_EQ(format_html_report(record_of(results)), expected_html_report(shown));
}

// A run whose checksums were wrong says so once, right after the comment,
// and its report is otherwise that of a passing run.
TEST(ReportTexts, AFailedValidationAddsOneFactAfterTheComment) {
    const run_fixture fixture = full_fixture();
    const std::string comment = fixture.comment;
    const struct {
        const char* name;
        std::string (*format)(const run_record&);
        int wrong_checksums;
        std::string added;
        std::string before;  // what stands right before the added text
    } cases[] = {
        {"text", format_text_report, 3,
         "Validation         - FAILED: 3 checksum(s) of the timed runs are wrong; these results "
         "cannot be trusted\r\n",
         "Comment            - " + comment + "\r\n"},
        {"html", format_html_report, 2,
         "</td>\r\n\t\t</tr>\r\n\t\t<tr>\r\n\t\t\t<td>Validation</td>\r\n\t\t\t"
         "<td colspan=\"4\">FAILED: 2 checksum(s) of the timed runs are wrong; these results "
         "cannot be trusted",
         "<td>Comment</td>\r\n\t\t\t<td colspan=\"4\">" + comment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench_results results = make_results(fixture);
        const std::string passing = c.format(record_of(results));
        results.wrong_checksums = c.wrong_checksums;
        const std::string failing = c.format(record_of(results));
        const std::size_t at = failing.find(c.added);
        ASSERT_NE(at, std::string::npos) << failing.substr(0, 2000);
        EXPECT_EQ(failing.substr(0, at) + failing.substr(at + c.added.size()), passing);
        ASSERT_GE(at, c.before.size());
        EXPECT_EQ(failing.substr(at - c.before.size(), c.before.size()), c.before);
    }
}

TEST(ReportFile, ProbeAndWriteReplaceAnEarlierReportCleanly) {
    const run_fixture fixture = full_fixture();
    const bench_results results = make_results(fixture);
    for (const writer_case& w : WRITERS) {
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
        EXPECT_EQ(read_file(name), w.format.format(record_of(results)));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"report"});
    }
}

}  // namespace
