// A set of files is replaced as a whole: a file that cannot be written leaves
// the earlier set as it was, and a stop request waits until every file of the
// new set is in place.
#include "support/file_set.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

// A file system in memory, and what was done to it.
struct fake_disk {
    std::map<std::string, std::string> files;
    std::set<std::string> special;          // written into as they stand
    std::set<std::string> failing_write;    // no temporary file beside these
    std::set<std::string> failing_rename;   // no rename onto these
    std::set<std::string> failing_special;  // special files that refuse writing
    std::vector<std::string> log;           // "hold", "release", "write x", "rename x", ...
};
fake_disk* disk = nullptr;

std::optional<std::string> fake_write_temporary(const std::string& bytes, const std::string& path,
                                                std::string& temporary) {
    disk->log.push_back("temporary " + path);
    if (disk->failing_write.count(path) != 0)
        return std::string("No space left on device");
    temporary = path + ".tmp";
    disk->files[temporary] = bytes;
    return std::nullopt;
}
std::optional<std::string> fake_rename(const std::string& from, const std::string& to) {
    disk->log.push_back("rename " + to);
    if (disk->failing_rename.count(to) != 0)
        return std::string("Permission denied");
    disk->files[to] = disk->files[from];
    disk->files.erase(from);
    return std::nullopt;
}
void fake_remove(const std::string& name) {
    disk->log.push_back("remove " + name);
    disk->files.erase(name);
}
bool fake_special(const std::string& path) {
    return disk->special.count(path) != 0;
}
std::optional<std::string> fake_write_special(const std::string& bytes, const std::string& path) {
    disk->log.push_back("special " + path);
    if (disk->failing_special.count(path) != 0)
        return std::string("Broken pipe");
    disk->files[path] = bytes;
    return std::nullopt;
}
void fake_hold() {
    disk->log.push_back("hold");
}
int fake_release() {
    disk->log.push_back("release");
    return 0;
}
const file_set_ops FAKE_OPS{fake_write_temporary, fake_rename, fake_remove,  fake_special,
                            fake_write_special,   fake_hold,   fake_release};

const std::vector<output_file> SET = {{"p.html", "page"}, {"x.csv", "csv"}, {"x.json", "json"}};
const std::map<std::string, std::string> OLD = {
    {"p.html", "old page"}, {"x.csv", "old csv"}, {"x.json", "old json"}};
const std::map<std::string, std::string> NEW = {
    {"p.html", "page"}, {"x.csv", "csv"}, {"x.json", "json"}};

