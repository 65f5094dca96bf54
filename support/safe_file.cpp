#include "support/safe_file.h"

#include <cctype>
#include <cerrno>
#include <exception>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "support/utf8.h"

std::string partial_name(const std::string& file_name, std::uint32_t number) {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::uint32_t LETTERS = sizeof ALPHABET - 1;
    // The longest name of one folder entry on the systems this runs on.
    constexpr std::size_t LONGEST_ENTRY = 255;
    constexpr std::size_t SUFFIX = 3;
    char part[SUFFIX];
    for (char& c : part) {
        c = ALPHABET[number % LETTERS];
        number /= LETTERS;
    }
    // ".<file's own name>.<suffix>": hidden where a leading dot hides, and a
    // leftover of a killed run says which file it was meant to become.
    const std::size_t last_part = file_name.find_last_of("/\\");
    const std::size_t part_start = last_part == std::string::npos ? 0 : last_part + 1;
    const std::string_view own_name = std::string_view(file_name).substr(part_start);
    // The file's own name gives way at its end when the temporary name would
    // pass the limit, so a name that fits keeps a temporary name that fits.
    const std::size_t room = LONGEST_ENTRY - 2 - SUFFIX;
    std::string name = file_name.substr(0, part_start);
    name += '.';
    name += own_name.substr(0, utf8_prefix_length(own_name, room));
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

// The reason for a failed C library file call. Some C libraries leave errno
// untouched when a buffered write fails; an input/output error is then the
// most honest reason left.
std::string file_error_text() {
    if (errno == 0)
        errno = EIO;
    return platform::last_error_text();
}

// A seed for create_partial_file that differs from call to call and from
// process to process.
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

// Closes the file; the reason when closing failed (a buffered write that
// could not be completed).
std::optional<std::string> close(unique_file& file) {
    errno = 0;
    if (std::fclose(file.release()) != 0)
        return file_error_text();
    return std::nullopt;
}

// Writes the temporary file and moves it into place; returns the reason for
// a failure, having removed the temporary file. Runs with interrupts held.
std::optional<std::string> write_and_replace(const std::string& content,
                                             const std::string& target) {
    std::string temporary;
    if (auto failure = write_partial_file(content, target, temporary))
        return failure;
    std::string reason = platform::replace_file(temporary, target);
    if (reason.empty())
        return std::nullopt;
    platform::remove_file(temporary);
    return reason;
}

// Writes into a special file as it stands: no temporary file, so there is
// nothing for an interrupt to leave behind.
std::optional<std::string> write_in_place(const std::string& content, const std::string& target) {
    errno = 0;
    unique_file file(platform::open_existing_for_writing(target));
    if (!file)
        return file_error_text();
    std::optional<std::string> failure;
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size())
        failure = file_error_text();
    errno = 0;
    if (std::fflush(file.get()) != 0 && !failure)
        failure = file_error_text();
    if (auto closing = close(file); closing && !failure)
        failure = std::move(closing);
    return failure;
}

// Creating a temporary file the way the writer will proves the folder exists
// and accepts new files.
std::optional<std::string> try_partial_file(const std::string& target) {
    partial_file temporary;
    if (auto failure = create_partial_file(target, random_seed(), temporary))
        return failure;
    std::optional<std::string> failure = close(temporary.file);
    platform::remove_file(temporary.name);
    return failure;
}

// Holds interrupts while it lives, so that a temporary file is never left
// behind by an interrupt.
struct interrupts_held {
    interrupts_held() { platform::hold_interrupts(); }
    ~interrupts_held() { platform::release_interrupts(); }
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;
};

std::string no_such_file() {
    return std::generic_category().message(ENOENT);
}

}  // namespace

std::optional<std::string> create_partial_file(const std::string& file_name, std::uint64_t seed,
                                               partial_file& created) {
    // Enough tries that only a folder filled with such names runs out.
    constexpr int TRIES = 100;
    std::uint64_t state = seed;
    for (int i = 0; i < TRIES; ++i) {
        // splitmix64: spreads consecutive seeds over all names.
        state += 0x9e3779b97f4a7c15u;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        z ^= z >> 31;
        std::string candidate = partial_name(file_name, static_cast<std::uint32_t>(z >> 32));
        // Never the file itself (in any case, for a file system that
        // ignores it), whatever name the caller gave.
        if (same_name_ignoring_case(candidate, file_name))
            continue;
        errno = 0;
        if (std::FILE* file = platform::create_new_file(candidate)) {
            created.file.reset(file);
            created.name = std::move(candidate);
            return std::nullopt;
        }
        if (errno != EEXIST)
            return file_error_text();
    }
    errno = EEXIST;
    return file_error_text();
}

std::optional<std::string> write_partial_file(const std::string& content,
                                              const std::string& file_name,
                                              std::string& temporary_name) {
    if (file_name.empty())
        return no_such_file();
    partial_file temporary;
    if (auto failure = create_partial_file(file_name, random_seed(), temporary))
        return failure;

    std::optional<std::string> failure;
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), temporary.file.get()) != content.size())
        failure = file_error_text();
    errno = 0;
    if (std::fflush(temporary.file.get()) != 0 && !failure)
        failure = file_error_text();
    if (auto closing = close(temporary.file); closing && !failure)
        failure = std::move(closing);
    if (failure) {
        platform::remove_file(temporary.name);
        return failure;
    }
    temporary_name = std::move(temporary.name);
    return std::nullopt;
}

std::optional<std::string> write_file_safely(const std::string& content,
                                             const std::string& file_name) {
    if (file_name.empty())
        return no_such_file();
    if (platform::kind_of_file(file_name) == platform::file_kind::special)
        return write_in_place(content, file_name);
    const interrupts_held held;
    return write_and_replace(content, file_name);
}

std::optional<std::string> probe_file_name(const std::string& file_name) {
    if (file_name.empty())
        return no_such_file();
    // A folder under the name could never be replaced by the finished file;
    // say so before the work rather than after it.
    switch (platform::kind_of_file(file_name)) {
        case platform::file_kind::folder:
            return std::generic_category().message(EISDIR);
        case platform::file_kind::special:
            errno = 0;
            if (!platform::may_write_file(file_name))
                return file_error_text();
            return std::nullopt;
        case platform::file_kind::missing:
        case platform::file_kind::regular:
            break;
    }
    const interrupts_held held;
    return try_partial_file(file_name);
}
