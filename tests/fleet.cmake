# kestrival-fleet: small fleets written by the test from one base report with
# one planted fault each, and runs of the program (under Wine for the
# Windows build) on the fixture reports.
kestrival_add_test(kestrival_fleet_tests
    SOURCES fleet/fleet_test.cpp
    LIBS kestrival_fleet kestrival_app kestrival_json)
target_compile_definitions(kestrival_fleet_tests PRIVATE
    KESTRIVAL_REPORT_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/results/fixtures"
    KESTRIVAL_FLEET_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fleet/golden")

set(fleet_fixtures "${CMAKE_CURRENT_SOURCE_DIR}/results/fixtures")
string(REPLACE ";" "@@" fleet_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
function(kestrival_fleet_run name)
    cmake_parse_arguments(ARG "" "EXIT" "ARGS;OUT_REGEX;ERR_REGEX;FILES;OPTIONS" ${ARGN})
    string(REPLACE ";" "@@" args "${ARG_ARGS}")
    string(REPLACE ";" "@@" out_regex "${ARG_OUT_REGEX}")
    string(REPLACE ";" "@@" err_regex "${ARG_ERR_REGEX}")
    string(REPLACE ";" "@@" files "${ARG_FILES}")
    add_test(NAME fleet_e2e.${name}
        COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival-fleet>"
                "-DEMU=${fleet_emulator}" "-DARGS=${args}"
                "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/fleet_e2e/${name}" "-DEXIT=${ARG_EXIT}"
                "-DOUT_REGEX=${out_regex}" "-DERR_REGEX=${err_regex}" "-DFILES=${files}"
                "-DXMLLINT=${KESTRIVAL_XMLLINT}" ${ARG_OPTIONS}
                -P "${CMAKE_CURRENT_SOURCE_DIR}/compare/run_compare.cmake")
    set_tests_properties(fleet_e2e.${name} PROPERTIES TIMEOUT 120)
endfunction()

kestrival_fleet_run(help ARGS --help EXIT 0 OUT_REGEX "^Usage: kestrival-fleet \\[options\\]"
    OPTIONS -DERR_EMPTY=1)
kestrival_fleet_run(version ARGS --version EXIT 0 OUT_REGEX "^kestrival-fleet [0-9]+\\.[0-9]+\\.[0-9]+\n$"
    OPTIONS -DERR_EMPTY=1)
kestrival_fleet_run(bad_usage ARGS --mad zero ${fleet_fixtures} EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival-fleet: invalid value \"zero\" for --mad: expected a number[^\n]*\n$")
kestrival_fleet_run(nothing_readable ARGS ${fleet_fixtures}/not_json.json EXIT 2
    ERR_REGEX "warning: skipped" "no readable report among 1 file;")
# The fixture folder: eleven reports in five groups, three files skipped, nothing flagged.
kestrival_fleet_run(fixture_folder
    ARGS ${fleet_fixtures} --export-csv hosts.csv --export-json ref.json EXIT 0
    FILES hosts.csv ref.json
    OUT_REGEX "Summary: 11 reports read, [0-9]+ hosts, 3 files skipped, 5 groups"
    ERR_REGEX "not_json.json" "not_kestrival.json" "schema_2.json")
if(KESTRIVAL_XMLLINT)
    kestrival_fleet_run(page ARGS -o page.html ${fleet_fixtures} EXIT 0 FILES page.html
        OPTIONS -DPAGE=page.html -DCHARTS=5)
endif()