TEST(FileSet, ReplacesTheSetWholeOrLeavesItAsItWas) {
    const struct {
        const char* what;
        std::set<std::string> special, failing_write, failing_rename, failing_special;
        bool written;
        std::size_t failed_file;
        std::vector<std::size_t> replaced;
        std::map<std::string, std::string> after;
        std::vector<std::string> log;
    } cases[] = {
        {"all written: every temporary file first, then the renames, all held",
         {}, {}, {}, {}, true, 0, {}, NEW,
         {"hold", "temporary p.html", "temporary x.csv", "temporary x.json", "rename p.html",
          "rename x.csv", "rename x.json", "release"}},
        {"a full disk at the second file: nothing replaced, nothing left behind",
         {}, {"x.csv"}, {}, {}, false, 1, {}, OLD,
         {"hold", "temporary p.html", "temporary x.csv", "remove p.html.tmp", "release"}},
        {"a rename refused: the files before it are new, and say so",
         {}, {}, {"x.json"}, {}, false, 2, {0, 1},
         {{"p.html", "page"}, {"x.csv", "csv"}, {"x.json", "old json"}},
         {"hold", "temporary p.html", "temporary x.csv", "temporary x.json", "rename p.html",
          "rename x.csv", "rename x.json", "remove x.json.tmp", "release"}},
        {"a special file is written into first, outside the hold",
         {"x.csv"}, {}, {}, {}, true, 0, {}, NEW,
         {"special x.csv", "hold", "temporary p.html", "temporary x.json", "rename p.html",
          "rename x.json", "release"}},
        {"a special file that refuses: nothing else is touched",
         {"x.csv"}, {}, {}, {"x.csv"}, false, 1, {}, OLD, {"special x.csv"}},
        {"a special file written, then a full disk: the special file is named as written",
         {"x.csv"}, {"x.json"}, {}, {}, false, 2, {1},
         {{"p.html", "old page"}, {"x.csv", "csv"}, {"x.json", "old json"}},
         {"special x.csv", "hold", "temporary p.html", "temporary x.json", "remove p.html.tmp",
          "release"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_disk state;
        state.files = OLD;
        state.special = c.special;
        state.failing_write = c.failing_write;
        state.failing_rename = c.failing_rename;
        state.failing_special = c.failing_special;
        disk = &state;
        int stop_status = -1;
        const std::optional<file_set_failure> failure = write_file_set(SET, FAKE_OPS, &stop_status);
        EXPECT_EQ(!failure, c.written);
        if (failure) {
            EXPECT_EQ(failure->file, c.failed_file);
            EXPECT_FALSE(failure->reason.empty());
            EXPECT_EQ(failure->replaced, c.replaced);
        }
        EXPECT_EQ(state.files, c.after);  // no temporary file among them
        EXPECT_EQ(state.log, c.log);
        EXPECT_EQ(stop_status, 0);
    }
    disk = nullptr;
}

#ifndef _WIN32
// The real file functions around a rename that raises a signal once the
// first file of the set is in place.
int signal_to_raise = 0;
std::optional<std::string> rename_then_raise(const std::string& from, const std::string& to) {
    const std::optional<std::string> reason = real_file_set_ops().rename(from, to);
    if (signal_to_raise != 0) {
        std::raise(signal_to_raise);
        signal_to_raise = 0;
    }
    return reason;
}

bool ignored(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

std::vector<output_file> set_in(const scratch_folder& folder, const std::string& tag) {
    return {{folder.file("p.html"), tag + " page"},
            {folder.file("x.csv"), tag + " csv"},
            {folder.file("x.json"), tag + " json"}};
}

void expect_set(const scratch_folder& folder, const std::string& tag) {
    EXPECT_EQ(read_file(folder.file("p.html")), tag + " page");
    EXPECT_EQ(read_file(folder.file("x.csv")), tag + " csv");
    EXPECT_EQ(read_file(folder.file("x.json")), tag + " json");
    EXPECT_EQ(folder.entries().size(), 3u) << "a temporary file was left behind";
}

// An interrupt, a termination request or a hang-up between two renames waits
// until the whole set is in place, and is then handed back to the caller
// that asked for it, instead of ending the process between two files.
TEST(FileSet, AStopRequestBetweenTwoRenamesWaitsForTheWholeSet) {
    const struct {
        int signal_number;
        bool ignore;  // as a shell starts a background job's interrupt, nohup a hang-up
        int status;
    } cases[] = {{SIGINT, false, 130}, {SIGTERM, false, 143}, {SIGHUP, false, 129},
                 {SIGINT, true, 0},    {SIGHUP, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal_number) + (c.ignore ? " ignored" : ""));
        struct sigaction before {};
        if (c.ignore) {
            struct sigaction ignoring {};
            ignoring.sa_handler = SIG_IGN;
            sigaction(c.signal_number, &ignoring, &before);
        }
        scratch_folder folder;
        ASSERT_FALSE(write_file_set(set_in(folder, "old")));
        file_set_ops ops = real_file_set_ops();
        ops.rename = rename_then_raise;
        ops.release = release_taking_stop_request;
        signal_to_raise = c.signal_number;
        int stop_status = -1;
        // Without the hold, the raised signal ends this test program here.
        EXPECT_FALSE(write_file_set(set_in(folder, "new"), ops, &stop_status));
        EXPECT_EQ(stop_status, ignored(c.signal_number) ? 0 : c.status);
        expect_set(folder, "new");
        if (c.ignore)
            sigaction(c.signal_number, &before, nullptr);
    }
}

// As kestrival-compare writes its set: the request is let through once the
// set is whole, and ends the process as it would have.
TEST(FileSetDeathTest, AStopRequestEndsTheProcessOnlyOnceTheSetIsWhole) {
    // The child is forked ("fast" style), so it writes into this folder.
    scratch_folder folder;
    ASSERT_FALSE(write_file_set(set_in(folder, "old")));
    EXPECT_EXIT(
        {
            file_set_ops ops = real_file_set_ops();
            ops.rename = rename_then_raise;
            signal_to_raise = SIGTERM;
            write_file_set(set_in(folder, "new"), ops);
            std::_Exit(0);  // not reached: the request ends the process
        },
        testing::KilledBySignal(SIGTERM), "");
    expect_set(folder, "new");
}
#endif

// On the real file system: the earlier set replaced; a folder in the place of
// one file stops the set before any file is replaced, and leaves no
// temporary file.
TEST(FileSet, WritesRealFilesAndLeavesNothingBehind) {
    scratch_folder folder;
    const std::vector<output_file> first = {{folder.file("a.txt"), "one"},
                                            {folder.file("b.txt"), "two"}};
    ASSERT_FALSE(write_file_set(first));
    EXPECT_EQ(read_file(folder.file("a.txt")), "one");
    EXPECT_EQ(read_file(folder.file("b.txt")), "two");

    std::filesystem::create_directory(folder.path / "c.txt");
    const std::vector<output_file> second = {
        {folder.file("a.txt"), "three"}, {folder.file("b.txt"), "four"},
        {(folder.path / "c.txt" / "no_such" / "d.txt").string(), "five"}};
    const std::optional<file_set_failure> failure = write_file_set(second);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->file, 2u);
    EXPECT_TRUE(failure->replaced.empty());
    EXPECT_EQ(read_file(folder.file("a.txt")), "one");
    EXPECT_EQ(read_file(folder.file("b.txt")), "two");
    EXPECT_EQ(folder.entries().size(), 3u) << "a temporary file was left behind";

    const std::optional<file_set_failure> empty_name = write_file_set({{"", "x"}});
    ASSERT_TRUE(empty_name);
    EXPECT_EQ(empty_name->file, 0u);
}

}  // namespace
