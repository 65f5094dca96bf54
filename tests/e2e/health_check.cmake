# The health check through its reports and the fleet's reference. A check
# with -o writes the three reports and nothing else; its JSON report shows
# one thread bound to each logical processor at every level this machine
# supports. References made for this machine (its CPU, logical cores and
# level, read from that report) then find it slow against a fleet median far
# above it, and healthy against one far below.
#   cmake -DPROG=<exe> [-DEMU=a@@b] -DWORKDIR=<dir> -DTEMPLATE=<fleet_template.json>
#         [-DCOMPARE=<kestrival-compare, to read the report>] -P health_check.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "@@" ";" EMU "${EMU}")
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
set(failures "")

# Runs the check with the arguments; sets out (one line expected), err, code.
# (string(JSON GET) reads null as an empty text.) A millisecond per kernel:
# the references below lie far above and far below any rate measured.
macro(check)
    execute_process(COMMAND ${EMU} "${PROG}" --health -t 0.001 ${ARGN}
        WORKING_DIRECTORY "${WORKDIR}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
endmacro()
macro(expect what)
    if(NOT (${ARGN}))
        string(APPEND failures "${what}\n")
    endif()
endmacro()

check(-o check)
expect("exit status ${code}, expected 0" code EQUAL 0)
file(GLOB written RELATIVE "${WORKDIR}" "${WORKDIR}/*")
list(SORT written)
list(JOIN written ", " written)
expect("files written: ${written}" written STREQUAL "check.html, check.json, check.txt")
if(NOT EXISTS "${WORKDIR}/check.json")
    message(FATAL_ERROR "${failures}--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
file(READ "${WORKDIR}/check.json" report)
string(JSON logical GET "${report}" logical_cores)
string(JSON level_count LENGTH "${report}" health levels)
string(JSON supported LENGTH "${report}" isa_levels)
set(levels_run ${supported})
if(supported EQUAL 0)
    set(levels_run 1)  # a build without levels runs its one Optimized build
endif()
expect("${level_count} levels in the report, expected ${levels_run}" level_count EQUAL levels_run)
set(level_words "levels")
if(levels_run EQUAL 1)
    set(level_words "level")
endif()
set(ok_line "^OK: ${logical} processors?, ${levels_run} ${level_words} validated; Single core [0-9]+(\\.[0-9]+)? MFLOPS\n$")
if(NOT out MATCHES "${ok_line}")
    string(APPEND failures "standard output does not match ${ok_line}\n")
endif()

string(JSON schema GET "${report}" schema)
string(JSON mode GET "${report}" mode)
string(JSON passed GET "${report}" validation passed)
string(JSON verdict GET "${report}" health verdict line)
string(JSON verdict_status GET "${report}" health verdict exit_status)
string(JSON dispatched GET "${report}" health dispatched_isa)
string(JSON optimized_isa GET "${report}" optimized_isa)
expect("schema ${schema}" schema EQUAL 1)
expect("mode ${mode}" mode STREQUAL "Health")
expect("validation did not pass" passed STREQUAL "ON")
if(NOT "${verdict}\n" STREQUAL "${out}")
    string(APPEND failures "verdict \"${verdict}\" is not the line printed\n")
endif()
expect("verdict status ${verdict_status}" verdict_status EQUAL 0)
expect("dispatched ${dispatched}, optimized_isa ${optimized_isa}"
    dispatched STREQUAL optimized_isa)
# The Optimized build's Single core (one thread) and Multi core (every
# logical processor, the dispatched level) for every reader of the report.
string(JSON single_threads GET "${report}" builds 1 configurations 0 threads)
string(JSON multi_name GET "${report}" builds 1 configurations 1 configuration)
string(JSON multi_threads GET "${report}" builds 1 configurations 1 threads)
expect("Single core threads ${single_threads}" single_threads EQUAL 1)
expect("${multi_name} threads ${multi_threads}"
    multi_name STREQUAL "Multi core" AND multi_threads EQUAL logical)

# Every level: one started thread bound to each logical processor, each
# processor once, every rate measured, and that level's validation passed.
math(EXPR last_level "${level_count} - 1")
math(EXPR last_thread "${logical} - 1")
foreach(l RANGE ${last_level})
    string(JSON isa GET "${report}" health levels ${l} isa)
    if(supported GREATER 0)
        string(JSON expected_isa GET "${report}" isa_levels ${l})
    else()
        set(expected_isa "")
    endif()
    expect("level ${l} is ${isa}, expected ${expected_isa}" isa STREQUAL expected_isa)
    string(JSON level_passed GET "${report}" health levels ${l} validation passed)
    expect("${isa}: validation did not pass" level_passed STREQUAL "ON")
    string(JSON threads GET "${report}" health levels ${l} configuration threads)
    string(JSON listed LENGTH "${report}" health levels ${l} configuration per_thread)
    expect("${isa}: ${threads} threads, ${listed} listed, expected ${logical}"
        threads EQUAL logical AND listed EQUAL logical)
    set(seen "")
    foreach(t RANGE ${last_thread})
        string(JSON started GET "${report}" health levels ${l} configuration per_thread ${t} started)
        string(JSON cpu GET "${report}" health levels ${l} configuration per_thread ${t} processor)
        string(JSON cpu_type TYPE "${report}" health levels ${l} configuration per_thread ${t} processor)
        string(JSON rate GET "${report}" health levels ${l} configuration per_thread ${t} rates 0)
        string(JSON share GET "${report}" health levels ${l} configuration per_thread ${t} cpu_share)
        expect("${isa}: thread ${t} cpu_share ${share}" share GREATER 0 AND share LESS_EQUAL 1)
        expect("${isa}: thread ${t} did not start" started STREQUAL "ON")
        expect("${isa}: thread ${t} ran unbound" cpu_type STREQUAL "NUMBER")
        expect("${isa}: processor ${cpu} twice" NOT cpu IN_LIST seen)
        expect("${isa}: thread ${t} kernel 1 rate ${rate}" rate GREATER 0)
        list(APPEND seen "${cpu}")
    endforeach()
endforeach()

# Every reader of schema 1 reads the check's report: kestrival-compare shows
# its mode and both measured configurations.
if(COMPARE)
    execute_process(COMMAND ${EMU} "${COMPARE}" check.json WORKING_DIRECTORY "${WORKDIR}"
        OUTPUT_VARIABLE table ERROR_VARIABLE compare_err RESULT_VARIABLE compare_code)
    string(REPLACE "\r\n" "\n" table "${table}")
    if(NOT compare_code EQUAL 0 OR NOT table MATCHES "\n1  check  Health  "
       OR NOT table MATCHES "\nOptimized +Single core +[0-9.]+\nOptimized +Multi core +[0-9.]+\n")
        string(APPEND failures "kestrival-compare on the report: status ${compare_code}\n"
                               "${table}${compare_err}\n")
    endif()
endif()

# References for this machine, from the template's placeholders.
string(JSON cpu GET "${report}" cpu)
string(REPLACE "\\" "\\\\" cpu "${cpu}")
string(REPLACE "\"" "\\\"" cpu "${cpu}")
set(ISA "null")
if(NOT optimized_isa STREQUAL "")
    set(ISA "\"${optimized_isa}\"")
endif()
set(CPU "${cpu}")
set(LOGICAL "${logical}")
file(READ "${TEMPLATE}" template)
set(SINGLE 1e9)
set(ALL 1e9)
set(MAD 1)
string(CONFIGURE "${template}" slow @ONLY)
file(WRITE "${WORKDIR}/slow.json" "${slow}")
set(SINGLE 1)
set(ALL 1)
set(MAD 0.1)
string(CONFIGURE "${template}" fast @ONLY)
file(WRITE "${WORKDIR}/fast.json" "${fast}")

# On a machine shared with other work the check may find that it did not
# get its processors: then it judges no speed and says so (status 2).
set(busy_line "^UNKNOWN: busy node: processor [0-9]+ got [0-9]+% of its time\n$")
check(--reference slow.json)
set(score "[0-9]+(\\.[0-9]+)? MFLOPS, 100% below the fleet median 1000000000 \\(z -[0-9.]+\\)")
set(slow_line "^SLOW: Single core score ${score}; all-processor score ${score}\n$")
if(NOT (code EQUAL 1 AND out MATCHES "${slow_line}") AND
   NOT (code EQUAL 2 AND out MATCHES "${busy_line}"))
    string(APPEND failures "slow reference: exit status ${code} and standard output match "
                           "neither ${slow_line} (1) nor ${busy_line} (2)\n")
endif()

check(--reference fast.json)
set(fast_line "^OK: ${logical} processors?, ${levels_run} ${level_words} validated; Single core [0-9]+(\\.[0-9]+)? MFLOPS, (more than )?[0-9]+% above the fleet median\n$")
if(NOT (code EQUAL 0 AND out MATCHES "${fast_line}") AND
   NOT (code EQUAL 2 AND out MATCHES "${busy_line}"))
    string(APPEND failures "fast reference: exit status ${code} and standard output match "
                           "neither ${fast_line} (0) nor ${busy_line} (2)\n")
endif()

# A reference that is a FIFO with no writer is refused at once, never waited
# for (the check has a timeout of its own on a node: it must not spend it here).
if(NOT WIN32 AND NOT EMU)
    find_program(MKFIFO mkfifo)
    if(MKFIFO)
        execute_process(COMMAND "${MKFIFO}" "${WORKDIR}/fifo.json" RESULT_VARIABLE made)
        if(made EQUAL 0)
            execute_process(COMMAND "${PROG}" --health -t 0.001 --reference fifo.json
                WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
            expect("FIFO reference: exit status ${code}, expected 2" code EQUAL 2)
            if(NOT out MATCHES "^UNKNOWN: cannot read the reference \"fifo.json\": not a regular file")
                string(APPEND failures "FIFO reference: standard output ${out}")
            endif()
        endif()
    endif()
endif()

if(failures)
    message(FATAL_ERROR "${failures}--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
