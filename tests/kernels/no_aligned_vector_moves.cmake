# Fails when the object code of a Windows level build holds an aligned vector
# move (vmovaps, vmovapd, vmovdqa, vmovdqa32/64 or a non-temporal store):
# MinGW-w64's GCC may use one on a 32- or 64-byte stack slot that the Windows
# stack leaves misaligned, and the move would fault.
#   cmake -DOBJDUMP=<objdump> -DLIBS=a.a@@b.a -P no_aligned_vector_moves.cmake
string(REPLACE "@@" ";" LIBS "${LIBS}")
set(failures "")
foreach(lib IN LISTS LIBS)
    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${lib}"
        OUTPUT_VARIABLE code ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -d ${lib} failed (${status}): ${err}")
    endif()
    string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+vmov(aps|apd|dqa|dqa32|dqa64|ntps|ntpd|ntdq)[ \t][^\n]*"
        found "${code}")
    list(LENGTH found count)
    if(count GREATER 0)
        list(GET found 0 first)
        string(STRIP "${first}" first)
        string(APPEND failures "${lib}: ${count} aligned vector move(s), first: ${first}\n")
    endif()
    message(STATUS "${lib}: ${count} aligned vector moves")
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
