# Runs kestrival-compare once and checks what it did.
#   cmake -DPROG=<exe> [-DEMU=a@@b] [-DARGS=a@@b] -DWORKDIR=<dir> -DEXIT=<code>
#         [-DEMPTY_OUTPUT=1] (passes -o "" before ARGS)
#         [-DOUT_FILE=<file whose text stdout must equal>] [-DOUT_REGEX=r1@@r2]
#         [-DERR_REGEX=r1@@r2] [-DERR_EMPTY=1] [-DFILES=f1@@f2] [-DNO_FILES=f1@@f2]
#         [-DPAGE_FILE=<file whose bytes the page written as page.html must equal>]
#         [-DPAGE=<written page> -DXMLLINT=<xmllint> -DCHARTS=<number of <svg> charts>]
#         [-DCOPY=f1@@f2] (reports copied into the folder first; they must stay unchanged)
#         [-DLINKS=name>link@@...] (hard links made in the folder after the copies)
#         [-DMUTATE=<report> -DEDITS=regex1@@replacement1@@...] (the report with each
#             regular expression replaced, written to the folder as mutated.json; @DEEP@ in
#             it becomes an array nested DEEP levels deep, @OPEN@ only the opening brackets)
#         [-DFIFO=<name>] (a FIFO made in the folder and read while the program runs,
#             into <name>.read; POSIX)
#         [-DCHAR_DEVICE=<path>] (must still be a character device after the run; POSIX)
#         [-DRUN_TIMEOUT=<seconds>] (the run must end within it)
#         -P run_compare.cmake
# Lists use "@@" so that they survive the trip through add_test.
cmake_minimum_required(VERSION 3.25)
foreach(var EMU ARGS OUT_REGEX ERR_REGEX FILES NO_FILES COPY LINKS EDITS)
    string(REPLACE "@@" ";" ${var} "${${var}}")
endforeach()

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
set(inputs "")
foreach(f IN LISTS COPY)
    file(COPY "${f}" DESTINATION "${WORKDIR}")
    get_filename_component(name "${f}" NAME)
    list(APPEND inputs "${name}")
endforeach()
foreach(pair IN LISTS LINKS)
    string(REPLACE ">" ";" pair "${pair}")
    list(GET pair 0 original)
    list(GET pair 1 link)
    file(CREATE_LINK "${WORKDIR}/${original}" "${WORKDIR}/${link}")
    list(APPEND FILES "${link}")
endforeach()
list(APPEND FILES ${inputs})
if(MUTATE)
    file(READ "${MUTATE}" report)
    list(LENGTH EDITS edit_count)
    if(edit_count GREATER 0)
        math(EXPR last "${edit_count} - 1")
        foreach(i RANGE 0 ${last} 2)
            math(EXPR j "${i} + 1")
            list(GET EDITS ${i} regex)
            list(GET EDITS ${j} replacement)
            string(REGEX REPLACE "${regex}" "${replacement}" edited "${report}")
            if(edited STREQUAL report)
                message(FATAL_ERROR "the edit ${regex} changes nothing in ${MUTATE}")
            endif()
            set(report "${edited}")
        endforeach()
    endif()
    if(DEEP)
        string(REPEAT "[" ${DEEP} open)
        string(REPEAT "]" ${DEEP} close)
        string(REPLACE "@DEEP@" "${open}${close}" report "${report}")
        string(REPLACE "@OPEN@" "${open}" report "${report}")
    endif()
    file(WRITE "${WORKDIR}/mutated.json" "${report}")
    list(APPEND FILES mutated.json)
endif()

set(limit "")
if(RUN_TIMEOUT)
    set(limit TIMEOUT ${RUN_TIMEOUT})
