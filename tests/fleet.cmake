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
# The fixture folder: eleven runs in five groups, three files skipped, and
# in screen/ three screens in no group: a failing one of desk (one host with
# its run, in the run's group), a passing one of lab and an interrupted one
# of rack9, which sent no run. The screens' failures alone are flagged.
kestrival_fleet_run(fixture_folder
    ARGS ${fleet_fixtures} --export-csv hosts.csv --export-json ref.json EXIT 3
    FILES hosts.csv ref.json
    OUT_REGEX "Summary: 14 reports read, 12 hosts, 3 files skipped, 5 groups. hosts flagged: 1 wrong results, 0 slow, 0 slow processor, 0 noisy, 0 missing, 0 fast\n"
        "\nScreens: 3 hosts screened: 1 failed \\(2 processors computed wrong results, 1 unresolved miscompare\\), 1 incomplete, 1 passed\n"
        "\nWRONG RESULTS +desk +group 4 +screen: processor 5 [^\n]*. reproduce: kestrival --screen --seed 1 --round 3 --processors 5 --isa x86-64-v3 --kernel 13 --duration 60s "
        "\nINCOMPLETE +rack9 +no group +screen: verdict UNKNOWN, interrupted after 41.7 s of 180 s"
    ERR_REGEX "not_json.json" "not_kestrival.json" "schema_2.json")
# Screens alone: no group, and a clean one is no finding.
kestrival_fleet_run(screen_passed ARGS ${fleet_fixtures}/screen/lab-screen.json EXIT 0
    OUT_REGEX "Flagged hosts: none\n" "Summary: 1 report read, 1 host, 0 files skipped, 0 groups."
        "Screens: 1 host screened: 0 failed [^\n]*, 0 incomplete, 1 passed\n")
kestrival_fleet_run(screen_interrupted ARGS ${fleet_fixtures}/screen/rack9-screen.json EXIT 1
    OUT_REGEX "\nINCOMPLETE +rack9 ")
if(KESTRIVAL_XMLLINT)
    # Five groups' charts and the heat map of desk, flagged by its screen.
    kestrival_fleet_run(page ARGS -o page.html ${fleet_fixtures} EXIT 3 FILES page.html
        OPTIONS -DPAGE=page.html -DCHARTS=6)
endif()
