// The one interface to the operating system. Everything OS-specific lives
// behind it; platform_posix.cpp and platform_win32.cpp implement it, the
// build picks one of them, and platform_common.cpp holds what is the same on
// both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Nanoseconds on the system's high-resolution monotonic clock, from an
// arbitrary fixed point. Every measurement of the benchmark reads this clock.
std::uint64_t monotonic_ns();

// monotonic_ns() in seconds.
double monotonic_seconds();

// Logical processors this process may run on (at least 1), no more than a
// CPU quota's whole cores.
int logical_cores();

// What this process may run on: the logical processors of its affinity mask
// and the whole cores of CPU time a quota allows at once (Linux cgroup
// cpu.max or cpu.cfs_quota_us, rounded up); logical_cores() is the smaller.
struct processor_budget {
    int processors = 1;  // in the affinity mask, at least 1
    int quota = 0;       // whole cores a CPU quota allows; 0: no quota
};
processor_budget read_processor_budget();

// CPU time the calling thread has used, in seconds (POSIX
// CLOCK_THREAD_CPUTIME_ID, Windows GetThreadTimes); nothing when the system
// does not say. Set against the wall time of the same span it tells whether
// the thread had its processor to itself.
std::optional<double> thread_cpu_seconds();

// Time the hypervisor has taken from the logical processor for other
// guests since boot ("steal" in /proc/stat), in seconds; nothing where the
// system does not account it (outside Linux, or no such processor).
std::optional<double> processor_steal_seconds(int processor);

// The steal time of one processor from text laid out like /proc/stat: the
// eighth number of its "cpuN" line, in ticks of ticks_per_second. Nothing
// when the line is missing or has no steal column (kernels before 2.6.11).
std::optional<double> parse_steal_seconds(const std::string& proc_stat, int processor,
                                          long ticks_per_second);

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

// The current UTC time in ISO 8601, "2026-12-15T19:55:21Z".
std::string now_utc_iso8601();

// The operating system's name and version, for example "Linux 6.1.0 x86_64"
// or "Windows 10.0.19045"; "unknown" when it cannot be read.
std::string os_text();

// The machine's name as the system knows it (gethostname, on Windows the DNS
// host name from GetComputerNameExW), as UTF-8; empty when it cannot be read.
std::string host_name();

// The value of an environment variable as UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// A started operating-system thread. thread_create returns nullptr when the
// thread could not be started; thread_join waits without a time limit and
// releases the handle.
struct thread;
using thread_entry = int (*)(void* arg);
thread* thread_create(thread_entry entry, void* arg);
void thread_join(thread* t);

// File names are UTF-8 everywhere; Windows passes them to its wide (UTF-16)
// calls, so a name reaches the disk as typed whatever the code page.

// Replaces `to` by `from` in one step (the rename of a finished temporary
// file). Returns an empty text on success, otherwise the system's reason.
std::string replace_file(const std::string& from, const std::string& to);

// std::fopen for a UTF-8 name. Returns nullptr with errno set on failure.
std::FILE* open_file(const std::string& name, const char* mode);

// Opens an existing regular file for binary reading, without ever blocking
// on what is not one (a FIFO with no writer, a device). Returns nullptr with
// errno set on failure; *not_regular is true when the name stands for
// something other than a regular file (a folder, a FIFO, a device).
std::FILE* open_regular_file(const std::string& name, bool* not_regular);

// Creates a new file for binary writing; fails (errno EEXIST) when anything
// already stands under that name, so it never truncates someone's file.
// Returns nullptr with errno set on failure.
std::FILE* create_new_file(const std::string& name);

// Removes a file; returns false with errno set when it could not.
bool remove_file(const std::string& name);

// Whether a folder stands under this name.
bool is_folder(const std::string& name);

// Whether anything (a file, a folder, a link) stands under this name.
bool file_exists(const std::string& name);

// The system's folder for temporary files, without a trailing separator: on
// POSIX $TMPDIR when set, else /tmp; on Windows what GetTempPath names.
std::string temp_folder();

