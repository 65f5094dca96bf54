#!/usr/bin/env bash
# Builds and runs the test suites: native, AddressSanitizer + UndefinedBehavior
# Sanitizer, ThreadSanitizer (the threaded engine and end-to-end runs), the
# Windows x64 program under Wine, and the Linux AArch64 programs under
# qemu-aarch64. Exits non-zero when any suite fails.
#
#   tools/ci/test-all.sh              every suite
#   tools/ci/test-all.sh native ...   only the named suites, in the order given:
#                                     native, asan-ubsan, tsan, windows, arm64,
#                                     package
#
# The summary at the end gives, per suite, how many tests passed, failed and
# were skipped, and names every skipped test with its reason
# (tools/ci/test-summary.sh reads them from ctest's JUnit file of each suite).
#
# Each suite builds in a folder of its own, build/test-<suite>, and configures
# it with every option it relies on, so that a folder configured by hand (for
# example without the tests) can never leave a suite running stale test
# programs. KESTRIVAL_JOBS sets how many compilers run at once (default: the
# number of processors); use 1 on a slow or shared machine. Tests run twice as
# many at once, since many of them wait (for Wine to start, for Slurm's
# daemons, for a signal's moment) rather than compute; KESTRIVAL_TEST_JOBS
# sets another number.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=${KESTRIVAL_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ "${jobs}" =~ ^[1-9][0-9]*$ ]]; then
    echo "test-all.sh: invalid KESTRIVAL_JOBS \"${jobs}\": expected a whole number of 1 or more" >&2
    exit 2
fi
test_jobs=${KESTRIVAL_TEST_JOBS:-$((jobs * 2))}
if ! [[ "${test_jobs}" =~ ^[1-9][0-9]*$ ]]; then
    echo "test-all.sh: invalid KESTRIVAL_TEST_JOBS \"${test_jobs}\": expected a whole number of 1 or more" >&2
    exit 2
fi

# The suites, in the order of a full run. A suite is a function suite_<name>
# that calls run_suite (or says why it cannot run, through not_run).
all_suites=(native asan-ubsan tsan windows arm64 package)

# The test builds keep line tables (-g1) rather than full debug information:
# enough for a sanitizer's or a debugger's backtrace with files and lines, at
# about two thirds of the compile time. The kernel suite sets its own -O flags
# in every build type, so the kernels are compiled as they ship.
suite_native() {
    run_suite native "" -DKESTRIVAL_SANITIZE= "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
}

# AddressSanitizer and UndefinedBehaviorSanitizer check unoptimized code:
# their checks need no optimization (the native suite covers what only an
# optimizing compile warns about), and GCC instruments the GoogleTest and
# JSON-heavy test files at -O2 for four times as long. The kernels keep their
# own flags, so the time-calibrated end-to-end runs take as long as before.
# The developer tools are left out: no test runs them, and the native suite
# compiles them. float-cast-overflow is not part of "undefined" in GCC: a
# double from a report cast to an int out of its range is undefined
# behaviour all the same.
suite_asan-ubsan() {
    run_suite asan-ubsan "" -DKESTRIVAL_SANITIZE=address,undefined,float-cast-overflow -DKESTRIVAL_TOOLS=OFF \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG"
}

# ThreadSanitizer for the threaded engine, kestrival-fleet's pool of report
# readers, and the end-to-end runs in which
# threads run side by side (several workers, the health check's thread per
# processor, a stop or an interrupt while workers run): a race shows only
# where threads meet. At -O1, which ThreadSanitizer needs for a bearable speed.
# The other test programs are not even built.
tsan_tests='^(engine_tests\.|kestrival_fleet_tests\.|e2e\.(json_manual_run|json_workstation_run|json_repeat_run|three_threads|health_ok|health_wrong_results|health_report_and_reference|interrupt|stop_and_continue)$)'
suite_tsan() {
    run_suite tsan "${tsan_tests}" -DKESTRIVAL_SANITIZE=thread -DKESTRIVAL_TOOLS=OFF \
        '-DKESTRIVAL_TEST_PROGRAMS=^(engine_tests|kestrival_fleet_tests)$' "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
}

