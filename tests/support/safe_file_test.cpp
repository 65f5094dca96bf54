// The crash-safe file write: temporary names beside the target and never
// longer than its name, exclusive creation, the bytes written as given.
// Special files under the name are written into, never replaced. Failures as
// the writers meet them (a missing folder, a folder in the way, names at the
// length limit) are tested through the report writers.
#include "support/safe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstring>
#include <thread>
#endif

#include "tests/support/scratch_folder.h"

namespace {

// The temporary name is a hidden name beside the file that starts with the
// file's own name; different numbers give different names, and a name at the
// length limit of a folder entry gives a temporary name within it.
TEST(SafeFile, TemporaryNamesAreHiddenBesideAndSayWhatFor) {
    const std::string folder = "some.folder/";
    const std::string long_html = std::string(246, 'b') + ".html";             // 251 bytes
    const std::string wide = std::string(249, 'w') + "\xE6\x97\xA5" + ".txt";  // 256 bytes
    const struct {
        std::string name;
        std::string start;  // the name's part before the three characters
    } cases[] = {
        {folder + "r.html", folder + ".r.html."},
        {folder + "r.txt", folder + ".r.txt."},
        {"r.json", ".r.json."},
        {folder + "report", folder + ".report."},
        {folder + ".html", folder + "..html."},
        {"a\\b\\r.txt", "a\\b\\.r.txt."},
        // Cut to 250 bytes of the own name, here in the middle of nothing.
        {folder + long_html, folder + "." + long_html.substr(0, 250) + "."},
        // A character that would straddle the cut is left out whole.
        {wide, "." + std::string(249, 'w') + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (std::uint32_t number : {0u, 1u, 36u, 1296u, 4000000000u}) {
            const std::string name = partial_name(c.name, number);
            EXPECT_EQ(name.size(), c.start.size() + 3);
            EXPECT_EQ(name.compare(0, c.start.size(), c.start), 0) << name;
            const std::size_t slash = name.find_last_of("/\\");
            EXPECT_LE(name.size() - (slash == std::string::npos ? 0 : slash + 1), 255u);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    }
}

// Creates a temporary file for target with content in it; returns its name.
std::string make_partial_file(const std::string& target, std::uint64_t seed, const char* content) {
    partial_file created;
    EXPECT_EQ(create_partial_file(target, seed, created), std::nullopt);
    if (!created.file)
        return "";
    std::fputs(content, created.file.get());
    created.file.reset();
    return created.name;
}

// A temporary file is created exclusively: a file already under the name
// tried first (here another temporary file, kept like a user's file) is left
// alone and the next name is used.
TEST(SafeFile, TemporaryFileNeverOpensAnExistingFile) {
    scratch_folder folder;
    const std::string report = folder.file("report.txt");
    const std::string first = make_partial_file(report, 42, "a user's file");
    const std::string second = make_partial_file(report, 42, "new");
    EXPECT_NE(second, first);
    EXPECT_EQ(std::filesystem::path(second).parent_path(), folder.path);
    EXPECT_EQ(read_file(first), "a user's file");
    EXPECT_EQ(read_file(second), "new");
}

// The temporary file stands beside the target under the hidden form of its
// name, never under the target's own name.
TEST(SafeFile, TemporaryFileIsNeverTheTargetItself) {
    scratch_folder folder;
    const std::string report = folder.file("report.txt");
    const std::string name = make_partial_file(report, 3550, "");
    EXPECT_NE(name, report);
    EXPECT_EQ(name.rfind(folder.file(".report.txt."), 0), 0u) << name;
}

// The content arrives byte for byte (no line-end translation, NUL and bytes
// that are not UTF-8 included), an earlier file is replaced, and nothing else
// is left in the folder.
TEST(SafeFile, WritesTheBytesAsGivenInPlaceOfAnEarlierFile) {
    scratch_folder folder;
    const std::string name = folder.file("page.html");
    put_file(name, "an earlier page, longer than the new one");
    const std::string content("line\r\nnext\nzero\0byte \xff\xfe end", 28);
    EXPECT_EQ(probe_file_name(name), std::nullopt);
    EXPECT_EQ(write_file_safely(content, name), std::nullopt);
    EXPECT_EQ(read_file(name), content);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"page.html"});
}

// An empty name names no file; a folder under the name could never be
// replaced, so the probe refuses it before any work.
TEST(SafeFile, RefusesAnEmptyNameAndAFolderInTheWay) {
    scratch_folder folder;
    const std::string no_such_file = std::generic_category().message(ENOENT);
    EXPECT_EQ(write_file_safely("x", ""), no_such_file);
    EXPECT_EQ(probe_file_name(""), no_such_file);
    EXPECT_EQ(probe_file_name(folder.path.string()), std::generic_category().message(EISDIR));
    EXPECT_TRUE(folder.entries().empty());
}

// A special file under the name is written into, never replaced by a
// regular file: renaming over /dev/null (as root) would replace the device
// itself, and over a FIFO would take it from the program reading it.
#if defined(_WIN32)
constexpr char NULL_DEVICE[] = "NUL";
#else
constexpr char NULL_DEVICE[] = "/dev/null";
#endif

TEST(SafeFile, WritesIntoTheNullDeviceWithoutReplacingIt) {
    EXPECT_EQ(probe_file_name(NULL_DEVICE), std::nullopt);
    EXPECT_EQ(write_file_safely("a page nobody reads", NULL_DEVICE), std::nullopt);
#if !defined(_WIN32)
    EXPECT_TRUE(std::filesystem::is_character_file(NULL_DEVICE));
#endif
}

#if !defined(_WIN32)
// The bytes arrive through the FIFO at its reader, the FIFO stays a FIFO,
// and no temporary file is left beside it. The probe never opens the FIFO,
// which would wait for a reader.
TEST(SafeFile, WritesThroughAFifoWithoutReplacingIt) {
    scratch_folder folder;
    const std::string fifo = folder.file("page.html");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    EXPECT_EQ(probe_file_name(fifo), std::nullopt);

    const std::string content(200000, 'p');  // more than a pipe holds at once
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    const std::optional<std::string> failure = write_file_safely(content, fifo);
    reader.join();
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(received, content);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"page.html"});
}

// A character device of one's own, where the system lets a test make one
// (as root): the same null device under a name in the test's folder.
TEST(SafeFile, WritesIntoACharacterDeviceWithoutReplacingIt) {
    scratch_folder folder;
    const std::string device = folder.file("r.txt");
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    EXPECT_EQ(probe_file_name(device), std::nullopt);
    EXPECT_EQ(write_file_safely("report", device), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_character_file(device));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"r.txt"});
}
#endif

}  // namespace
