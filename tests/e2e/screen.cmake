# The processor screen end to end, through the fault seam's program: a fault
# in one repetition on one processor is reported there with its kernel,
# level, round and repetition, and the reproduction line, run with the seam,
# finds it again; a processor that computes a whole case wrong is found by the
# others' agreement, and with only two processors by running the case again;
# the duration is kept within a second; a clean screen says OK and writes
# only its JSON report. A failing screen's metrics count its wrong results
# on the processor that computed them, and kestrival-fleet reads the real
# reports: the failing processor under wrong results with its reproduction
# line. Short: a few kernels for a second or two.
#   cmake -DPROG=<kestrival> -DSEAM=<kestrival_fault_seam> [-DFLEET=<kestrival-fleet>]
#         [-DEMU=a@@b] -DWORKDIR=<dir> -P screen.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "@@" ";" EMU "${EMU}")
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
set(failures "")

macro(screen program)
    execute_process(COMMAND ${EMU} "${program}" --screen ${ARGN}
        WORKING_DIRECTORY "${WORKDIR}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
endmacro()
macro(expect what)
    if(NOT (${ARGN}))
        string(APPEND failures "${what}\n--- stdout ---\n${out}--- stderr ---\n${err}\n")
    endif()
endmacro()
macro(read_report name)
    set(report "{}")
    if(EXISTS "${WORKDIR}/${name}.json")
        file(READ "${WORKDIR}/${name}.json" report)
    else()
        string(APPEND failures "no report ${name}.json\n")
    endif()
endmacro()

# A clean screen of the release program: OK, status 0, only the report.
screen("${PROG}" --duration 2s --kernel 3 --seed 7 -o clean)
expect("clean: status ${code}, expected 0" code EQUAL 0)
expect("clean: line" out MATCHES "^OK: screened [0-9]+ processors? at [0-9]+ levels? for [0-9]+ s, [0-9]+ rounds?, [0-9]+ repetitions checked, no miscompare\n$")
file(GLOB written RELATIVE "${WORKDIR}" "${WORKDIR}/*")
expect("clean: files written: ${written}" written STREQUAL "clean.json")
read_report(clean)
string(JSON mode ERROR_VARIABLE e GET "${report}" mode)
string(JSON passed ERROR_VARIABLE e GET "${report}" validation passed)
string(JSON seed ERROR_VARIABLE e GET "${report}" screen seed)
string(JSON elapsed ERROR_VARIABLE e GET "${report}" screen elapsed_seconds)
string(JSON kernel ERROR_VARIABLE e GET "${report}" screen kernels 0)
string(JSON status ERROR_VARIABLE e GET "${report}" screen verdict status)
string(JSON logical ERROR_VARIABLE e GET "${report}" logical_cores)
string(JSON screened ERROR_VARIABLE e LENGTH "${report}" screen processors)
expect("clean: mode ${mode}" mode STREQUAL "Screen")
expect("clean: passed ${passed}" passed STREQUAL "ON")
expect("clean: seed ${seed}" seed EQUAL 7)
expect("clean: kernel ${kernel}" kernel EQUAL 3)
expect("clean: verdict ${status}" status STREQUAL "OK")
expect("clean: ${screened} processors screened of ${logical}" screened EQUAL logical)
# The duration within a second.
expect("clean: elapsed ${elapsed} s for 2 s" elapsed GREATER_EQUAL 2 AND elapsed LESS 3)

# The processors the seam's runs use: the last two this machine has.
math(EXPR p1 "${logical} - 1")
math(EXPR p0 "${logical} - 2")
if(p0 LESS 0)
    message("SKIPPED: one logical processor; the screen's cross-checks need two")
    return()
endif()
string(JSON level ERROR_VARIABLE e GET "${report}" screen levels 0)

# One repetition wrong on one processor.
set(fault "${p1}:${level}:13:1:3:17")
# Every round on round 3's data, so that the fault comes in the first round
# however slowly the program runs (an emulator, a loaded machine), and in
# every round after it: the count is one or more, all on that processor.
screen("${SEAM}" --duration 2s --processors ${p0},${p1} --kernel 13 --round 3 --fault ${fault} -o one
    --metrics one.prom)
expect("one fault: status ${code}, expected 1" code EQUAL 1)
expect("one fault: line" out MATCHES "^FAIL: processor ${p1} [^\n]*computed wrong results: [0-9]+ miscompares? on 1 processor. first: kernel 13 at ${level}, round 3\n$")
read_report(one)
set(reproduce "kestrival --screen --seed 1 --round 3 --processors ${p1} --isa ${level} --kernel 13 --duration 60s")
foreach(field_value processor=${p1} isa=${level} kernel=13 pass=1 round=3 repetition=17 seed=1
        xor_mask=0x0000000000080000 "reproduce=${reproduce}")
    string(REGEX MATCH "^[^=]+" field "${field_value}")
    string(REGEX REPLACE "^[^=]+=" "" value "${field_value}")
    string(JSON got ERROR_VARIABLE e GET "${report}" screen failures 0 ${field})
    expect("one fault: ${field} ${got}, expected ${value}" got STREQUAL value)
endforeach()
string(JSON passed ERROR_VARIABLE e GET "${report}" validation passed)
expect("one fault: validation passed ${passed}" passed STREQUAL "OFF")
string(JSON count ERROR_VARIABLE e GET "${report}" screen failure_count)
expect("one fault: failure_count ${count}" count GREATER_EQUAL 1)
set(metrics "")
if(EXISTS "${WORKDIR}/one.prom")
    file(READ "${WORKDIR}/one.prom" metrics)
endif()
expect("one fault: metrics status" metrics MATCHES "\nkestrival_screen_status 1\n")
expect("one fault: metrics count on ${p1}" metrics MATCHES
    "\nkestrival_wrong_results_total{kind=\"screen\",processor=\"${p1}\",level=\"${level}\"} ${count}\n")
expect("one fault: metrics count on ${p0}" metrics MATCHES
    "\nkestrival_wrong_results_total{kind=\"screen\",processor=\"${p0}\",level=\"${level}\"} 0\n")

# The fleet reads both real reports: the failing processor under wrong
# results, with the case and the line that reproduces it.
if(FLEET)
    execute_process(COMMAND ${EMU} "${FLEET}" clean.json one.json
        WORKING_DIRECTORY "${WORKDIR}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
    string(REPLACE "\r\n" "\n" out "${out}")
    expect("fleet: status ${code}, expected 3" code EQUAL 3)
    string(REPLACE "." "\\." reproduce_regex "${reproduce}")
    expect("fleet: wrong results line" out MATCHES
        "\nWRONG RESULTS +[^\n]*screen: processor ${p1} [^\n]*level ${level}, kernel 13, pass 1, round 3, repetition 17[^\n]*reproduce: ${reproduce_regex}")
endif()

# The reproduction line, with the seam's fault, finds it again.
string(REPLACE " " ";" again "${reproduce}")
list(REMOVE_AT again 0 1)
list(REMOVE_ITEM again 60s)
list(REMOVE_ITEM again --duration)
screen("${SEAM}" ${again} --duration 1s --fault ${fault})
expect("reproduced: status ${code}, expected 1" code EQUAL 1)
expect("reproduced: line" out MATCHES "^FAIL: processor ${p1} [^\n]*computed wrong results: [0-9]+ miscompares? on 1 processor. first: kernel 13 at ${level}, round 3\n$")

# A whole case wrong on one processor of two at one level: no majority, so
# the case runs again on each, and the one that then computes otherwise is
# the unstable one.
screen("${SEAM}" --duration 1s --processors ${p0},${p1} --isa ${level} --kernel 7 --round 2 --fault ${p1}:${level}:7:0:2:all -o two)
expect("two processors: status ${code}, expected 1" code EQUAL 1)
expect("two processors: line" out MATCHES "^FAIL: processor ${p1} [^\n]*computed wrong results: [0-9]+ miscompares? on 1 processor. first: kernel 7 at ${level}, round 2\n$")
read_report(two)
string(JSON unresolved ERROR_VARIABLE e LENGTH "${report}" screen unresolved)
expect("two processors: ${unresolved} unresolved" unresolved EQUAL 0)

# The same fault with a third processor: the two others outvote it.
if(logical GREATER_EQUAL 3)
    math(EXPR p2 "${logical} - 3")
    screen("${SEAM}" --duration 1s --processors ${p2},${p0},${p1} --isa ${level} --kernel 7 --round 2 --fault ${p0}:${level}:7:0:2:all)
    expect("three processors: status ${code}, expected 1" code EQUAL 1)
    expect("three processors: line" out MATCHES "^FAIL: processor ${p0} [^\n]*computed wrong results: [0-9]+ miscompares? on 1 processor. first: kernel 7 at ${level}, round 2\n$")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