endif()
set(wrapper "")
if(FIFO)
    execute_process(COMMAND mkfifo "${WORKDIR}/${FIFO}" RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
        message(FATAL_ERROR "cannot make the FIFO ${FIFO}")
    endif()
    # The reader starts first and takes whatever the program writes; it
    # gives up after a while if the FIFO was replaced and nothing ever comes.
    # (Lines, not semicolons, part the shell's commands: a semicolon would
    # split the list.)
    set(wrapper sh -c "timeout 20 cat '${FIFO}' > '${FIFO}.read' &\n\"$@\"\nstatus=$?\nwait\nexit $status" sh)
    list(APPEND FILES "${FIFO}" "${FIFO}.read")
endif()
if(EMPTY_OUTPUT)
    execute_process(COMMAND ${wrapper} ${EMU} "${PROG}" -o "" ${ARGS}
        WORKING_DIRECTORY "${WORKDIR}" ${limit}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
else()
    execute_process(COMMAND ${wrapper} ${EMU} "${PROG}" ${ARGS}
        WORKING_DIRECTORY "${WORKDIR}" ${limit}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/../check_run.cmake")
if(RUN_TIMEOUT AND code MATCHES "timeout")
    string(APPEND failures "the run did not end within ${RUN_TIMEOUT} s\n")
endif()

# The reports given are never changed, whatever -o names.
foreach(f IN LISTS COPY)
    get_filename_component(name "${f}" NAME)
    file(READ "${f}" original)
    file(READ "${WORKDIR}/${name}" now)
    if(NOT original STREQUAL now)
        string(APPEND failures "the report ${name} was changed\n")
    endif()
endforeach()

if(FIFO)
    execute_process(COMMAND test -p "${WORKDIR}/${FIFO}" RESULT_VARIABLE still_fifo)
    if(NOT still_fifo EQUAL 0)
        string(APPEND failures "${FIFO} is no longer a FIFO\n")
    endif()
    file(READ "${WORKDIR}/${FIFO}.read" through_fifo)
    if(NOT through_fifo MATCHES "^<!DOCTYPE html>.*</html>\n$")
        string(APPEND failures "the page did not come through the FIFO whole\n")
    endif()
endif()
if(CHAR_DEVICE)
    execute_process(COMMAND test -c "${CHAR_DEVICE}" RESULT_VARIABLE still_device)
    if(NOT still_device EQUAL 0)
        string(APPEND failures "${CHAR_DEVICE} is no longer a character device\n")
    endif()
endif()

# Nothing else may be left in the folder: no temporary file of the page.
file(GLOB left RELATIVE "${WORKDIR}" "${WORKDIR}/*")
foreach(f IN LISTS left)
    if(NOT f IN_LIST FILES)
        string(APPEND failures "file left behind: ${f}\n")
    endif()
endforeach()

if(PAGE_FILE)
    file(READ "${PAGE_FILE}" expected_page HEX)
    file(READ "${WORKDIR}/page.html" written_page HEX)
    if(NOT written_page STREQUAL expected_page)
        string(APPEND failures "the page differs from ${PAGE_FILE}\n")
    endif()
endif()

# No attribute of the page's charts holds anything but a finite number where
# a number belongs: no "inf", "-inf" or "nan" from a value at the ends of a
# double's range.
if(PAGE AND EXISTS "${WORKDIR}/${PAGE}")
    file(READ "${WORKDIR}/${PAGE}" text)
    string(REGEX MATCHALL
        " (x|y|x1|y1|x2|y2|width|height|viewBox|transform)=\"[^\"]*\"" attributes "${text}")
    foreach(a IN LISTS attributes)
        if(a MATCHES "[iI][nN][fF]|[nN][aA][nN]")
            string(APPEND failures "a chart attribute is not a finite number:${a}\n")
            break()
        endif()
    endforeach()
endif()

# The page: an HTML parser reads it without complaint, it is well-formed XML
# as a whole, and every chart cut out of it is a well-formed SVG document.
if(PAGE AND XMLLINT AND EXISTS "${WORKDIR}/${PAGE}")
    set(page "${WORKDIR}/${PAGE}")
    execute_process(COMMAND "${XMLLINT}" --html --noout "${page}"
        OUTPUT_VARIABLE ignored ERROR_VARIABLE html_err RESULT_VARIABLE html_code)
    # Older HTML parsers of libxml2 know no SVG elements and say so for each
    # ("Tag svg invalid"); those notices are no fault of the page.
    string(REPLACE "\n" ";" html_lines "${html_err}")
    foreach(l IN LISTS html_lines)
        if(l MATCHES "parser error" AND NOT l MATCHES "Tag (svg|g|rect|line|text|title) invalid")
            string(APPEND failures "xmllint --html: ${l}\n")
        endif()
    endforeach()
    if(NOT html_code EQUAL 0)
        string(APPEND failures "xmllint --html failed (${html_code}): ${html_err}\n")
    endif()
    execute_process(COMMAND "${XMLLINT}" --noout "${page}"
        ERROR_VARIABLE xml_err RESULT_VARIABLE xml_code)
    if(NOT xml_code EQUAL 0)
        string(APPEND failures "the page is not well-formed XML: ${xml_err}\n")
    endif()

    file(READ "${page}" text)
    set(charts 0)
    while(TRUE)
        string(FIND "${text}" "<svg" start)
        if(start EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${text}" ${start} -1 text)
        string(FIND "${text}" "</svg>" stop)
        if(stop EQUAL -1)
            string(APPEND failures "an <svg> element is not closed\n")
            break()
        endif()
        math(EXPR length "${stop} + 6")
        string(SUBSTRING "${text}" 0 ${length} chart)
        string(SUBSTRING "${text}" ${length} -1 text)
        math(EXPR charts "${charts} + 1")
        file(WRITE "${WORKDIR}/chart.svg" "${chart}")
        execute_process(COMMAND "${XMLLINT}" --noout "${WORKDIR}/chart.svg"
            ERROR_VARIABLE svg_err RESULT_VARIABLE svg_code)
        file(REMOVE "${WORKDIR}/chart.svg")
        if(NOT svg_code EQUAL 0)
            string(APPEND failures "chart ${charts} is not well-formed SVG: ${svg_err}\n")
        endif()
    endwhile()
    if(DEFINED CHARTS AND NOT charts EQUAL CHARTS)
        string(APPEND failures "${charts} charts in the page, expected ${CHARTS}\n")
    endif()
endif()

if(failures)
    message(FATAL_ERROR "${failures}--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
