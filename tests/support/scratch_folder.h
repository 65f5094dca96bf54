// A fresh, empty folder for one test, removed again by its destructor, and
// reading a file back whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct scratch_folder {
    std::filesystem::path path;
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    std::string file(const char* name) const { return (path / name).string(); }
    std::vector<std::string> entries() const;
};

std::string read_file(const std::filesystem::path& path);

// Writes content to a file as it is, like a user's file beside a report.
void put_file(const std::string& name, const std::string& content);
