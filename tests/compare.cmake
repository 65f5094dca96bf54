# kestrival-compare: reading reports, the console table and the page's
# charts on hand-written reports, and runs of the program (under Wine for the
# Windows build).
set(compare_fixtures "${CMAKE_CURRENT_SOURCE_DIR}/results/fixtures")
set(compare_golden "${CMAKE_CURRENT_SOURCE_DIR}/compare/golden")
kestrival_add_test(kestrival_compare_tests
    SOURCES compare/compare_test.cpp
    LIBS kestrival_compare kestrival_json)
target_compile_definitions(kestrival_compare_tests PRIVATE
    KESTRIVAL_COMPARE_FIXTURES="${compare_fixtures}" KESTRIVAL_COMPARE_GOLDEN="${compare_golden}")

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
# The name and the version from project(), and nothing read or written.
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
kestrival_compare_run(version ARGS ${desk} --version EXIT 0
    OUT_REGEX "^kestrival-compare ${version_pattern}\n$" OPTIONS -DERR_EMPTY=1)
kestrival_compare_run(two_runs ARGS ${desk} ${lab} EXIT 0
    OPTIONS "-DOUT_FILE=${compare_golden}/desk_lab.txt" -DERR_EMPTY=1)
set(repeat_desk "${compare_fixtures}/repeat_desk.json")
set(repeat_desk_bios "${compare_fixtures}/repeat_desk_bios.json")
kestrival_compare_run(repeated_runs ARGS ${repeat_desk} ${repeat_desk_bios} EXIT 0
    OPTIONS "-DOUT_FILE=${compare_golden}/repeat_desk_bios.txt" -DERR_EMPTY=1)

# The pages of two runs and of one: 1 scores chart, then per build and
# configuration a rate chart and, with two runs, a ratio chart.
if(KESTRIVAL_XMLLINT)
    kestrival_compare_run(two_run_page ARGS -o page.html ${desk} ${lab} EXIT 0 FILES page.html
        OPTIONS "-DOUT_FILE=${compare_golden}/desk_lab.txt" -DERR_EMPTY=1 -DPAGE=page.html
                -DCHARTS=11)
    kestrival_compare_run(one_run_page ARGS ${lab} -o run.html EXIT 0 FILES run.html
        OPTIONS -DERR_EMPTY=1 -DPAGE=run.html -DCHARTS=6)
    # Repeated runs with error bars and verdicts; Quad core, copied by both,
    # gets no charts.
    kestrival_compare_run(repeated_run_page ARGS -o page.html ${repeat_desk} ${repeat_desk_bios}
        EXIT 0 FILES page.html
        OPTIONS "-DOUT_FILE=${compare_golden}/repeat_desk_bios.txt" -DERR_EMPTY=1
                -DPAGE=page.html -DCHARTS=9)
else()
    message(STATUS "xmllint not found (Debian package libxml2-utils): the page checks are disabled")
    add_test(NAME compare_e2e.page_checks_need_xmllint COMMAND ${CMAKE_COMMAND} -E true)
    set_tests_properties(compare_e2e.page_checks_need_xmllint PROPERTIES DISABLED TRUE)
endif()

# Golden outputs: the console and the page of each list of fixture reports,
# recorded from the program and kept byte for byte, so that a change inside
# the program shows nothing to its users. A deliberate change of an output
# records the files again (tools/ci/record-compare-golden.sh).
#   name: the golden files' name; the reports after it, the baseline first
foreach(golden_case
        "desk;desk" "desk_lab;desk;lab" "lab_desk;lab;desk"
        "repeat_desk_bios;repeat_desk;repeat_desk_bios" "repeat_quick;repeat_quick"
        "repeat_single;repeat_desk;lab" "three_runs;repeat_quick;desk;repeat_desk_bios")
    list(POP_FRONT golden_case golden_name)
    list(TRANSFORM golden_case PREPEND "${compare_fixtures}/")
    list(TRANSFORM golden_case APPEND ".json")
    kestrival_compare_run(golden.${golden_name} ARGS -o page.html ${golden_case} EXIT 0
        FILES page.html
        OPTIONS "-DOUT_FILE=${compare_golden}/${golden_name}.txt" -DERR_EMPTY=1
                "-DPAGE_FILE=${compare_golden}/${golden_name}.html")
