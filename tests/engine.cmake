kestrival_add_test(engine_tests
    SOURCES engine/context_test.cpp engine/progress_test.cpp engine/run_plan_test.cpp
            engine/statistics_test.cpp engine/validation_test.cpp engine/isa_test.cpp
            engine/repetitions_test.cpp engine/scheduler_test.cpp engine/health_test.cpp
            engine/clock_test.cpp engine/screen_test.cpp
    LIBS kestrival_engine)
# The version the engine must report: the project's own.
target_compile_definitions(engine_tests PRIVATE KESTRIVAL_VERSION="${PROJECT_VERSION}")
