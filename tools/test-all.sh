#!/usr/bin/env bash
# Builds and runs every test suite: native, AddressSanitizer + UndefinedBehavior
# Sanitizer, ThreadSanitizer (the threaded engine and end-to-end runs), and the
# Windows x64 program under Wine. Exits non-zero when any suite fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

suite() {
    local name=$1 filter=$2
    shift 2
    echo "=== ${name} ==="
    cmake -S . -B "build/${name}" "$@" >/dev/null
    cmake --build "build/${name}" -j "${jobs}"
    ctest --test-dir "build/${name}" -j "${jobs}" --output-on-failure ${filter:+-R "${filter}"}
}

suite native "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
suite asan-ubsan "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAL_SANITIZE=address,undefined
suite tsan '^(engine_tests|e2e)\.' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAL_SANITIZE=thread

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
    export WINEDEBUG=-all
    suite windows "" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
    echo "=== windows: SKIPPED: the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) or Wine (/usr/lib/wine/wine64) is not installed ==="
fi
echo "All test suites passed."
