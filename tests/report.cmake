# The report writers, tested on hand-built results records.
kestrival_add_test(kestrival_report_tests
    SOURCES
        report/report_fixtures.cpp
        report/text_report_test.cpp
        report/html_report_test.cpp
        report/report_file_test.cpp
        report/json_report_test.cpp
        report/metrics_test.cpp
        support/scratch_folder.cpp
    LIBS kestrival_report kestrival_json kestrival_support)
target_compile_definitions(kestrival_report_tests PRIVATE
    KESTRIVAL_METRICS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/report/golden")
