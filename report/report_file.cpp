#include "report/report_file.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <random>
#include <system_error>
#include <utility>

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

void append_html_escaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
                break;
        }
    }
}

std::string partial_name(const std::string& file_name, std::uint32_t number) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::uint32_t kLetters = sizeof kAlphabet - 1;
    char part[3];
    for (char& c : part) {
        c = kAlphabet[number % kLetters];
        number /= kLetters;
    }
    // The extension of the last part of the name; a leading dot starts a
    // hidden name, not an extension.
    const std::size_t last_part = file_name.find_last_of("/\\");
    const std::size_t part_start = last_part == std::string::npos ? 0 : last_part + 1;
    const std::size_t dot = file_name.rfind('.');
    const bool has_extension =
        dot != std::string::npos && dot > part_start && file_name.size() - dot - 1 >= 3;
    std::string name = has_extension ? file_name.substr(0, dot) : file_name;
    name += '.';
    name.append(part, sizeof part);
    return name;
}

namespace {

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::FILE* create_partial_file(const std::string& file_name, std::uint64_t seed,
                               std::string* name) {
    // Enough tries that only a folder filled with such names runs out.
    constexpr int kTries = 100;
    std::uint64_t state = seed;
    for (int i = 0; i < kTries; ++i) {
        // splitmix64: spreads consecutive seeds over all names.
        state += 0x9e3779b97f4a7c15u;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        z ^= z >> 31;
        std::string candidate = partial_name(file_name, static_cast<std::uint32_t>(z >> 32));
        // Three characters that spell the report's own extension (in any
        // case, for a file system that ignores it) would name the report.
        if (same_name_ignoring_case(candidate, file_name))
            continue;
        errno = 0;
        std::FILE* file = platform::create_new_file(candidate);
        if (file != nullptr) {
            *name = std::move(candidate);
            return file;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

std::uint64_t random_seed() {
    std::uint64_t seed = platform::monotonic_ns();
    try {
        std::random_device device;
        seed ^= (static_cast<std::uint64_t>(device()) << 32) | device();
    } catch (const std::exception&) {
        // No random source: the clock alone still varies from call to call.
    }
    return seed;
}

std::string single_line(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = ' ';
    }
    return out;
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

// Writes the temporary file and moves it into place; returns the reason for
// a failure, having removed the temporary file. Runs with interrupts held.
std::string write_and_replace(const std::string& content, const std::string& target) {
    std::string temporary;
    errno = 0;
    std::FILE* file = create_partial_file(target, random_seed(), &temporary);
    if (file == nullptr)
        return file_error_text();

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
    if (!reason.empty())
        platform::remove_file(temporary);
    return reason;
}

// Creating a temporary file the way the writer will proves the folder exists
// and accepts new files.
std::string try_partial_file(const std::string& target) {
    std::string temporary;
    errno = 0;
    std::FILE* file = create_partial_file(target, random_seed(), &temporary);
    if (file == nullptr)
        return file_error_text();
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    const std::string reason = closed ? std::string() : file_error_text();
    platform::remove_file(temporary);
    return reason;
}

}  // namespace

int write_report_file(const std::string& content, const char* file_name, std::string* error) {
    if (file_name == nullptr || *file_name == '\0') {
        return fail(error, std::generic_category().message(ENOENT));
    }
    platform::hold_interrupts();
    const std::string reason = write_and_replace(content, file_name);
    platform::release_interrupts();
    if (!reason.empty())
        return fail(error, reason);
    return BENCH_OK;
}

int report_probe(const char* file_name, std::string* error) {
    if (file_name == nullptr || *file_name == '\0') {
        return fail(error, std::generic_category().message(ENOENT));
    }
    const std::string target = file_name;
    // A folder under the report's name could never be replaced by the
    // finished file; say so before the run rather than after it.
    if (platform::is_folder(target))
        return fail(error, std::generic_category().message(EISDIR));

    platform::hold_interrupts();
    const std::string reason = try_partial_file(target);
    platform::release_interrupts();
    if (!reason.empty())
        return fail(error, reason);
    return BENCH_OK;
}