suite_windows() {
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! [ -x /usr/lib/wine/wine64 ]; then
        local reason="the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) or Wine (/usr/lib/wine/wine64) is not installed"
        if [ "${named}" -eq 1 ]; then
            echo "test-all.sh: the windows suite needs the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) and Wine (/usr/lib/wine/wine64)" >&2
            exit 1
        fi
        not_run windows "${reason}"
        return
    fi
    run_suite windows "" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKESTRIVAL_SANITIZE= \
        -DKESTRIVAL_TOOLS=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
}

# The Linux AArch64 programs, cross-compiled with Debian's GCC for AArch64 and
# run under qemu-aarch64 (cmake/qemu-run.sh): every test, on qemu's "max"
# processor (SVE and SVE2 at a 512-bit vector length); then what differs
# between Arm processors (the kernel suite at every level against the
# expected checksums, the level decision, the runs at each level, the health
# check, healthy and with a thread computing wrong results, and the processor
# screen, whose levels and processors must agree to the bit) again without
# SVE and with SVE at 128 and 2048 bits; and a program
# whose Optimized kernels were compiled with contraction on, whose runs must
# fail validation. The golden-output tests are left out: their JSON reports
# hold scores made with the C library's cube root, which glibc computes
# differently on AArch64 in the last bit (the text report, the page and the
# console, which round, are the same).
arm64_exclude='^app_tests\.Runs/Golden\.'
arm64_levels_tests='^(kernels_test\.|kestrival_platform_tests\.(IsaDecision|IsaDetection|ArmCpuName)|engine_tests\.(Isa|Health|Screen)|e2e\.(isa_|health_ok$|health_wrong_results$|version$|contracted_|screen$))'
suite_arm64() {
    if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v aarch64-linux-gnu-objdump >/dev/null ||
       ! { command -v qemu-aarch64 >/dev/null || command -v qemu-aarch64-static >/dev/null; }; then
        local reason="the AArch64 cross compiler (aarch64-linux-gnu-g++, aarch64-linux-gnu-objdump) or qemu-aarch64 is not installed"
        if [ "${named}" -eq 1 ]; then
            echo "test-all.sh: the arm64 suite needs the AArch64 cross compiler (packages g++-aarch64-linux-gnu, binutils-aarch64-linux-gnu) and qemu-aarch64 (package qemu-user)" >&2
            exit 1
        fi
        not_run arm64 "${reason}"
        return
    fi
    local cross=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DKESTRIVAL_SANITIZE=
        -DKESTRIVAL_TOOLS=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    # The program with contraction on: only the kestrival program is built.
    local contracted="build/test-arm64-contracted"
    echo "=== arm64: a program with contraction on ==="
    if ! cmake -S . -B "${contracted}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAL_TESTS=OFF \
            -DKESTRIVAL_NATIVE_ARCH=OFF -DKESTRIVAL_OPTIMIZED_FLAGS=-ffp-contract=fast "${cross[@]}" >/dev/null ||
       ! cmake --build "${contracted}" -j "${jobs}" --target kestrival; then
        echo "test-all.sh: the arm64 suite's program with contraction on did not build" >&2
        exit 1
    fi
    exclude="${arm64_exclude}" run_suite arm64 "" "${cross[@]}" \
        "-DKESTRIVAL_CONTRACTED_PROGRAM=${PWD}/${contracted}/app/kestrival"
    # The same build on other processors. Each first shows that qemu gives
    # the processor asked for, so that an SVE level can never pass as skipped.
    local cpu vector name
    for cpu in "max,sve=off" "max,sve-default-vector-length=16" "max,sve-default-vector-length=256"; do
        case "${cpu}" in
            *sve=off) vector="" name=arm64-no-sve ;;
            *length=16) vector="SVE vector length: 128 bits" name=arm64-sve-128 ;;
            *length=256) vector="SVE vector length: 2048 bits" name=arm64-sve-2048 ;;
        esac
        local version
        version=$(KESTRIVAL_QEMU_CPU="${cpu}" sh cmake/qemu-run.sh build/test-arm64/app/kestrival --version)
        if { [ -n "${vector}" ] && ! grep -qx "${vector}" <<<"${version}"; } ||
           { [ -z "${vector}" ] && grep -q "SVE" <<<"${version}"; }; then
            echo "test-all.sh: qemu-aarch64 -cpu ${cpu} is not the processor asked for; kestrival --version says:" >&2
            echo "${version}" >&2
            exit 1
        fi
        echo "=== ${name} (qemu-aarch64 -cpu ${cpu}) ==="
        local junit="${PWD}/build/test-arm64/junit-${name}.xml"
        rm -f "${junit}"
        results+=("${name}=${junit}")
        KESTRIVAL_QEMU_CPU="${cpu}" run_tests build/test-arm64 "${arm64_levels_tests}" "${junit}"
    done
}

