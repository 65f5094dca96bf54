#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cpu_brand_x86.h"
#include "platform/native_thread.h"
#include "platform/platform.h"

namespace platform {

// The performance counter: a fixed frequency (typically 10 MHz) that every
// supported Windows provides; split into whole seconds and the remainder so
// that the conversion to nanoseconds never overflows.
std::uint64_t monotonic_ns() {
    static const std::uint64_t FREQUENCY = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<std::uint64_t>(f.QuadPart) : 1u;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto count = static_cast<std::uint64_t>(now.QuadPart);
    return count / FREQUENCY * 1000000000u + count % FREQUENCY * 1000000000u / FREQUENCY;
}

int logical_cores() {
    // Every processor group: GetSystemInfo counts only the process's own
    // group, at most 64 processors.
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n > 0)
        return static_cast<int>(n);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

processor_budget read_processor_budget() {
    return processor_budget{logical_cores(), 0};
}

std::optional<double> thread_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) == 0)
        return std::nullopt;
    // Both in 100-nanosecond units.
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

std::optional<double> processor_steal_seconds(int) {
    return std::nullopt;
}

std::string cpu_brand() {
    return detail::cpuid_brand();
}

// The true version from ntdll (GetVersionEx answers with the version the
// program's manifest names), and Wine's own version when running under it.
std::string os_text() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return "Windows";
    using rtl_get_version_fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto get_version = reinterpret_cast<rtl_get_version_fn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    std::string text = "Windows";
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version != nullptr && get_version(&info) == 0) {
        // Appended piece by piece: GCC 12 at -O3 mistakes a literal added to
        // a temporary string for an overlapping copy (-Wrestrict).
        for (const DWORD part : {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber}) {
            text += text == "Windows" ? ' ' : '.';
            text += std::to_string(part);
        }
    }
    using wine_version_fn = const char*(__cdecl*)();
    auto wine_version = reinterpret_cast<wine_version_fn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (wine_version != nullptr)
        text += std::string(" (Wine ") + wine_version() + ")";
    return text;
}

namespace {
DWORD WINAPI run_thread(LPVOID p) {
    auto* t = static_cast<thread*>(p);
    t->entry(t->arg);
    return 0;
}
}  // namespace

bool detail::start_native_thread(thread* t) {
    t->handle = CreateThread(nullptr, 0, run_thread, t, 0, nullptr);
    return t->handle != nullptr;
}

void detail::join_native_thread(thread* t) {
    WaitForSingleObject(t->handle, INFINITE);
    CloseHandle(t->handle);
}

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length) - 1);
    return out;
}

}  // namespace

std::string host_name() {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return narrow(name);
}

// Read in UTF-16, so that a value outside the code page reaches the report
// as it is.
std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = widen(name);
    // An empty value also answers 0, without setting the last error.
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>(std::string());
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    if (length == 0 || length >= needed)
        return std::string();
    value.resize(length);
    return narrow(value.c_str());
}

namespace {

// The system's words for a Win32 error code, as UTF-8 without the closing
// period and line break.
std::string system_message(DWORD code) {
    wchar_t buf[512] = {};
    DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, buf, sizeof buf / sizeof buf[0], nullptr);
    while (len > 0 && (buf[len - 1] == L'\n' || buf[len - 1] == L'\r' || buf[len - 1] == L'.')) {
        buf[--len] = L'\0';
    }
    return len > 0 ? narrow(buf) : "error " + std::to_string(code);
}

}  // namespace

std::string replace_file(const std::string& from, const std::string& to) {
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return system_message(GetLastError());
}

std::FILE* open_file(const std::string& name, const char* mode) {
    return _wfopen(widen(name).c_str(), widen(mode).c_str());
}