endforeach()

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
    ERR_REGEX "^kestrival-compare: unknown option \"-x\"; expected -o, --threshold, --fail-if-slower, --export-markdown, --export-csv, --export-json, -h, --help or --version\n$")

# The noise floor and the regression gate, on fixtures made to differ by a
# known amount: verdict_slow8's Optimized build is 8% slower (95% CI
# 0.906-0.934), its Non optimized build the same; verdict_same differs by
# 0.5%. Status 1 and one line naming the regression, else status 0; runs
# without repetitions cannot be judged beyond noise (status 2).
set(verdict_base "${compare_fixtures}/verdict_base.json")
set(verdict_slow8 "${compare_fixtures}/verdict_slow8.json")
set(verdict_same "${compare_fixtures}/verdict_same.json")
set(regressed "^kestrival-compare: slower than verdict_base by more than ")
foreach(gate
        "gate_slower 1 5 3|${regressed}5% beyond noise \\(\\+-3%\\): verdict_slow8 Optimized score 0\\.920 \\(95% CI 0\\.906-0\\.934\\)\n$"
        "gate_slower_than_limit 0 7 3|"
        "gate_below_the_floor 0 5 9|"
        "gate_same 0 1 0|"
        "gate_percent_sign 1 5% 3|${regressed}5% beyond noise")
    string(REPLACE "|" ";" gate "${gate}")
    list(GET gate 0 head)
    list(GET gate 1 err)
    string(REPLACE " " ";" head "${head}")
    list(GET head 0 name)
    list(GET head 1 status)
    list(GET head 2 limit)
    list(GET head 3 floor)
    set(other ${verdict_slow8})
    if(name STREQUAL "gate_same")
        set(other ${verdict_same})
    endif()
    if(err STREQUAL "")
        set(expect_err OPTIONS -DERR_EMPTY=1)
    else()
        set(expect_err ERR_REGEX "${err}")
    endif()
    kestrival_compare_run(${name} ARGS ${verdict_base} ${other} --fail-if-slower ${limit}
        --threshold ${floor} EXIT ${status} OUT_REGEX "verdict \\(\\+-${floor}%\\)" ${expect_err})
endforeach()
kestrival_compare_run(gate_single_runs ARGS ${desk} ${lab} --fail-if-slower 5 EXIT 2
    OUT_REGEX "^Runs " ERR_REGEX "^kestrival-compare: --fail-if-slower cannot judge the Non optimized score of lab beyond noise: [^\n]+\n$")
kestrival_compare_run(gate_one_report ARGS ${verdict_base} --fail-if-slower 5 EXIT 2
    ${nothing_printed} ERR_REGEX "^kestrival-compare: --fail-if-slower needs a baseline and at least one run to judge; [^\n]+\n$")
foreach(bad "threshold@@100" "threshold@@-1" "threshold@@abc" "threshold@@nan"
        "threshold@@1e1" "threshold@@3%%" "fail-if-slower@@2,5" "fail-if-slower@@inf")
    string(REPLACE "@@" ";" bad "${bad}")
    list(GET bad 0 option)
    list(GET bad 1 value)
    string(MAKE_C_IDENTIFIER "${option}_${value}" name)
    kestrival_compare_run(refused_${name} ARGS ${verdict_base} ${verdict_slow8} --${option} "${value}"
        EXIT 2 ${nothing_printed}
        ERR_REGEX "^kestrival-compare: invalid value \"[^\n]*\" for --${option}; expected a percentage from 0 to below 100, such as 3 or 2\\.5\n$")
