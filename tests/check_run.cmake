# The checks every end-to-end script makes of one run of a program, included
# by those scripts right after the run. Reads out, err and code (the run's
# standard output and error and its exit status) and the script's options
# EXIT, OUT_FILE, OUT_REGEX, ERR_REGEX, ERR_EMPTY, FILES, NO_FILES (lists
# already split) and NO_OTHER_FILES (the working folder holds nothing but
# FILES, hidden files included); sets failures to one line per fault, for the script to add
# its own checks to.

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
if(NO_OTHER_FILES)
    file(GLOB present RELATIVE "${WORKDIR}" "${WORKDIR}/*")
    foreach(f IN LISTS FILES)
        list(REMOVE_ITEM present "${f}")
    endforeach()
    if(present)
        string(APPEND failures "unexpected files in the working folder: ${present}\n")
    endif()
endif()
