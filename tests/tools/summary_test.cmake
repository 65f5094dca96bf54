# Runs the fixture suite with ctest and checks what tools/ci/test-summary.sh makes
# of its JUnit file: the counts per suite, every skip named with its reason,
# the failure named, a suite that did not run, and the closing line.
#   cmake -DSUMMARY=<test-summary.sh> -DFIXTURE=<folder> -DWORKDIR=<dir> -P summary_test.cmake
file(REMOVE_RECURSE "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${FIXTURE}" -B "${WORKDIR}/build"
    OUTPUT_QUIET RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "the fixture did not configure")
endif()

# run(<junit> <ctest arguments...>): the fixture's tests, their results in <junit>.
function(run junit)
    execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORKDIR}/build"
        --output-junit "${WORKDIR}/${junit}" ${ARGN} OUTPUT_QUIET ERROR_QUIET)
endfunction()
run(all.xml)
run(no_failure.xml -E fails)

set(failures "")
# summarize(<expected status> <expected output> <arguments...>)
function(summarize status expected)
    execute_process(COMMAND bash "${SUMMARY}" ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
    if(NOT code EQUAL status OR NOT out STREQUAL expected)
        set(failures "${failures}${ARGN}: status ${code} (expected ${status})\n--- got ---\n${out}${err}--- expected ---\n${expected}\n"
            PARENT_SCOPE)
    endif()
endfunction()

set(skips
    "  native: fixture.gtest_skip (needs two logical processors & a <second> core)\n"
    "  native: fixture.status_skip (x86-64-v4: level not supported here)\n"
    "  native: fixture.described_skip (the schema check needs node and the npm package kubernetes-models)\n"
    "  native: fixture.disabled (disabled by the build's configuration)\n")
string(CONCAT expected "=== Summary ===\n"
    "native:   1 passed, 1 failed, 4 skipped\n"
    "windows:  not run: no cross compiler here\n"
    "Skipped:\n" ${skips}
    "Failed:\n"
    "  native: fixture.fails\n"
    "Some tests FAILED or did not run.\n")
summarize(1 "${expected}" "native=${WORKDIR}/all.xml" "windows=!no cross compiler here")

string(REPLACE "native:" "tsan:" tsan_skips "${skips}")
string(CONCAT expected "=== Summary ===\n"
    "native:  1 passed, 0 failed, 4 skipped\n"
    "tsan:    1 passed, 0 failed, 4 skipped\n"
    "Skipped:\n" ${skips} ${tsan_skips}
    "Every test that ran passed; 8 skipped (listed above).\n")
summarize(0 "${expected}" "native=${WORKDIR}/no_failure.xml" "tsan=${WORKDIR}/no_failure.xml")

# A suite whose build failed left no results: never a pass.
string(CONCAT expected "=== Summary ===\n"
    "native:  no test results (the suite stopped before its tests ran)\n"
    "Some tests FAILED or did not run.\n")
summarize(1 "${expected}" "native=${WORKDIR}/missing.xml")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
