# The text and file helpers shared by the reports, kestrival-compare and
# kestrival-fleet: CSV fields, single files and sets of files.
kestrival_add_test(kestrival_support_tests
    SOURCES
        support/text_test.cpp
        support/csv_test.cpp
        support/file_set_test.cpp
        support/safe_file_test.cpp
        support/prometheus_text_test.cpp
        support/scratch_folder.cpp
    LIBS kestrival_support)
