#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/native_thread.h"
#include "platform/platform.h"
#include "platform/topology.h"

#if defined(__x86_64__) || defined(__i386__)
#include "platform/cpu_brand_x86.h"
#endif
#if defined(__aarch64__)
#include "platform/cpu_name_arm.h"
#endif

namespace platform {

std::uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

processor_budget read_processor_budget() {
    processor_budget budget;
#if defined(__linux__)
    // The processors this process may run on, so that a container or an
    // affinity limit is respected (what nproc prints).
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        n = CPU_COUNT(&set);
    if (n <= 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        n = online > 0 ? static_cast<int>(online) : 1;
    }
    budget.processors = n;
    budget.quota = linux_cgroup_cpu_limit("/proc/self/cgroup", "/sys/fs/cgroup");
#else
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    budget.processors = n > 0 ? static_cast<int>(n) : 1;
#endif
    return budget;
}

int logical_cores() {
    // No more than a CPU quota's whole cores: past those, more threads
    // measure the quota rather than the processors.
    const processor_budget budget = read_processor_budget();
    return budget.quota > 0 && budget.quota < budget.processors ? budget.quota : budget.processors;
}

std::optional<double> thread_cpu_seconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return std::nullopt;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::optional<double> processor_steal_seconds(int processor) {
#if defined(__linux__)
    std::ifstream in("/proc/stat");
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_steal_seconds(text.str(), processor, sysconf(_SC_CLK_TCK));
#else
    (void)processor;
    return std::nullopt;
#endif
}

std::string cpu_brand() {
#if defined(__x86_64__) || defined(__i386__)
    return detail::cpuid_brand();
#else
#if defined(__aarch64__)
    // No brand string: the core's name from its ID register, as
    // /proc/cpuinfo shows it, or as sysfs does where cpuinfo leaves it out.
    const auto whole_file = [](const char* path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    };
    if (const auto name = arm_cpu_name_from_cpuinfo(whole_file("/proc/cpuinfo")))
        return *name;
    if (const auto name = arm_cpu_name_from_midr(
            whole_file("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1")))
        return *name;
#endif
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon == std::string::npos)
                break;
            std::string text = line.substr(colon + 1);
            if (text.size() > 48)
                text.resize(48);
            return text;
        }
    }
    return {};
#endif
}

std::string os_text() {
    utsname name{};
    if (uname(&name) != 0)
        return "unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string host_name() {
    // POSIX leaves a name that fills the buffer without a terminating zero
    // undefined; the last byte stays zero whatever it writes.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

namespace {
void* run_thread(void* p) {
    auto* t = static_cast<thread*>(p);
    t->entry(t->arg);
    return nullptr;
}
}  // namespace

bool detail::start_native_thread(thread* t) {
    return pthread_create(&t->handle, nullptr, run_thread, t) == 0;
}

void detail::join_native_thread(thread* t) {
    pthread_join(t->handle, nullptr);
}

std::string replace_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return last_error_text();
}

std::FILE* open_file(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

std::FILE* open_regular_file(const std::string& name, bool* not_regular) {
    *not_regular = false;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        *not_regular = error == 0 || !S_ISREG(info.st_mode);
        close(fd);
        errno = *not_regular ? EINVAL : error;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

std::FILE* create_new_file(const std::string& name) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(name.c_str());
        errno = error;
    }
    return file;
}

bool remove_file(const std::string& name) {
    return unlink(name.c_str()) == 0;
}

bool is_folder(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

file_kind kind_of_file(const std::string& name) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0)
        return file_kind::missing;
    if (S_ISREG(info.st_mode))
        return file_kind::regular;
    return S_ISDIR(info.st_mode) ? file_kind::folder : file_kind::special;
}

bool identify_file(const std::string& name, file_identity& identity) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0)
        return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

