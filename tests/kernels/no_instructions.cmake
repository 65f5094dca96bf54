# Fails when the object code of the given archives holds an instruction of a
# kind that must not be there. Only instruction lines count: a symbol name may
# contain anything.
#   cmake -DOBJDUMP=<objdump> -DLIBS=a.a@@b.a -DKIND=<kind> -P no_instructions.cmake
# KIND:
#   fused_multiply_add    FMA3, FMA4 or AVX-512 fused multiply-adds: such an
#                         instruction rounds once where the source rounds twice,
#                         so that build would compute other bits than the rest.
#   fused_multiply_add_aarch64
#                         the same on AArch64: the scalar fmadd, fmsub, fnmadd,
#                         fnmsub; NEON's fmla, fmls (and the widening fmlal,
#                         fmlsl); SVE's fmla, fmls, fnmla, fnmls, fmad, fmsb,
#                         fnmad, fnmsb.
#   aligned_vector_move   vmovaps, vmovapd, vmovdqa, vmovdqa32/64 or a
#                         non-temporal store: MinGW-w64's GCC may use one on a
#                         32- or 64-byte stack slot that the Windows stack leaves
#                         misaligned, and the move would fault.
if(KIND STREQUAL "fused_multiply_add")
    set(pattern "v?f(n)?m(add|sub)[a-z0-9]*")
    set(what "fused multiply-add instruction(s)")
elseif(KIND STREQUAL "fused_multiply_add_aarch64")
    set(pattern "f(n)?m(add|sub|la|ls|ad|sb)[a-z0-9]*")
    set(what "fused multiply-add instruction(s)")
elseif(KIND STREQUAL "aligned_vector_move")
    set(pattern "vmov(aps|apd|dqa|dqa32|dqa64|ntps|ntpd|ntdq)")
    set(what "aligned vector move(s)")
else()
    message(FATAL_ERROR "unknown KIND \"${KIND}\": expected fused_multiply_add, fused_multiply_add_aarch64 or aligned_vector_move")
endif()
string(REPLACE "@@" ";" LIBS "${LIBS}")
set(failures "")
foreach(lib IN LISTS LIBS)
    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${lib}"
        OUTPUT_VARIABLE code ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -d ${lib} failed (${status}): ${err}")
    endif()
    string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+${pattern}[ \t][^\n]*" found "${code}")
    list(LENGTH found count)
    if(count GREATER 0)
        list(GET found 0 first)
        string(STRIP "${first}" first)
        string(APPEND failures "${lib}: ${count} ${what}, first: ${first}\n")
    endif()
    string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:" instructions "${code}")
    list(LENGTH instructions total)
    message(STATUS "${lib}: ${total} instructions, ${count} ${what}")
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
