# The README and docs/: their links, the source paths and program options
# they name, and their quick examples run as written against the programs of
# this build (tests/docs/check_docs.py says how). The examples are shell
# commands for the build machine, so native builds run them; a sanitized
# build's programs are the same code, already run by its other tests.
if(CMAKE_CROSSCOMPILING OR WIN32 OR KESTRIVAL_SANITIZE)
    return()
endif()
foreach(program IN LISTS KESTRIVAL_PROGRAMS)
    if(NOT TARGET ${program})
        return()
    endif()
endforeach()
file(GLOB doc_pages RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md")
find_program(KESTRIVAL_PYTHON3 python3)
if(NOT KESTRIVAL_PYTHON3)
    add_test(NAME docs.commands COMMAND sh -c "echo 'SKIPPED: python3 is not installed'; exit 77")
else()
    add_test(NAME docs.commands
        COMMAND "${KESTRIVAL_PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/docs/check_docs.py"
                --source "${PROJECT_SOURCE_DIR}"
                --work "${CMAKE_CURRENT_BINARY_DIR}/docs/work"
                --bin "$<TARGET_FILE_DIR:kestrival>"
                --bin "$<TARGET_FILE_DIR:kestrival-compare>"
                --bin "$<TARGET_FILE_DIR:kestrival-fleet>"
                README.md ${doc_pages})
endif()
set_tests_properties(docs.commands PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
