// Inside the platform layer only: the record behind platform::thread. What a
// thread is and how it is created and joined is the same on every system
// (platform_common.cpp); starting and waiting for the system's own thread is
// what each system does its way (platform_posix.cpp, platform_win32.cpp).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "platform/platform.h"

namespace platform {

#if defined(_WIN32)
using native_handle = HANDLE;
#else
using native_handle = pthread_t;
#endif

struct thread {
    thread_entry entry;
    void* arg;
    native_handle handle;
};

namespace detail {

// Starts the system's thread, which runs t->entry(t->arg), and stores its
// handle in t; false when the system refused.
bool start_native_thread(thread* t);

// Waits without a time limit for the thread to end and releases its handle.
void join_native_thread(thread* t);

}  // namespace detail

}  // namespace platform
