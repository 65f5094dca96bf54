# The processor topology, the CPU quota and the thread placement: on recorded
# sysfs and cgroup trees, on Windows information buffers built in memory, and
# live on the machine the tests run on; what stands under a file name.
set(kestrival_platform_test_sources platform/topology_test.cpp platform/live_topology_test.cpp
    platform/isa_test.cpp platform/cpu_name_arm_test.cpp platform/file_test.cpp
    platform/clock_probe_test.cpp support/scratch_folder.cpp)
if(WIN32)
    list(APPEND kestrival_platform_test_sources platform/windows_topology_test.cpp)
endif()
kestrival_add_test(kestrival_platform_tests
    SOURCES ${kestrival_platform_test_sources}
    LIBS kestrival_platform)
target_compile_definitions(kestrival_platform_tests PRIVATE
    KESTRIVAL_PLATFORM_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/platform/fixtures")
