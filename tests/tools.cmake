# The summary of tools/ci/test-all.sh, on a fixture suite with skipped tests and a
# failed one. The tools are shell scripts for the build machine, so this runs
# in native builds only.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    add_test(NAME tools.test_summary
        COMMAND ${CMAKE_COMMAND} "-DSUMMARY=${PROJECT_SOURCE_DIR}/tools/ci/test-summary.sh"
                "-DFIXTURE=${CMAKE_CURRENT_SOURCE_DIR}/tools/summary_fixture"
                "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/tools/test_summary"
                -P "${CMAKE_CURRENT_SOURCE_DIR}/tools/summary_test.cmake")
    set_tests_properties(tools.test_summary PROPERTIES TIMEOUT 120)
endif()
