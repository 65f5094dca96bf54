# Runs kestrival-compare once and checks what it did.
#   cmake -DPROG=<exe> [-DEMU=a@@b] [-DARGS=a@@b] -DWORKDIR=<dir> -DEXIT=<code>
#         [-DEMPTY_OUTPUT=1] (passes -o "" before ARGS)
#         [-DOUT_FILE=<file whose text stdout must equal>] [-DOUT_REGEX=r1@@r2]
#         [-DERR_REGEX=r1@@r2] [-DERR_EMPTY=1] [-DFILES=f1@@f2] [-DNO_FILES=f1@@f2]
#         [-DPAGE=<written page> -DXMLLINT=<xmllint> -DCHARTS=<number of <svg> charts>]
#         -P run_compare.cmake
# Lists use "@@" so that they survive the trip through add_test.
cmake_minimum_required(VERSION 3.25)
foreach(var EMU ARGS OUT_REGEX ERR_REGEX FILES NO_FILES)
    string(REPLACE "@@" ";" ${var} "${${var}}")
endforeach()

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
if(EMPTY_OUTPUT)
    execute_process(COMMAND ${EMU} "${PROG}" -o "" ${ARGS}
        WORKING_DIRECTORY "${WORKDIR}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
else()
    execute_process(COMMAND ${EMU} "${PROG}" ${ARGS}
        WORKING_DIRECTORY "${WORKDIR}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/../check_run.cmake")

# Nothing else may be left in the folder: no temporary file of the page.
file(GLOB left RELATIVE "${WORKDIR}" "${WORKDIR}/*")
foreach(f IN LISTS left)
    if(NOT f IN_LIST FILES)
        string(APPEND failures "file left behind: ${f}\n")
    endif()
endforeach()

# The page: an HTML parser reads it without complaint, it is well-formed XML
# as a whole, and every chart cut out of it is a well-formed SVG document.
if(PAGE AND EXISTS "${WORKDIR}/${PAGE}")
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
