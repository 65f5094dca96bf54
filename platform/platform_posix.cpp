#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>

#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include "platform/cpu_brand_x86.h"
#endif

namespace platform {

std::uint64_t tick_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

double monotonic_seconds() {
    return static_cast<double>(monotonic_ns()) / 1e9;
}

int logical_cores() {
#if defined(__linux__)
    // The processors this process may run on, so that a container or an
    // affinity limit is respected (what nproc prints).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::string cpu_brand() {
#if defined(__x86_64__) || defined(__i386__)
    return detail::cpuid_brand();
#else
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

local_time now_local() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

struct thread {
    pthread_t handle;
    thread_entry entry;
    void* arg;
};

namespace {
void* run_thread(void* p) {
    auto* t = static_cast<thread*>(p);
    t->entry(t->arg);
    return nullptr;
}
}  // namespace

thread* thread_create(thread_entry entry, void* arg) {
    auto* t = new (std::nothrow) thread{};
    if (t == nullptr)
        return nullptr;
    t->entry = entry;
    t->arg = arg;
    if (pthread_create(&t->handle, nullptr, run_thread, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void thread_join(thread* t) {
    if (t == nullptr)
        return;
    pthread_join(t->handle, nullptr);
    delete t;
}

std::string replace_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return last_error_text();
}

std::string last_error_text() {
    return std::strerror(errno);
}

}  // namespace platform
