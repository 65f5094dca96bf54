#!/usr/bin/env bash
# Builds and runs the test suites: native, AddressSanitizer + UndefinedBehavior
# Sanitizer, ThreadSanitizer (the threaded engine and end-to-end runs), and the
# Windows x64 program under Wine. Exits non-zero when any suite fails.
#
#   tools/test-all.sh              every suite (12 to 18 minutes on 2 cores)
#   tools/test-all.sh native ...   only the named suites, in the order given:
#                                  native, asan-ubsan, tsan, windows, package
#
# Each suite builds in a folder of its own, build/test-<suite>, and configures
# it with every option it relies on, so that a folder configured by hand (for
# example without the tests) can never leave a suite running stale test
# programs. KESTRIVAL_JOBS sets how many compilers and tests run at once
# (default: the number of processors); use 1 on a slow or shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KESTRIVAL_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ "${jobs}" =~ ^[1-9][0-9]*$ ]]; then
    echo "test-all.sh: invalid KESTRIVAL_JOBS \"${jobs}\": expected a whole number of 1 or more" >&2
    exit 2
fi

all_suites=(native asan-ubsan tsan windows package)
if [ $# -eq 0 ]; then
    suites=("${all_suites[@]}")
else
    suites=("$@")
    for s in "${suites[@]}"; do
        case "${s}" in
            native | asan-ubsan | tsan | windows | package) ;;
            *)
                echo "test-all.sh: unknown suite \"${s}\": expected native, asan-ubsan, tsan, windows or package" >&2
                exit 2
                ;;
        esac
    done
fi

# Configures build/test-<name> with the given options, builds every target and
# runs the tests whose names match the filter (all when it is empty).
suite() {
    local name=$1 filter=$2
    shift 2
    local dir="build/test-${name}"
    echo "=== ${name} ==="
    cmake -S . -B "${dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAL_TESTS=ON \
        -DKESTRIVAL_NATIVE_ARCH=OFF "$@" >/dev/null
    cmake --build "${dir}" -j "${jobs}"
    ctest --test-dir "${dir}" -j "${jobs}" --output-on-failure --no-tests=error \
        ${filter:+-R "${filter}"}
}

for s in "${suites[@]}"; do
    case "${s}" in
        native)
            suite native "" -DKESTRIVAL_SANITIZE=
            ;;
        asan-ubsan)
            suite asan-ubsan "" -DKESTRIVAL_SANITIZE=address,undefined
            ;;
        tsan)
            suite tsan '^(engine_tests|e2e)\.' -DKESTRIVAL_SANITIZE=thread
            ;;
        windows)
            if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
                export WINEDEBUG=-all
                suite windows "" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
                    -DKESTRIVAL_SANITIZE=
            elif [ $# -eq 0 ]; then
                echo "=== windows: SKIPPED: the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) or Wine (/usr/lib/wine/wine64) is not installed ==="
            else
                echo "test-all.sh: the windows suite needs the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) and Wine (/usr/lib/wine/wine64)" >&2
                exit 1
            fi
            ;;
        package)
            # The packages, built once each, installed, unpacked and run.
            echo "=== package ==="
            tools/package.sh --build-root build/test-package --out build/test-package/packages --test
            ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "All test suites passed."
else
    echo "Test suites passed: ${suites[*]}."
fi
