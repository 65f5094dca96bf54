# The man pages: each renders cleanly, and lists the options its program's
# help lists (run under the cross-compiling emulator when there is one).
foreach(program IN LISTS KESTRIVAL_PROGRAMS)
    set(page "${PROJECT_BINARY_DIR}/man/${program}.1")
    add_test(NAME man.${program}.renders
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/man/renders.sh" "${page}")
    add_test(NAME man.${program}.options_match_help
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/man/options_match_help.sh" "${page}"
                ${CMAKE_CROSSCOMPILING_EMULATOR} "$<TARGET_FILE:${program}>")
    set_tests_properties(man.${program}.renders PROPERTIES SKIP_RETURN_CODE 77
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/man")
endforeach()
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/man")

# A program left out of KESTRIVAL_PROGRAMS has no man page and is not checked
# in the packages.
if(KESTRIVAL_UNLISTED_PROGRAMS)
    add_test(NAME man.every_program_listed COMMAND sh -c
        "echo 'not in KESTRIVAL_PROGRAMS: ${KESTRIVAL_UNLISTED_PROGRAMS}'; exit 1")
endif()
