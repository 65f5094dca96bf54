#include "report/report_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/bench.h"
#include "platform/platform.h"
#include "report/report.h"

void append_format(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        out.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
}

std::string partial_name(const std::string& file_name) {
    return file_name + ".partial";
}

namespace {

int fail(std::string* error, const std::string& reason) {
    if (error != nullptr)
        *error = reason;
    return BENCH_ERR_FILE;
}

// The reason for a failed C library file call. Some C libraries leave errno
// untouched when a buffered write fails; an input/output error is then the
// most honest reason left.
std::string file_error_text() {
    if (errno == 0)
        errno = EIO;
    return platform::last_error_text();
}

// A folder under the report's name could never be replaced by the finished
// file; say so before the run rather than after it.
bool is_folder(const std::string& name) {
    std::error_code ignored;
    return std::filesystem::is_directory(std::filesystem::path(name), ignored);
}

}  // namespace

int write_report_file(const std::string& content, const char* file_name, std::string* error) {
    if (file_name == nullptr || *file_name == '\0') {
        return fail(error, std::generic_category().message(ENOENT));
    }
    const std::string target = file_name;
    const std::string temporary = partial_name(target);

    errno = 0;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return fail(error, file_error_text());

    std::string reason;
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
        reason = file_error_text();
    }
    errno = 0;
    if (std::fflush(file) != 0 && reason.empty())
        reason = file_error_text();
    errno = 0;
    if (std::fclose(file) != 0 && reason.empty())
        reason = file_error_text();
    if (reason.empty())
        reason = platform::replace_file(temporary, target);
    if (!reason.empty()) {
        std::remove(temporary.c_str());
        return fail(error, reason);
    }
    return BENCH_OK;
}

int report_probe(const char* file_name, std::string* error) {
    if (file_name == nullptr || *file_name == '\0') {
        return fail(error, std::generic_category().message(ENOENT));
    }
    const std::string target = file_name;
    if (is_folder(target))
        return fail(error, std::generic_category().message(EISDIR));

    // Creating the very temporary file the writer will use proves the folder
    // exists and accepts new files.
    const std::string temporary = partial_name(target);
    errno = 0;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return fail(error, file_error_text());
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    const std::string reason = closed ? std::string() : file_error_text();
    std::remove(temporary.c_str());
    if (!closed)
        return fail(error, reason);
    return BENCH_OK;
}