// What stands under a file name. A special file is anything that exists and
// is neither a regular file nor a folder: a FIFO, a character device such as
// /dev/null, a socket; on Windows a device such as NUL or a pipe. Names that
// lead through symbolic links are followed. When the name cannot be looked
// at (no such file, no permission), file_kind::missing.
enum class file_kind { missing, regular, folder, special };
file_kind kind_of_file(const std::string& name);

// The identity of the file a name leads to, so that two spellings of one
// file (a relative and an absolute path, a symbolic or a hard link) compare
// equal: the device and the file's number on it on POSIX, the volume's serial
// number and the file index on Windows.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const file_identity&) const = default;
};

// Fills identity for the file under name; false when nothing can be reached
// under it.
bool identify_file(const std::string& name, file_identity& identity);

// Opens an existing file for writing without creating or truncating it: a
// device or a FIFO that takes the bytes as they come. Opening a FIFO waits
// for its reader. Returns nullptr with errno set on failure.
std::FILE* open_existing_for_writing(const std::string& name);

// Whether this process may write to the existing file under name; false with
// errno set when it may not.
bool may_write_file(const std::string& name);

// A text for the last failed C library file call (errno), in the system's words.
std::string last_error_text();

// The program's arguments as UTF-8, argv[0] included. Windows reads them from
// the UTF-16 command line (the narrow argv holds the code page's guesses);
// elsewhere they are argv as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Sets up the console for a run, once, before the first output:
// - a closed standard output makes writes fail instead of ending the process
//   (SIGPIPE is ignored), so a run whose console went away still writes its
//   reports;
// - an interrupt (Ctrl-C, Ctrl-Break) or a termination request (SIGTERM,
//   closing the console window) ends the progress line with a line break and
//   ends the process with the usual status: 130 for an interrupt, 143 for a
//   termination request; an interrupt that was ignored when the program
//   started stays ignored;
// - Windows shows UTF-8 output as such (console output code page UTF-8, put
//   back at exit).
void setup_console();

// Columns of the terminal that `out` writes to, or 0 when it is not a
// terminal (a file or a pipe) or its width is unknown.
int terminal_columns(std::FILE* out);

// Writes UTF-8 text to stdout or stderr; false when the write failed. On
// Windows a stream that is the console itself gets the text through the
// console's UTF-16 call, since the C library would pass the bytes through a
// code page of its own; a file or a pipe, and every stream elsewhere, gets
// the text through the stream as it is.
bool write_text(std::FILE* stream, const std::string& text);

// Between hold_interrupts and release_interrupts an interrupt, a termination
// request or a hang-up (SIGHUP, where there is one) waits, and takes effect on
// release: the calling thread uses this while a temporary file exists, so
// that no request ends the process before the file was moved into place or
// removed. Holds nest: only the outermost release lets a request through.
void hold_interrupts();
void release_interrupts();

// For a program that does not call setup_console: makes hold_interrupts hold
// stop requests there too (Windows needs a console handler of the program's
// own for that; elsewhere there is nothing to do). A request not held still
// ends the process at once, with the usual status.
void watch_stop_requests();

// The statuses a stop request ends the process with.
constexpr int INTERRUPT_STATUS = 130;  // Ctrl-C, Ctrl-Break (SIGINT)
constexpr int TERMINATE_STATUS = 143;  // SIGTERM, closing the console

// While interrupts are held: takes a stop request that came meanwhile, which
// then no longer ends the process, and returns its status (a hang-up's is
// 129); 0 when none came or the signal was ignored.
int take_stop_request();

// From divert_stop_requests on, a stop request no longer ends the process at
// once: the progress line is ended and handler(user, status) runs on a
// thread of its own (once, however many requests come); it must end the
// process with end_for_stop_request. False when that could not be set up:
// requests then end the process as before. restore_stop_requests goes back
// to ending the process at once; a handler already running is waited for
// (it ends the process), and a request taken but not yet handled ends the
// process as it would have.
using stop_handler = void (*)(void* user, int status);
bool divert_stop_requests(stop_handler handler, void* user);
void restore_stop_requests();
// Ends the process as the stop request of that status would have.
[[noreturn]] void end_for_stop_request(int status);

}  // namespace platform
