#include <windows.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/cpu_brand_x86.h"
#include "platform/platform.h"

namespace platform {

// The 64-bit tick count: the 32-bit GetTickCount wraps after 49.7 days, and a
// measurement spanning the wrap would come out hugely negative.
std::uint64_t tick_ms() {
    return GetTickCount64();
}

// The performance counter: a fixed frequency (typically 10 MHz) that every
// supported Windows provides; split into whole seconds and the remainder so
// that the conversion to nanoseconds never overflows.
std::uint64_t monotonic_ns() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<std::uint64_t>(f.QuadPart) : 1u;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto count = static_cast<std::uint64_t>(now.QuadPart);
    return count / frequency * 1000000000u + count % frequency * 1000000000u / frequency;
}

double monotonic_seconds() {
    return static_cast<double>(monotonic_ns()) / 1e9;
}

int logical_cores() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

std::string cpu_brand() {
    return detail::cpuid_brand();
}

local_time now_local() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &now);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

struct thread {
    HANDLE handle;
    thread_entry entry;
    void* arg;
};

namespace {
DWORD WINAPI run_thread(LPVOID p) {
    auto* t = static_cast<thread*>(p);
    t->entry(t->arg);
    return 0;
}
}  // namespace

thread* thread_create(thread_entry entry, void* arg) {
    auto* t = new (std::nothrow) thread{};
    if (t == nullptr)
        return nullptr;
    t->entry = entry;
    t->arg = arg;
    t->handle = CreateThread(nullptr, 0, run_thread, t, 0, nullptr);
    if (t->handle == nullptr) {
        delete t;
        return nullptr;
    }
    return t;
}

void thread_join(thread* t) {
    if (t == nullptr)
        return;
    WaitForSingleObject(t->handle, INFINITE);
    CloseHandle(t->handle);
    delete t;
}

std::string replace_file(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    DWORD code = GetLastError();
    char buf[512] = {};
    DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, buf, sizeof buf, nullptr);
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r' || buf[len - 1] == '.')) {
        buf[--len] = '\0';
    }
    return len > 0 ? std::string(buf, len) : "error " + std::to_string(code);
}

std::string last_error_text() {
    return std::strerror(errno);
}

}  // namespace platform
