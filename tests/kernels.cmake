# Tests of the kernel suite, run against both of its builds.
kestrival_add_test(kernels_test
    SOURCES
        kernels/init_test.cpp
        kernels/sequence_test.cpp
        kernels/kernel_facts_test.cpp
        kernels/calibration_test.cpp
        kernels/worker_test.cpp
        kernels/expected_checksums_test.cpp
        kernels/level_test.cpp
        kernels/screen_test.cpp
    LIBS kestrival_kernels)

# No build of the kernel suite holds a fused multiply-add instruction, and the
# check does find one in an object made with them.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(CMAKE_CROSSCOMPILING AND WIN32)
        find_program(KESTRIVAL_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
    else()
        find_program(KESTRIVAL_OBJDUMP NAMES objdump)
    endif()
    if(KESTRIVAL_OBJDUMP)
        get_property(kernel_builds GLOBAL PROPERTY KESTRIVAL_KERNEL_BUILDS)
        set(kernel_archives "")
        foreach(build ${kernel_builds})
            list(APPEND kernel_archives "$<TARGET_FILE:kestrival_kernels_${build}>")
        endforeach()
        string(REPLACE ";" "@@" kernel_archives "${kernel_archives}")
        add_test(NAME kernels.no_fused_multiply_add
            COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${KESTRIVAL_OBJDUMP}" "-DLIBS=${kernel_archives}"
                    -DKIND=fused_multiply_add -P "${CMAKE_CURRENT_SOURCE_DIR}/kernels/no_instructions.cmake")
        add_library(kestrival_fma_probe STATIC kernels/fma_probe.cpp)
        target_compile_options(kestrival_fma_probe PRIVATE -O2 -mfma)
        add_test(NAME kernels.no_fused_multiply_add_finds_one
            COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${KESTRIVAL_OBJDUMP}"
                    "-DLIBS=$<TARGET_FILE:kestrival_fma_probe>"
                    -DKIND=fused_multiply_add -P "${CMAKE_CURRENT_SOURCE_DIR}/kernels/no_instructions.cmake")
        set_tests_properties(kernels.no_fused_multiply_add_finds_one PROPERTIES WILL_FAIL TRUE)
        if(WIN32 AND TARGET kestrival_kernels_optimized_v3)
            add_test(NAME kernels.windows_levels_no_aligned_vector_moves
                COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${KESTRIVAL_OBJDUMP}"
                        "-DLIBS=$<TARGET_FILE:kestrival_kernels_optimized_v3>@@$<TARGET_FILE:kestrival_kernels_optimized_v4>"
                        -DKIND=aligned_vector_move -P "${CMAKE_CURRENT_SOURCE_DIR}/kernels/no_instructions.cmake")
        endif()
    endif()
endif()
