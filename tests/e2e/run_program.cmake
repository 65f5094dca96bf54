# Runs the built program once and checks what it did.
#   cmake -DPROG=<exe> [-DEMU=a@@b] [-DARGS=a@@b] -DWORKDIR=<dir> -DEXIT=<code>
#         [-DOUT_FILE=<file whose text stdout must equal>] [-DOUT_REGEX=r1|r2]
#         [-DERR_REGEX=r1|r2] [-DERR_EMPTY=1] [-DFILES=f1|f2] [-DNO_FILES=f1|f2]
#         [-DFILE_CONTAINS=file::text|...] -P run_program.cmake
# Lists use "@@" so that they survive the trip through add_test; in ARGS the
# element "<empty>" stands for an empty argument.
foreach(var EMU ARGS OUT_REGEX ERR_REGEX FILES NO_FILES FILE_CONTAINS)
    string(REPLACE "@@" ";" ${var} "${${var}}")
endforeach()

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
# The command is spelled out in bracket arguments, which keep every argument
# as it is: empty ones, line breaks and semicolons included.
set(command "")
set(words ${EMU} "${PROG}" ${ARGS})
foreach(arg IN LISTS words)
    if(arg STREQUAL "<empty>")
        set(arg "")
    endif()
    string(APPEND command " [==[${arg}]==]")
endforeach()
cmake_language(EVAL CODE "execute_process(COMMAND ${command}
    WORKING_DIRECTORY [==[${WORKDIR}]==]
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)")

include("${CMAKE_CURRENT_LIST_DIR}/../check_run.cmake")

foreach(check IN LISTS FILE_CONTAINS)
    string(FIND "${check}" "::" at)
    string(SUBSTRING "${check}" 0 ${at} f)
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${check}" ${at} -1 text)
    if(NOT EXISTS "${WORKDIR}/${f}")
        string(APPEND failures "missing file ${f}\n")
        continue()
    endif()
    file(READ "${WORKDIR}/${f}" content)
    string(FIND "${content}" "${text}" found)
    if(found EQUAL -1)
        string(APPEND failures "${f} does not contain: ${text}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
