kestrival_add_test(cli_tests SOURCES app/cli_test.cpp LIBS kestrival_cli)

# End-to-end runs of the built program (under Wine for the Windows build).
string(REPLACE ";" "@@" kestrival_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
function(kestrival_e2e name)
    cmake_parse_arguments(ARG "" "EXIT;TIMEOUT" "ARGS;OUT_REGEX;ERR_REGEX;FILES;NO_FILES;OPTIONS" ${ARGN})
    string(REPLACE ";" "@@" args "${ARG_ARGS}")
    string(REPLACE ";" "@@" out_regex "${ARG_OUT_REGEX}")
    string(REPLACE ";" "@@" err_regex "${ARG_ERR_REGEX}")
    string(REPLACE ";" "@@" files "${ARG_FILES}")
    string(REPLACE ";" "@@" no_files "${ARG_NO_FILES}")
    add_test(NAME e2e.${name}
        COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival>" "-DEMU=${kestrival_emulator}"
                "-DARGS=${args}" "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/${name}" "-DEXIT=${ARG_EXIT}"
                "-DOUT_REGEX=${out_regex}" "-DERR_REGEX=${err_regex}" "-DFILES=${files}"
                "-DNO_FILES=${no_files}" ${ARG_OPTIONS}
                -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.cmake")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

set(usage_file "-DOUT_FILE=${CMAKE_CURRENT_SOURCE_DIR}/e2e/usage.expected")
kestrival_e2e(help ARGS -h EXIT 0 OPTIONS ${usage_file} -DERR_EMPTY=1 NO_FILES kestrival_benchmark_report.txt)
kestrival_e2e(help_after_options ARGS -c x -j 2 --help EXIT 0 OPTIONS ${usage_file} -DERR_EMPTY=1)
kestrival_e2e(missing_value ARGS -c x -t EXIT 2
    ERR_REGEX "^kestrival: option -t needs a value\nBrindlow Kestrival Benchmark\nUsage:"
    OUT_REGEX "^$")
kestrival_e2e(zero_time ARGS -t 0 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"0\" for -t: expected a finite number of seconds greater than 0\n$")
kestrival_e2e(negative_cores ARGS -j -3 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"-3\" for -j: [^\n]*\n$")
kestrival_e2e(missing_report_folder ARGS -o no_such_folder/r -t 0.01 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: cannot write the report \"no_such_folder/r.html\": [^\n]+\n$")
kestrival_e2e(manual_run ARGS -t 0.01 -j 1 -c hello -o run EXIT 0 TIMEOUT 300
    OUT_REGEX "^Running parameters:\nReport file: \\.+ run\n"
              "Logical cores: \\.+ 1\nExecution time per kernel: \\.+ 0\\.0 second\\(s\\)\nExecution mode: \\.+ Manual\n"
              "\\[  1%\\] - Manual \\| Non optimized \\| Run 1/3 \\| Kernel 1/24 \\| Hydro fragment"
              "\r\\[100%\\] - Done!\n\nOVERALL RESULT - 0\\.000 \n\nManual         - [-0-9.a-z]+ +\\(MP ratio x0\\.0\\)\n$"
    FILES run.html run.txt)
kestrival_e2e(ignored_argument ARGS -t 0.01 -j 1 -T 2 EXIT 0 TIMEOUT 300
    ERR_REGEX "^kestrival: ignoring \"-T\" and every argument after it[^\n]*\n$"
    OUT_REGEX "Execution time per kernel: \\.+ 0\\.0 second" "\\[100%\\] - Done!"
    FILES kestrival_benchmark_report.html kestrival_benchmark_report.txt)
kestrival_e2e(three_threads ARGS -t 0.01 -j 3 -o three EXIT 0 TIMEOUT 300
    OUT_REGEX "Logical cores: \\.+ 3\n" "Manual         - [-0-9.a-z]+ +\\(MP ratio x0\\.0\\)\n$")
# A printed number. At the short times these runs use, a coarse tick can make
# a rate negative and a score "nan" or "-nan"; the runs check the output's shape.
set(score "-?[0-9a-z.]+")
kestrival_e2e(workstation_run ARGS -t 0.02 -w -j 2 -o ws EXIT 0 TIMEOUT 900
    OUT_REGEX "Execution mode: \\.+ Workstation\n"
              "\\[100%\\] - Done!\n\nOVERALL RESULT - ${score} *\n\nSingle core    - ${score} *\nMulti core     - ${score} +\\(MP ratio x${score}\\)\n"
              "Quad core      - ${score} +\\(MP ratio x${score}\\)\nWorkstation    - ${score} +\\(MP ratio x${score}\\)\n$")