std::FILE* open_regular_file(const std::string& name, bool* not_regular) {
    *not_regular = false;
    // Named pipes and devices are not files to read reports from; a folder
    // cannot be opened this way at all.
    const DWORD attributes = GetFileAttributesW(widen(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *not_regular = true;
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* file = _wfopen(widen(name).c_str(), L"rb");
    if (file == nullptr)
        return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        *not_regular = true;
        errno = EINVAL;
        return nullptr;
    }
    return file;
}

std::FILE* create_new_file(const std::string& name) {
    const int fd =
        _wopen(widen(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        _wremove(widen(name).c_str());
        errno = error;
    }
    return file;
}

bool remove_file(const std::string& name) {
    return _wremove(widen(name).c_str()) == 0;
}

bool is_folder(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(widen(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// A handle for asking about the file under name, opened for no access at all
// so that it reads and changes nothing (folders need the backup flag).
struct query_handle {
    HANDLE handle;
    explicit query_handle(const std::string& name)
        : handle(CreateFileW(widen(name).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~query_handle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    query_handle(const query_handle&) = delete;
    query_handle& operator=(const query_handle&) = delete;
};

}  // namespace

file_kind kind_of_file(const std::string& name) {
    const query_handle file(name);
    if (file.handle == INVALID_HANDLE_VALUE)
        return file_kind::missing;
    // A device (NUL, CON, a serial port) or a pipe is no file on a disk.
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        return file_kind::special;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.handle, &information))
        return file_kind::special;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder
                                                                          : file_kind::regular;
}

bool identify_file(const std::string& name, file_identity& identity) {
    const query_handle file(name);
    BY_HANDLE_FILE_INFORMATION information{};
    if (file.handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandle(file.handle, &information))
        return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

std::FILE* open_existing_for_writing(const std::string& name) {
    const int fd = _wopen(widen(name).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return file;
}

bool may_write_file(const std::string& name) {
    // Devices such as NUL do not always answer the access check; only a
    // plain refusal counts.
    errno = 0;
    return _waccess(widen(name).c_str(), 2) == 0 || errno != EACCES;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

namespace {

// Process-wide console settings, not run state: the output code page to put
// back at exit (0: unchanged), the lock that holds a console event back
// while a temporary file exists, and where a diverted stop request goes.
UINT original_output_code_page = 0;
SRWLOCK interrupt_lock = SRWLOCK_INIT;
thread_local int held_depth = 0;
// The status of an event that waits for interrupt_lock, and whether the
// holder took it (take_stop_request).
std::atomic<UINT> waiting_status{0};
std::atomic<bool> waiting_taken{false};
SRWLOCK divert_lock = SRWLOCK_INIT;
stop_handler divert_handler = nullptr;
void* divert_user = nullptr;
std::atomic<bool> divert_started{false};

void restore_output_code_page() {
    if (original_output_code_page != 0)
        SetConsoleOutputCP(original_output_code_page);
}

void end_progress_line() {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2, &written, nullptr);
}

// A diverted request: the handler runs here, on the event's own thread,
// once; a later event waits, since the handler ends the process.
BOOL run_diverted(UINT status) {
    if (divert_started.exchange(true)) {
        Sleep(INFINITE);
        return TRUE;
    }
    end_progress_line();
    divert_handler(divert_user, static_cast<int>(status));
    return TRUE;
}

// Runs on a thread of its own. Ends the progress line and the process at
// once; TerminateProcess rather than ExitProcess, since the worker threads
// may hold the C library's locks that an orderly exit would wait for.
BOOL WINAPI on_console_event(DWORD event) {
    UINT status = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            status = INTERRUPT_STATUS;
            break;
        case CTRL_CLOSE_EVENT:
            status = TERMINATE_STATUS;
            break;
        default:
            return FALSE;
    }
    AcquireSRWLockShared(&divert_lock);
    if (divert_handler != nullptr)
        return run_diverted(status);  // the lock stays held: restore waits for the end
    ReleaseSRWLockShared(&divert_lock);
    waiting_status.store(status);
    AcquireSRWLockExclusive(&interrupt_lock);
    if (waiting_taken.exchange(false)) {
        // The holder took the request and ends as it would have without it.
        ReleaseSRWLockExclusive(&interrupt_lock);
        if (event == CTRL_CLOSE_EVENT)
            Sleep(INFINITE);  // returning would end the process at once
        return TRUE;
    }
    end_progress_line();
    restore_output_code_page();
    TerminateProcess(GetCurrentProcess(), status);
    return TRUE;
}

}  // namespace

void setup_console() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    const UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        original_output_code_page = current;
        std::atexit(restore_output_code_page);
    }
}

void watch_stop_requests() {
    // Without a handler of its own the process ends at once, held or not.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int terminal_columns(std::FILE* out) {
    const int fd = out != nullptr ? _fileno(out) : -1;
    if (fd < 0)
        return 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool write_text(std::FILE* stream, const std::string& text) {
    const int fd = stream != nullptr ? _fileno(stream) : -1;
    const auto handle =
        fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return std::fputs(text.c_str(), stream) >= 0;
    // Whatever the stream still holds goes first; line ends as text mode
    // writes them.
    std::fflush(stream);
    std::string lines;
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    const std::wstring wide = widen(lines);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
           0;
}

void hold_interrupts() {
    if (held_depth++ == 0)
        AcquireSRWLockExclusive(&interrupt_lock);
}

void release_interrupts() {
    if (held_depth == 0 || --held_depth > 0)
        return;
    ReleaseSRWLockExclusive(&interrupt_lock);
}

int take_stop_request() {
    const UINT status = waiting_status.exchange(0);
    if (status != 0)
        waiting_taken.store(true);
    return static_cast<int>(status);
}

bool divert_stop_requests(stop_handler handler, void* user) {
    AcquireSRWLockExclusive(&divert_lock);
    divert_handler = handler;
    divert_user = user;
    ReleaseSRWLockExclusive(&divert_lock);
    return true;
}

void restore_stop_requests() {
    // Waits for a handler that runs: it ends the process.
    AcquireSRWLockExclusive(&divert_lock);
    divert_handler = nullptr;
    divert_user = nullptr;
    ReleaseSRWLockExclusive(&divert_lock);
}

void end_for_stop_request(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    restore_output_code_page();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

bool file_exists(const std::string& name) {
    return GetFileAttributesW(widen(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH)
        return ".";
    std::string folder = narrow(buffer);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

}  // namespace platform