std::FILE* open_existing_for_writing(const std::string& name) {
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool may_write_file(const std::string& name) {
    return access(name.c_str(), W_OK) == 0;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

namespace {

// The requests that end a run early.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};
// What hold_interrupts holds: the stop signals and a hang-up (the terminal
// or the session gone, Slurm ending a step), which ends the process by its
// default action once it is let through.
constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Process-wide signal plumbing, not run state. While requests are diverted,
// the handler only records the first request and wakes the thread that
// waits for it (sem_post is safe in a signal handler).
// Lock-free atomics, safe in a signal handler, on whichever thread it runs.
std::atomic<int> diverting{0};
std::atomic<int> diverted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
sem_t divert_wakeup;
bool divert_wakeup_made = false;
stop_handler divert_handler = nullptr;
void* divert_user = nullptr;
thread* divert_thread = nullptr;
std::atomic<bool> divert_quit{false};
// hold_interrupts' nesting on this thread.
thread_local int held_depth = 0;

void end_progress_line() {
    const char line_end = '\n';
    const ssize_t written = write(STDOUT_FILENO, &line_end, 1);
    static_cast<void>(written);
}

// Ends the progress line, then lets the signal take its default course, so
// that the parent sees the process ended by it (a shell reports 128 + the
// signal's number, and stops a script on an interrupt). Only calls that are
// safe in a signal handler.
extern "C" void on_stop_signal(int signal_number) {
    const int saved = errno;
    if (diverting.load() != 0) {
        int none = 0;
        if (diverted_signal.compare_exchange_strong(none, signal_number)) {
            end_progress_line();
            sem_post(&divert_wakeup);
        }
        errno = saved;
        return;
    }
    end_progress_line();
    // The default action, then the signal again: it stays blocked until this
    // handler returns and then ends the process.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
    errno = saved;
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : STOP_SIGNALS)
        sigaddset(&set, s);
    return set;
}

sigset_t held_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : HELD_SIGNALS)
        sigaddset(&set, s);
    return set;
}

// Whether the signal is ignored (a background job's interrupt, nohup's
// hang-up): one held meanwhile is no request.
bool ignored(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Installs the handler for the stop signals that were not ignored at start.
// once: the handler's first call makes the default action current again.
void install_stop_handler(bool once) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_mask = stop_signal_set();
    action.sa_flags = once ? SA_RESETHAND : 0;
    for (const int s : STOP_SIGNALS) {
        struct sigaction previous {};
        // A shell starts background jobs with interrupts ignored; keep it so.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}

int status_of(int signal_number) {
    return 128 + signal_number;
}

// The thread that runs the handler of a diverted request.
int wait_for_diverted(void*) {
    while (sem_wait(&divert_wakeup) != 0 && errno == EINTR) {
    }
    if (divert_quit.load())
        return 0;
    divert_handler(divert_user, status_of(diverted_signal.load()));
    return 0;
}

}  // namespace

void setup_console() {
    std::signal(SIGPIPE, SIG_IGN);
    install_stop_handler(true);
}

int terminal_columns(std::FILE* out) {
    const int fd = out != nullptr ? fileno(out) : -1;
    if (fd < 0 || !isatty(fd))
        return 0;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

bool write_text(std::FILE* stream, const std::string& text) {
    return std::fputs(text.c_str(), stream) >= 0;
}

void hold_interrupts() {
    if (held_depth++ > 0)
        return;
    const sigset_t set = held_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_interrupts() {
    if (held_depth == 0 || --held_depth > 0)
        return;
    const sigset_t set = held_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int take_stop_request() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0)
        return 0;
    int status = 0;
    for (const int s : HELD_SIGNALS) {
        if (sigismember(&pending, s) != 1)
            continue;
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, s);
        int taken = 0;
        // Pending, so this returns at once; an ignored one is taken all the
        // same, so that it is not let through later.
        if (sigwait(&only, &taken) == 0 && !ignored(taken) && status_of(taken) > status)
            status = status_of(taken);
    }
    return status;
}

void watch_stop_requests() {
    // Held signals wait under their default actions as well, and those end
    // the process as a request should once they are let through.
}

bool divert_stop_requests(stop_handler handler, void* user) {
    if (divert_thread != nullptr)
        return true;
    if (!divert_wakeup_made) {
        if (sem_init(&divert_wakeup, 0, 0) != 0)
            return false;
        divert_wakeup_made = true;
    }
    divert_handler = handler;
    divert_user = user;
    divert_quit.store(false);
    diverted_signal.store(0);
    divert_thread = thread_create(wait_for_diverted, nullptr);
    if (divert_thread == nullptr)
        return false;
    diverting.store(1);
    install_stop_handler(false);
    return true;
}

void restore_stop_requests() {
    if (divert_thread == nullptr)
        return;
    hold_interrupts();
    diverting.store(0);
    if (diverted_signal.load() == 0) {
        divert_quit.store(true);
        sem_post(&divert_wakeup);
    }
    // A handler that runs ends the process during this wait.
    thread_join(divert_thread);
    divert_thread = nullptr;
    install_stop_handler(true);
    // A request taken as the thread was told to quit: handled now as usual.
    if (diverted_signal.load() != 0)
        raise(diverted_signal.load());
    release_interrupts();
}

void end_for_stop_request(int status) {
    const int signal_number = status - 128;
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(status);
}

bool file_exists(const std::string& name) {
    struct stat info {};
    return lstat(name.c_str(), &info) == 0;
}

std::string temp_folder() {
    const char* from_environment = std::getenv("TMPDIR");
    std::string folder =
        from_environment != nullptr && *from_environment != '\0' ? from_environment : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace platform
