# Fails when the object code of any kernel-suite build holds a fused
# multiply-add instruction (FMA3, FMA4 or AVX-512 forms): such an instruction
# rounds once where the source rounds twice, so that build would compute other
# bits than the rest.
#   cmake -DOBJDUMP=<objdump> -DLIBS=a.a@@b.a -P no_fused_multiply_add.cmake
string(REPLACE "@@" ";" LIBS "${LIBS}")
set(failures "")
foreach(lib IN LISTS LIBS)
    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${lib}"
        OUTPUT_VARIABLE code ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -d ${lib} failed (${status}): ${err}")
    endif()
    # Only instruction lines count: a symbol name may contain anything.
    string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+v?f(n)?m(add|sub)[a-z0-9]*[ \t][^\n]*" found "${code}")
    list(LENGTH found count)
    if(count GREATER 0)
        list(GET found 0 first)
        string(STRIP "${first}" first)
        string(APPEND failures "${lib}: ${count} fused multiply-add instruction(s), first: ${first}\n")
    endif()
    string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:" instructions "${code}")
    list(LENGTH instructions total)
    message(STATUS "${lib}: ${total} instructions, ${count} fused multiply-add")
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
