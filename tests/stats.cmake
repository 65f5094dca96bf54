# The statistics library against values worked out by hand or computed
# independently (tests/stats/reference_values.py).
kestrival_add_test(stats_tests
    SOURCES stats/stats_test.cpp stats/robust_stats_test.cpp stats/judgement_test.cpp
    LIBS kestrival_stats)
