# kestrival-compare: reading reports, the console table and the page's
# charts on hand-written reports, and runs of the program (under Wine for the
# Windows build).
set(compare_fixtures "${CMAKE_CURRENT_SOURCE_DIR}/compare/fixtures")
kestrival_add_test(kestrival_compare_tests
    SOURCES compare/compare_test.cpp
    LIBS kestrival_compare)
target_compile_definitions(kestrival_compare_tests PRIVATE
    KESTRIVAL_COMPARE_FIXTURES="${compare_fixtures}")

find_program(KESTRIVAL_XMLLINT xmllint)
string(REPLACE ";" "@@" compare_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
function(kestrival_compare_run name)
    cmake_parse_arguments(ARG "" "EXIT" "ARGS;OUT_REGEX;ERR_REGEX;FILES;OPTIONS" ${ARGN})
    string(REPLACE ";" "@@" args "${ARG_ARGS}")
    string(REPLACE ";" "@@" out_regex "${ARG_OUT_REGEX}")
    string(REPLACE ";" "@@" err_regex "${ARG_ERR_REGEX}")
    string(REPLACE ";" "@@" files "${ARG_FILES}")
    add_test(NAME compare_e2e.${name}
        COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival-compare>"
                "-DEMU=${compare_emulator}" "-DARGS=${args}"
                "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/compare_e2e/${name}" "-DEXIT=${ARG_EXIT}"
                "-DOUT_REGEX=${out_regex}" "-DERR_REGEX=${err_regex}" "-DFILES=${files}"
                "-DXMLLINT=${KESTRIVAL_XMLLINT}" ${ARG_OPTIONS}
                -P "${CMAKE_CURRENT_SOURCE_DIR}/compare/run_compare.cmake")
    set_tests_properties(compare_e2e.${name} PROPERTIES TIMEOUT 120)
endfunction()

set(desk "${compare_fixtures}/desk.json")
set(lab "${compare_fixtures}/lab.json")
set(nothing_printed OUT_REGEX "^$")

kestrival_compare_run(help ARGS lab.json --help EXIT 0
    OUT_REGEX "^Usage: kestrival-compare \\[-o <page.html>\\] <run.json> \\[<run.json> \\.\\.\\.\\]\n"
    OPTIONS -DERR_EMPTY=1)
kestrival_compare_run(two_runs ARGS ${desk} ${lab} EXIT 0
    OPTIONS "-DOUT_FILE=${compare_fixtures}/desk_lab.txt" -DERR_EMPTY=1)
set(repeat_desk "${compare_fixtures}/repeat_desk.json")
set(repeat_desk_bios "${compare_fixtures}/repeat_desk_bios.json")
kestrival_compare_run(repeated_runs ARGS ${repeat_desk} ${repeat_desk_bios} EXIT 0
    OPTIONS "-DOUT_FILE=${compare_fixtures}/repeat_desk_bios.txt" -DERR_EMPTY=1)

# The pages of two runs and of one: 1 scores chart, then per build and
# configuration a rate chart and, with two runs, a ratio chart.
if(KESTRIVAL_XMLLINT)
    kestrival_compare_run(two_run_page ARGS -o page.html ${desk} ${lab} EXIT 0 FILES page.html
        OPTIONS "-DOUT_FILE=${compare_fixtures}/desk_lab.txt" -DERR_EMPTY=1 -DPAGE=page.html
                -DCHARTS=11)
    kestrival_compare_run(one_run_page ARGS ${lab} -o run.html EXIT 0 FILES run.html
        OPTIONS -DERR_EMPTY=1 -DPAGE=run.html -DCHARTS=6)
    # Repeated runs with error bars and verdicts; Quad core, copied by both,
    # gets no charts.
    kestrival_compare_run(repeated_run_page ARGS -o page.html ${repeat_desk} ${repeat_desk_bios}
        EXIT 0 FILES page.html
        OPTIONS "-DOUT_FILE=${compare_fixtures}/repeat_desk_bios.txt" -DERR_EMPTY=1
                -DPAGE=page.html -DCHARTS=9)
else()
    message(STATUS "xmllint not found (Debian package libxml2-utils): the page checks are disabled")
    add_test(NAME compare_e2e.page_checks_need_xmllint COMMAND ${CMAKE_COMMAND} -E true)
    set_tests_properties(compare_e2e.page_checks_need_xmllint PROPERTIES DISABLED TRUE)
endif()

# Refused input: one line on standard error, status 2, nothing printed or written.
set(expected_report "; expected a JSON report written by kestrival\n$")
kestrival_compare_run(missing_report ARGS -o page.html ${desk} no_such_run.json EXIT 2
    ${nothing_printed}
    ERR_REGEX "^kestrival-compare: cannot read \"no_such_run.json\": [^\n]+${expected_report}")
kestrival_compare_run(not_json ARGS -o page.html ${desk} ${compare_fixtures}/not_json.json EXIT 2
    ${nothing_printed}
    ERR_REGEX "^kestrival-compare: \"[^\n]*not_json.json\" is not JSON \\([^\n]+\\)${expected_report}")
kestrival_compare_run(folder_as_report ARGS ${compare_fixtures} EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: cannot read \"[^\n]*fixtures\": [^\n]+${expected_report}")
kestrival_compare_run(not_kestrival ARGS ${compare_fixtures}/not_kestrival.json EXIT 2
    ${nothing_printed}
    ERR_REGEX "^kestrival-compare: \"[^\n]*not_kestrival.json\" is not a kestrival report \\(\"program\" is \"other-benchmark\", not \"kestrival\"\\)${expected_report}")
kestrival_compare_run(unknown_schema ARGS -o page.html ${compare_fixtures}/schema_2.json EXIT 2
    ${nothing_printed}
    ERR_REGEX "^kestrival-compare: \"[^\n]*schema_2.json\" has schema 2, which this program does not read; expected schema 1\n$")
kestrival_compare_run(nine_runs ARGS -o page.html ${desk} ${desk} ${desk} ${desk} ${desk} ${desk}
                                     ${desk} ${desk} ${desk} EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: 9 reports given; expected one to eight \\(the first is the baseline\\)\n$")
kestrival_compare_run(no_runs ARGS -o page.html EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: no report given; expected one to eight JSON reports of kestrival runs\n$")
kestrival_compare_run(page_is_folder ARGS -o . ${desk} EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: cannot write the page \"\\.\": [^\n]+; expected a file name in an existing, writable folder\n$")
kestrival_compare_run(page_folder_missing ARGS -o no_such_folder/page.html ${desk} EXIT 2
    ${nothing_printed}
    ERR_REGEX "^kestrival-compare: cannot write the page \"no_such_folder/page.html\": [^\n]+; expected a file name in an existing, writable folder\n$")
kestrival_compare_run(page_name_empty ARGS ${desk} EXIT 2 ${nothing_printed} OPTIONS -DEMPTY_OUTPUT=1
    ERR_REGEX "^kestrival-compare: the page name after -o is empty; expected a file name such as runs.html\n$")
kestrival_compare_run(page_name_missing ARGS ${desk} -o EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: option -o needs a file name for the page\n$")
kestrival_compare_run(unknown_option ARGS -x ${desk} EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: unknown option \"-x\"; expected -o <page.html>, -h or --help\n$")