# The packages, each built once from its own Release build, then installed,
# unpacked and run by their tests.
suite_package() {
    local dir="build/test-package"
    local junit="${PWD}/${dir}/junit.xml"
    echo "=== package ==="
    mkdir -p "${dir}"
    rm -f "${junit}"
    results+=("package=${junit}")
    if ! KESTRIVAL_JUNIT="${junit}" tools/release/package.sh --build-root "${dir}" --out "${dir}/packages" --test; then
        tools/ci/test-summary.sh "${results[@]}" || true
        exit 1
    fi
}

named=0
if [ $# -eq 0 ]; then
    suites=("${all_suites[@]}")
else
    named=1
    suites=("$@")
    for s in "${suites[@]}"; do
        if ! declare -F "suite_${s}" >/dev/null; then
            echo "test-all.sh: unknown suite \"${s}\": expected one of: ${all_suites[*]}" >&2
            exit 2
        fi
    done
fi

# What the summary reads: <suite>=<JUnit file>, or <suite>=!<why it did not run>.
results=()

# Configures build/test-<name> with the given options, builds every target and
# runs the tests whose names match the filter (all when it is empty) and not
# the expression in ${exclude}. A failed build ends the script; failed tests
# end it after the summary.
exclude=""
run_suite() {
    local name=$1 filter=$2
    shift 2
    local dir="build/test-${name}"
    local junit="${PWD}/${dir}/junit.xml"
    echo "=== ${name} ==="
    rm -f "${junit}"
    results+=("${name}=${junit}")
    if ! cmake -S . -B "${dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAL_TESTS=ON \
            -DKESTRIVAL_NATIVE_ARCH=OFF -DKESTRIVAL_FAULT_SEAM=ON -DKESTRIVAL_TEST_PROGRAMS= "$@" >/dev/null ||
       ! cmake --build "${dir}" -j "${jobs}"; then
        echo "test-all.sh: the ${name} suite did not build" >&2
        tools/ci/test-summary.sh "${results[@]}" || true
        exit 1
    fi
    run_tests "${dir}" "${filter}" "${junit}"
}

# Runs the tests of a built folder whose names match the filter (and not
# ${exclude}), writing their JUnit file; failed tests end the script after
# the summary.
run_tests() {
    local dir=$1 filter=$2 junit=$3
    if ! ctest --test-dir "${dir}" -j "${test_jobs}" --output-on-failure --no-tests=error \
            --output-junit "${junit}" ${filter:+-R "${filter}"} ${exclude:+-E "${exclude}"}; then
        tools/ci/test-summary.sh "${results[@]}" || true
        exit 1
    fi
}

not_run() {
    echo "=== $1: SKIPPED: $2 ==="
    results+=("$1=!$2")
}

for s in "${suites[@]}"; do
    "suite_${s}"
done
tools/ci/test-summary.sh "${results[@]}"
