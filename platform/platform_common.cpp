// The parts of the platform interface that are the same on every system,
// built on the C and C++ libraries alone.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <sstream>

#include "platform/native_thread.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The calendar time broken down, local or UTC, through the C library's
// thread-safe call of each system.
std::tm broken_down(std::time_t time, bool local) {
    std::tm tm{};
#if defined(_WIN32)
    if (local)
        localtime_s(&tm, &time);
    else
        gmtime_s(&tm, &time);
#else
    if (local)
        localtime_r(&time, &tm);
    else
        gmtime_r(&time, &tm);
#endif
    return tm;
}

}  // namespace

double monotonic_seconds() {
    return static_cast<double>(monotonic_ns()) / 1e9;
}

local_time now_local() {
    const std::tm tm = broken_down(std::time(nullptr), true);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::string now_utc_iso8601() {
    const std::tm tm = broken_down(std::time(nullptr), false);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

thread* thread_create(thread_entry entry, void* arg) {
    std::unique_ptr<thread> t(new (std::nothrow) thread{entry, arg, {}});
    if (t == nullptr || !detail::start_native_thread(t.get()))
        return nullptr;
    // The running thread reads the record; thread_join takes it back.
    return t.release();
}

void thread_join(thread* t) {
    const std::unique_ptr<thread> owned(t);
    if (owned != nullptr)
        detail::join_native_thread(owned.get());
}

std::optional<double> parse_steal_seconds(const std::string& proc_stat, int processor,
                                          long ticks_per_second) {
    if (processor < 0 || ticks_per_second <= 0)
        return std::nullopt;
    const std::string name = "cpu" + std::to_string(processor);
    std::istringstream lines(proc_stat);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first;
        if (!(fields >> first) || first != name)
            continue;
        // user nice system idle iowait irq softirq steal
        unsigned long long value = 0;
        for (int column = 1; column <= 8; ++column) {
            if (!(fields >> value))
                return std::nullopt;
        }
        return static_cast<double>(value) / static_cast<double>(ticks_per_second);
    }
    return std::nullopt;
}

std::string last_error_text() {
    return std::strerror(errno);
}

}  // namespace platform
