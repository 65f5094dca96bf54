# The text and file helpers shared by the reports and kestrival-compare.
kestrival_add_test(kestrival_support_tests
    SOURCES
        support/text_test.cpp
        support/safe_file_test.cpp
        support/scratch_folder.cpp
    LIBS kestrival_support)
