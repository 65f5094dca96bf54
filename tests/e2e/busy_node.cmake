# A node whose processors are busy with other work is never judged slow.
# With a loop bound to each processor the check uses, at the same priority,
# the check runs against a reference it would be slow against and answers
# that the node was busy (status 2), naming a processor that got clearly
# less than its time. The loops are started here and stopped here, by their
# process ids; each also ends by itself after a few minutes, so that none
# outlives a test that was killed.
#   cmake -DPROG=<exe> -DWORKDIR=<dir> -DTEMPLATE=<fleet_template.json> -P busy_node.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")

find_program(TASKSET taskset)
find_program(BASH bash)
if(NOT TASKSET OR NOT BASH)
    message("SKIPPED: taskset and bash are needed to bind a load to each processor")
    return()
endif()

# The machine as the check sees it: its CPU, level, and the processors its
# threads were bound to.
execute_process(COMMAND "${PROG}" --health -t 0.001 -o probe WORKING_DIRECTORY "${WORKDIR}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
if(NOT EXISTS "${WORKDIR}/probe.json")
    message(FATAL_ERROR "the probe wrote no report (status ${code})\n${out}${err}")
endif()
file(READ "${WORKDIR}/probe.json" report)
string(JSON cpu GET "${report}" cpu)
string(JSON optimized_isa GET "${report}" optimized_isa)
string(JSON processors GET "${report}" health levels 0 configuration threads)
set(ids "")
math(EXPR last "${processors} - 1")
foreach(t RANGE ${last})
    string(JSON id GET "${report}" health levels 0 configuration per_thread ${t} processor)
    string(JSON share TYPE "${report}" health levels 0 configuration per_thread ${t} cpu_share)
    if(NOT share STREQUAL "NUMBER")
        message(FATAL_ERROR "thread ${t}: cpu_share is ${share}, expected a number")
    endif()
    list(APPEND ids "${id}")
endforeach()
if("" IN_LIST ids)
    message("SKIPPED: the check's threads were not bound to processors, so no load can share them")
    return()
endif()

string(REPLACE "\\" "\\\\" cpu "${cpu}")
string(REPLACE "\"" "\\\"" cpu "${cpu}")
set(CPU "${cpu}")
set(LOGICAL "${processors}")
set(ISA "null")
if(NOT optimized_isa STREQUAL "")
    set(ISA "\"${optimized_isa}\"")
endif()
set(SINGLE 1e9)
set(ALL 1e9)
set(MAD 1)
file(READ "${TEMPLATE}" template)
string(CONFIGURE "${template}" slow @ONLY)
file(WRITE "${WORKDIR}/slow.json" "${slow}")

# One busy loop bound to each processor; bash's SECONDS ends it after five
# minutes whatever happens to this script.
set(loaders "")
foreach(id ${ids})
    execute_process(
        COMMAND "${BASH}" -c
            "\"$1\" -c \"$2\" \"$3\" -c 'while [ $SECONDS -lt 300 ]; do :; done' >/dev/null 2>&1 </dev/null & echo $!"
            load "${TASKSET}" "${id}" "${BASH}"
        OUTPUT_VARIABLE pid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(pid MATCHES "^[0-9]+$")
        list(APPEND loaders "${pid}")
    endif()
endforeach()

execute_process(COMMAND "${PROG}" --health -t 0.01 --reference slow.json
    WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
if(loaders)
    execute_process(COMMAND kill ${loaders})
endif()

list(LENGTH loaders started)
list(LENGTH ids wanted)
set(failures "")
if(NOT started EQUAL wanted)
    string(APPEND failures "${started} of ${wanted} loads started\n")
endif()
if(NOT code EQUAL 2)
    string(APPEND failures "exit status ${code}, expected 2\n")
endif()
if(out MATCHES "^UNKNOWN: busy node: processor ([0-9]+) got ([0-9]+)% of its time\n$")
    if(NOT CMAKE_MATCH_1 IN_LIST ids OR CMAKE_MATCH_2 GREATER_EQUAL 90)
        string(APPEND failures "processor ${CMAKE_MATCH_1} at ${CMAKE_MATCH_2}%\n")
    endif()
else()
    string(APPEND failures "standard output is not a busy node's line\n")
endif()
if(failures)
    message(FATAL_ERROR "${failures}--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
message("${out}")
