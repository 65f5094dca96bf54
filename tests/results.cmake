# The report model: reading reports, their refusals, and the questions asked
# of a run.
kestrival_add_test(kestrival_results_tests
    SOURCES results/results_test.cpp results/fleet_reference_test.cpp
    LIBS kestrival_results kestrival_json)
target_compile_definitions(kestrival_results_tests PRIVATE
    KESTRIVAL_REPORT_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/results/fixtures")
