# Tests of the kernel suite, run against both of its builds.
kestrival_add_test(kernels_test
    SOURCES
        kernels/init_test.cpp
        kernels/sequence_test.cpp
        kernels/kernel_facts_test.cpp
        kernels/calibration_test.cpp
        kernels/worker_test.cpp
        kernels/expected_checksums_test.cpp
    LIBS kestrival_kernels)
