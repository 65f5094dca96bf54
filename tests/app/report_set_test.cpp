// The reports of a finished run are never lost: what cannot be written under
// its own name goes to the temporary folder, and an earlier run's report left
// beside this run's is moved aside.
#include "app/report_set.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A file system in memory where the names in `failing` cannot be written.
struct fake_disk {
    std::map<std::string, std::string> files;
    std::set<std::string> failing;
};
fake_disk* disk = nullptr;

std::optional<std::string> fake_write(const std::string& content, const std::string& name) {
    if (disk->failing.count(name) != 0)
        return std::string("No space left on device");
    disk->files[name] = content;
    return std::nullopt;
}
bool fake_exists(const std::string& name) {
    return disk->files.count(name) != 0;
}
std::optional<std::string> fake_rename(const std::string& from, const std::string& to) {
    disk->files[to] = disk->files[from];
    disk->files.erase(from);
    return std::nullopt;
}
bool never_special(const std::string&) {
    return false;
}
void no_hold() {}
int no_request() {
    return 0;
}
const report_file_ops FAKE_OPS{fake_write, fake_exists,  fake_rename,
                               never_special, no_hold, no_request};

const std::vector<report_output> REPORTS = {
    {"out/r.html", "page"}, {"out/r.txt", "text"}, {"out/r.json", "json"}};

TEST(ReportSet, KeepsTheRunsReportsWhateverCouldNotBeWritten) {
    const struct {
        const char* what;
        std::set<std::string> failing;
        std::map<std::string, std::string> before;
        bool all_written;
        std::map<std::string, std::string> after;
        std::size_t messages;
    } cases[] = {
        {"all written",
         {},
         {{"out/r.html", "old page"}},
         true,
         {{"out/r.html", "page"}, {"out/r.txt", "text"}, {"out/r.json", "json"}},
         0},
        {"a full disk: nothing under the base name",
         {"out/r.html", "out/r.txt", "out/r.json"},
         {{"out/r.txt", "old text"}},
         false,
         // The earlier run's set stays whole; this run's is in the temporary folder.
         {{"out/r.txt", "old text"},
          {"/tmp/r-S.html", "page"},
          {"/tmp/r-S.txt", "text"},
          {"/tmp/r-S.json", "json"}},
         3 + 3},
        {"only the JSON written: the earlier page is moved aside",
         {"out/r.html", "out/r.txt"},
         {{"out/r.html", "old page"}},
         false,
         {{"out/r.json", "json"},
          {"out/r.html.old", "old page"},
          {"/tmp/r-S.html", "page"},
          {"/tmp/r-S.txt", "text"},
          {"/tmp/r-S.json", "json"}},
         2 + 3 + 1},
        {"the temporary folder full as well",
         {"out/r.txt", "/tmp/r-S.txt"},
         {},
         false,
         {{"out/r.html", "page"},
          {"out/r.json", "json"},
          {"/tmp/r-S.html", "page"},
          {"/tmp/r-S.json", "json"}},
         1 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_disk state{c.before, c.failing};
        disk = &state;
        std::vector<std::string> messages;
        EXPECT_EQ(write_report_set(REPORTS, FAKE_OPS, "/tmp", "S", messages).all_written,
                  c.all_written);
        EXPECT_EQ(state.files, c.after);
        EXPECT_EQ(messages.size(), c.messages);
        for (const std::string& message : messages)
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    disk = nullptr;
}

#ifndef _WIN32
// A file written, then an interrupt before the next one is in place: the
// request waits until the whole set is, and is then handed back instead of
// ending the process between two files.
std::optional<std::string> write_then_interrupt(const std::string& content,
                                                const std::string& name) {
    fake_write(content, name);
    if (disk->files.size() == 1)
        std::raise(SIGINT);
    return std::nullopt;
}

TEST(ReportSet, AnInterruptWaitsForTheWholeSet) {
    fake_disk state;
    disk = &state;
    report_file_ops ops = real_report_file_ops();
    ops.write = write_then_interrupt;
    ops.exists = fake_exists;
    ops.rename = fake_rename;
    ops.special = never_special;
    std::vector<std::string> messages;
    // Without the hold, the raised SIGINT ends this test program here.
    const report_set_outcome outcome = write_report_set(REPORTS, ops, "/tmp", "S", messages);
    EXPECT_TRUE(outcome.all_written);
    EXPECT_EQ(outcome.stop_status, 130);
    EXPECT_EQ(state.files.size(), 3u);
    EXPECT_TRUE(messages.empty());
    disk = nullptr;
}
#endif

TEST(ReportSet, FallbackNames) {
    const struct {
        const char* name;
        const char* folder;
        const char* stamp;
        const char* expected;
    } cases[] = {
        {"out/r.html", "/tmp", "20261215T195521Z", "/tmp/r-20261215T195521Z.html"},
        {"r.json", "/var/tmp/", "", "/var/tmp/r.json"},
        {"a\\b\\報告.txt", "C:\\Temp", "S", "C:\\Temp\\報告-S.txt"},
        {"out/.hidden", "/tmp", "S", "/tmp/.hidden-S"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fallback_name(c.name, c.folder, c.stamp), c.expected) << c.name;
}

}  // namespace
