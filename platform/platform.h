// The one interface to the operating system. Everything OS-specific lives
// behind it; platform_posix.cpp and platform_win32.cpp implement it, and the
// build picks one of them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Milliseconds since an arbitrary fixed point, never wrapping within a run.
std::uint64_t tick_ms();

// Nanoseconds on the system's high-resolution monotonic clock, from an
// arbitrary fixed point. Every measurement of the benchmark reads this clock.
std::uint64_t monotonic_ns();

// monotonic_ns() in seconds.
double monotonic_seconds();

// Logical processors this process may run on (at least 1).
int logical_cores();

// The processor's brand text, up to 48 characters, exactly as reported
// (leading blanks included). Empty when it cannot be read.
std::string cpu_brand();

// Local calendar time broken down, for the run's date text.
struct local_time {
    int year;    // full year
    int month;   // 1-12
    int day;     // 1-31
    int hour;    // 0-23
    int minute;  // 0-59
};
local_time now_local();

// A started operating-system thread. thread_create returns nullptr when the
// thread could not be started; thread_join waits without a time limit and
// releases the handle.
struct thread;
using thread_entry = int (*)(void* arg);
thread* thread_create(thread_entry entry, void* arg);
void thread_join(thread* t);

// Replaces `to` by `from` in one step (the rename of a finished temporary
// file). Returns an empty text on success, otherwise the system's reason.
std::string replace_file(const std::string& from, const std::string& to);

// A text for the last failed C library file call (errno), in the system's words.
std::string last_error_text();

}  // namespace platform
