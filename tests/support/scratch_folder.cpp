/*
 * Gives a test a randomly named folder of its own under the system's temporary directory, and
 * moves whole files in and out in binary mode so that line ends stay as written.
 */
#include "tests/support/scratch_folder.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

scratch_folder::scratch_folder() {
    std::random_device seed;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory returns false when the folder already exists, so another number is drawn
    // and the destructor never removes a folder this object did not make.
    do {
        path = base / ("kestrival_test_" + std::to_string(seed()));
    } while (!std::filesystem::create_directory(path));
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> scratch_folder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_file(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
}
