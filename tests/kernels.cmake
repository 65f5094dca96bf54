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
set(fma_kind "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(fma_kind fused_multiply_add)
    if(CMAKE_CROSSCOMPILING AND WIN32)
        find_program(KESTRIVAL_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
    else()
        find_program(KESTRIVAL_OBJDUMP NAMES objdump)
    endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(fma_kind fused_multiply_add_aarch64)
    if(CMAKE_CROSSCOMPILING)
        find_program(KESTRIVAL_OBJDUMP NAMES aarch64-linux-gnu-objdump)
    else()
        find_program(KESTRIVAL_OBJDUMP NAMES objdump)
    endif()
endif()
if(fma_kind AND NOT KESTRIVAL_OBJDUMP)
    add_test(NAME kernels.no_fused_multiply_add
        COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no objdump for this architecture")
    set_tests_properties(kernels.no_fused_multiply_add PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
if(fma_kind AND KESTRIVAL_OBJDUMP)
    get_property(kernel_builds GLOBAL PROPERTY KESTRIVAL_KERNEL_BUILDS)
    set(kernel_archives "")
    foreach(build ${kernel_builds})
        list(APPEND kernel_archives "$<TARGET_FILE:kestrival_kernels_${build}>")
    endforeach()
    string(REPLACE ";" "@@" kernel_archives "${kernel_archives}")
    add_test(NAME kernels.no_fused_multiply_add
        COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${KESTRIVAL_OBJDUMP}" "-DLIBS=${kernel_archives}"
                -DKIND=${fma_kind} -P "${CMAKE_CURRENT_SOURCE_DIR}/kernels/no_instructions.cmake")
    # Each probe holds fused multiply-adds of one form only, so that the check
    # is known to find every form: on x86-64 FMA3; on AArch64 the scalar
    # fmadd, NEON's fmla and SVE's (fmla or fmad, as GCC picks).
    add_library(kestrival_fma_probe STATIC kernels/fma_probe.cpp)
    set(fma_probes kestrival_fma_probe)
    if(fma_kind STREQUAL "fused_multiply_add")
        target_compile_options(kestrival_fma_probe PRIVATE -O2 -mfma)
    else()
        target_compile_options(kestrival_fma_probe PRIVATE -O2)
        foreach(probe neon sve)
            add_library(kestrival_fma_probe_${probe} STATIC kernels/fma_probe.cpp)
            target_compile_definitions(kestrival_fma_probe_${probe} PRIVATE KESTRIVAL_FMA_PROBE_LOOP=1)
            list(APPEND fma_probes kestrival_fma_probe_${probe})
        endforeach()
        target_compile_options(kestrival_fma_probe_neon PRIVATE -O3 -march=armv8-a -ffp-contract=fast)
        target_compile_options(kestrival_fma_probe_sve PRIVATE -O3 -march=armv8.2-a+sve -ffp-contract=fast)
    endif()
    foreach(probe ${fma_probes})
        string(REPLACE "kestrival_fma_probe" "" suffix "${probe}")
        add_test(NAME kernels.no_fused_multiply_add_finds_one${suffix}
            COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${KESTRIVAL_OBJDUMP}" "-DLIBS=$<TARGET_FILE:${probe}>"
                    -DKIND=${fma_kind} -P "${CMAKE_CURRENT_SOURCE_DIR}/kernels/no_instructions.cmake")
        set_tests_properties(kernels.no_fused_multiply_add_finds_one${suffix} PROPERTIES WILL_FAIL TRUE)
    endforeach()
    if(WIN32 AND TARGET kestrival_kernels_optimized_v3)
        add_test(NAME kernels.windows_levels_no_aligned_vector_moves
            COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${KESTRIVAL_OBJDUMP}"
                    "-DLIBS=$<TARGET_FILE:kestrival_kernels_optimized_v3>@@$<TARGET_FILE:kestrival_kernels_optimized_v4>"
                    -DKIND=aligned_vector_move -P "${CMAKE_CURRENT_SOURCE_DIR}/kernels/no_instructions.cmake")
    endif()
endif()