endforeach()
kestrival_compare_run(refused_threshold_twice ARGS ${verdict_base} --threshold 2 --threshold 3
    EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: option --threshold given twice; expected it once\n$")
kestrival_compare_run(refused_threshold_without_value ARGS ${verdict_base} --threshold
    EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: option --threshold needs a percentage\n$")

# The exports: each written beside the console output; never over a report
# given to compare, however spelled, nor two outputs under one name.
kestrival_compare_run(exports ARGS ${verdict_base} ${verdict_slow8} --export-markdown c.md
    --export-csv c.csv --export-json c.json -o c.html EXIT 0 FILES c.md c.csv c.json c.html
    OUT_REGEX "^Runs " OPTIONS -DERR_EMPTY=1)
foreach(format markdown csv json)
    kestrival_compare_run(export_${format}_is_a_report ARGS desk.json lab.json --export-${format} ./lab.json
        EXIT 2 ${nothing_printed}
        ERR_REGEX "^kestrival-compare: the [A-Za-z]+ file \"./lab.json\" is the report \"lab.json\" given to compare; expected a name that is none of the reports\n$"
        OPTIONS "-DCOPY=${desk}@@${lab}")
endforeach()
kestrival_compare_run(export_twice_under_one_name ARGS ${desk} --export-csv out --export-json out
    EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: the JSON file \"out\" is also the CSV file; expected a file name of its own for each\n$"
    OPTIONS -DNO_FILES=out)
kestrival_compare_run(export_into_missing_folder ARGS ${desk} --export-markdown no_such_folder/c.md
    EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: cannot write the Markdown file \"no_such_folder/c.md\": [^\n]+; expected a file name in an existing, writable folder\n$")

# The page never takes the place of a report given to compare, however its
# name is spelled; the report stays as it was.
set(page_is_report_error "^kestrival-compare: the page \"[^\n]*\" is the report \"lab.json\" given to compare; expected a page name that is none of the reports\n$")
kestrival_compare_run(page_is_a_report ARGS desk.json -o lab.json lab.json EXIT 2
    ${nothing_printed} ERR_REGEX "${page_is_report_error}" OPTIONS "-DCOPY=${desk}@@${lab}")
kestrival_compare_run(page_is_a_report_spelled_otherwise ARGS desk.json lab.json -o ./lab.json
    EXIT 2 ${nothing_printed} ERR_REGEX "${page_is_report_error}"
    OPTIONS "-DCOPY=${desk}@@${lab}")
kestrival_compare_run(page_is_a_report_by_a_hard_link ARGS lab.json desk.json -o again.html
    EXIT 2 ${nothing_printed} ERR_REGEX "${page_is_report_error}"
    OPTIONS "-DCOPY=${desk}@@${lab}" "-DLINKS=lab.json>again.html")

# A special file under the page's name is written into, never replaced by a
# regular file (as root, replacing /dev/null would break the whole system).
if(WIN32)
    kestrival_compare_run(page_into_null_device ARGS -o NUL ${desk} EXIT 0
        OPTIONS "-DOUT_FILE=${compare_golden}/desk.txt" -DERR_EMPTY=1)
else()
    kestrival_compare_run(page_into_null_device ARGS -o /dev/null ${desk} EXIT 0
        OPTIONS "-DOUT_FILE=${compare_golden}/desk.txt" -DERR_EMPTY=1 -DCHAR_DEVICE=/dev/null)
    kestrival_compare_run(page_through_fifo ARGS -o page.html ${desk} ${lab} EXIT 0
        OPTIONS "-DOUT_FILE=${compare_golden}/desk_lab.txt" -DERR_EMPTY=1 -DFIFO=page.html)
endif()

# A repeated run whose stated repetitions are missing: refused like any
# other inconsistency (the reader's tests hold the other disagreements).
kestrival_compare_run(repetitions_missing ARGS ${desk} mutated.json EXIT 2 ${nothing_printed}
    ERR_REGEX "^kestrival-compare: \"mutated.json\" is not a usable kestrival report: repetition_count is 5 but repetitions lists none; [^\n]+\n$"
    OPTIONS "-DMUTATE=${repeat_desk}" "-DEDITS=\"repetitions\":@@\"runs\":")

# Reports mutated the ways that once made the program loop for ever, write
# "inf" into the charts or print hundreds of digits: each run, with the
# mutated report alone, as the baseline and as the other run, ends within seconds
# with status 0 and a page of finite charts, or with status 2 and one line
# saying what is wrong.
#   kestrival_compare_fuzz(<shape> EXIT <0 or 2> EDITS <regex> <replacement> ... [DEEP <levels>])
if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Wine's start-up comes on top and now and then takes many seconds on a
    # busy machine; a loop that never ends is caught all the same.
    set(fuzz_time_limit 60)
else()
    set(fuzz_time_limit 3)
endif()
function(kestrival_compare_fuzz shape)
    cmake_parse_arguments(ARG "" "EXIT;DEEP" "EDITS" ${ARGN})
    string(REPLACE ";" "@@" edits "${ARG_EDITS}")
    if(ARG_EXIT EQUAL 0)
        set(outcome FILES page.html OPTIONS -DERR_EMPTY=1 -DPAGE=page.html)
    else()
        set(outcome ${nothing_printed} ERR_REGEX "^kestrival-compare: [^\n]+\n$" OPTIONS)
    endif()
    foreach(order alone baseline other)
        if(order STREQUAL "alone")
            set(reports mutated.json)
        elseif(order STREQUAL "baseline")
            set(reports mutated.json ${desk})
        else()
            set(reports ${desk} mutated.json)
        endif()
        kestrival_compare_run(fuzz.${shape}.${order} ARGS -o page.html ${reports}
            EXIT ${ARG_EXIT} ${outcome} "-DMUTATE=${lab}" "-DEDITS=${edits}" "-DDEEP=${ARG_DEEP}"
            -DRUN_TIMEOUT=${fuzz_time_limit})
        math(EXPR test_limit "${fuzz_time_limit} + 5")
        set_tests_properties(compare_e2e.fuzz.${shape}.${order} PROPERTIES TIMEOUT ${test_limit})
    endforeach()
endfunction()

set(any_score "\"score\": [0-9.]+")
set(any_rate "\"rate\": [0-9.]+")
kestrival_compare_fuzz(huge_scores EXIT 0 EDITS
    "\"score\": 6," "\"score\": 1.5e308," "\"score\": 150," "\"score\": 1.7976931348623157e308,"
    "\"score\": 15," "\"score\": 1.6e308,")
kestrival_compare_fuzz(tiny_scores EXIT 0 EDITS "${any_score}" "\"score\": 5e-324")
kestrival_compare_fuzz(huge_rates EXIT 0 EDITS "${any_rate}" "\"rate\": 1.6e308")
kestrival_compare_fuzz(tiny_rates EXIT 0 EDITS "${any_rate}" "\"rate\": 5e-324")
kestrival_compare_fuzz(huge_and_tiny_rates EXIT 0 EDITS
    "\"rate\": 7.5" "\"rate\": 1.6e308" "\"rate\": 12}" "\"rate\": 5e-324}"
    "\"rate\": 300" "\"rate\": 1.7976931348623157e308")
kestrival_compare_fuzz(negative_values EXIT 0 EDITS
    "${any_score}" "\"score\": -1.5e308" "${any_rate}" "\"rate\": -7")
kestrival_compare_fuzz(zero_values EXIT 0 EDITS "${any_score}" "\"score\": 0" "${any_rate}" "\"rate\": 0")
kestrival_compare_fuzz(null_values EXIT 0 EDITS
    "${any_score}" "\"score\": null" "${any_rate}" "\"rate\": null")
kestrival_compare_fuzz(missing_scores EXIT 0 EDITS "\"score\":" "\"points\":")
kestrival_compare_fuzz(huge_core_count EXIT 0 EDITS "\"cores_used\": 16" "\"cores_used\": 1e308")
kestrival_compare_fuzz(deep_unused_field EXIT 0 EDITS "\"mode\"" "\"deep\": @DEEP@, \"mode\""
    DEEP 100000)
kestrival_compare_fuzz(rate_beyond_a_double EXIT 2 EDITS "\"rate\": 7.5" "\"rate\": 1e309")
kestrival_compare_fuzz(score_as_text EXIT 2 EDITS "\"score\": 6," "\"score\": \"6\",")
kestrival_compare_fuzz(rate_as_text EXIT 2 EDITS "\"rate\": 7.5" "\"rate\": \"7.5\"")
kestrival_compare_fuzz(core_count_as_text EXIT 2 EDITS "\"cores_used\": 16" "\"cores_used\": \"16\"")
kestrival_compare_fuzz(huge_kernel_number EXIT 2 EDITS "\"kernel\": 1," "\"kernel\": 1e308,")
kestrival_compare_fuzz(negative_kernel_number EXIT 2 EDITS "\"kernel\": 1," "\"kernel\": -1,")
kestrival_compare_fuzz(build_name_as_number EXIT 2 EDITS "\"build\": \"Optimized\"" "\"build\": 2")
kestrival_compare_fuzz(missing_builds EXIT 2 EDITS "\"builds\"" "\"runs\"")
kestrival_compare_fuzz(missing_kernels EXIT 2 EDITS "\"kernels\"" "\"rates\"")
kestrival_compare_fuzz(deep_comment EXIT 2 EDITS "\"comment\": \"\"" "\"comment\": @DEEP@"
    DEEP 100000)
kestrival_compare_fuzz(unclosed_nesting EXIT 2 EDITS "\"comment\": \"\"" "\"comment\": @OPEN@"
    DEEP 100000)
