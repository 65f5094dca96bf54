# Runs the built program once and checks what it did.
#   cmake -DPROG=<exe> [-DEMU=a@@b] [-DARGS=a@@b] -DWORKDIR=<dir> -DEXIT=<code>
#         [-DOUT_FILE=<file whose text stdout must equal>] [-DOUT_REGEX=r1|r2]
#         [-DERR_REGEX=r1|r2] [-DERR_EMPTY=1] [-DFILES=f1|f2] [-DNO_FILES=f1|f2]
#         -P run_program.cmake
# Lists use "@@" so that they survive the trip through add_test.
foreach(var EMU ARGS OUT_REGEX ERR_REGEX FILES NO_FILES)
    string(REPLACE "@@" ";" ${var} "${${var}}")
endforeach()

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${EMU} "${PROG}" ${ARGS}
    WORKING_DIRECTORY "${WORKDIR}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)

# The Windows program writes text-mode console output: compare with LF only.
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" err "${err}")
set(failures "")

if(NOT "${code}" STREQUAL "${EXIT}")
    string(APPEND failures "exit status ${code}, expected ${EXIT}\n")
endif()
if(OUT_FILE)
    file(READ "${OUT_FILE}" expected)
    if(NOT "${out}" STREQUAL "${expected}")
        string(APPEND failures "standard output differs from ${OUT_FILE}\n")
    endif()
endif()
foreach(regex IN LISTS OUT_REGEX)
    if(NOT "${out}" MATCHES "${regex}")
        string(APPEND failures "standard output does not match: ${regex}\n")
    endif()
endforeach()
foreach(regex IN LISTS ERR_REGEX)
    if(NOT "${err}" MATCHES "${regex}")
        string(APPEND failures "standard error does not match: ${regex}\n")
    endif()
endforeach()
if(ERR_EMPTY AND NOT "${err}" STREQUAL "")
    string(APPEND failures "standard error is not empty\n")
endif()
foreach(f IN LISTS FILES)
    if(NOT EXISTS "${WORKDIR}/${f}")
        string(APPEND failures "missing file ${f}\n")
    endif()
endforeach()
foreach(f IN LISTS NO_FILES)
    if(EXISTS "${WORKDIR}/${f}")
        string(APPEND failures "unexpected file ${f}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
