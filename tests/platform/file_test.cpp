// What stands under a file name, and which names lead to one and the same
// file: the identity compares files, not spellings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"

namespace {

// Checks two file queries on a scratch folder: identify_file has to give equal identities for
// names that lead to one file and different ones for separate files, and kind_of_file has to sort
// names into regular, folder, special and missing.
platform::file_identity identity_of(const std::string& name) {
    platform::file_identity identity;
    // A failed lookup is reported with its name, but the test goes on with the identity as it was
    // left.
    EXPECT_TRUE(platform::identify_file(name, identity)) << name;
    return identity;
}

TEST(FileIdentity, OneFileUnderEverySpellingAndLinkAndNoOtherFile) {
    scratch_folder folder;
    const std::string lab = folder.file("lab.json");
    const std::string desk = folder.file("desk.json");
    put_file(lab, "{}");
    put_file(desk, "{}");  // the same content: a different file all the same

    const platform::file_identity original = identity_of(lab);
    EXPECT_EQ(identity_of((folder.path / "." / "lab.json").string()), original);
    // Leaves the folder and enters it again by its own name, so the text differs while the file
    // stays the same.
    EXPECT_EQ(identity_of((folder.path / ".." / folder.path.filename() / "lab.json").string()),
              original);
    // With an error code a refused link does not throw, and only that link's check is left out.
    std::error_code error;
    std::filesystem::create_hard_link(lab, folder.file("hard.json"), error);
    if (!error) {
        EXPECT_EQ(identity_of(folder.file("hard.json")), original);
    }
    // This call sets the error anew, so a refused hard link does not skip the symbolic one.
    std::filesystem::create_symlink(lab, folder.file("soft.json"), error);
    if (!error) {
        EXPECT_EQ(identity_of(folder.file("soft.json")), original);
    }

    EXPECT_NE(identity_of(desk), original);
    platform::file_identity none;
    EXPECT_FALSE(platform::identify_file(folder.file("missing.json"), none));
}

TEST(FileKind, TellsRegularFilesFoldersSpecialFilesAndNothing) {
    scratch_folder folder;
    put_file(folder.file("r.txt"), "report");
    EXPECT_EQ(platform::kind_of_file(folder.file("r.txt")), platform::file_kind::regular);
    EXPECT_EQ(platform::kind_of_file(folder.path.string()), platform::file_kind::folder);
    EXPECT_EQ(platform::kind_of_file(folder.file("missing.txt")), platform::file_kind::missing);
#if defined(_WIN32)
    EXPECT_EQ(platform::kind_of_file("NUL"), platform::file_kind::special);
#else
    EXPECT_EQ(platform::kind_of_file("/dev/null"), platform::file_kind::special);
#endif
}

}  // namespace
