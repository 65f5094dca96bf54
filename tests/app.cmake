kestrival_add_test(cli_tests SOURCES app/cli_test.cpp app/long_options_test.cpp LIBS kestrival_cli)
kestrival_add_test(app_tests SOURCES app/report_set_test.cpp app/repeat_test.cpp
    app/golden_test.cpp app/health_verdict_test.cpp app/health_check_test.cpp
    support/scratch_folder.cpp LIBS kestrival_app)
target_compile_definitions(app_tests PRIVATE
    KESTRIVAL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/app/golden")

# End-to-end runs of the built program (under Wine for the Windows build).
string(REPLACE ";" "@@" kestrival_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
function(kestrival_e2e name)
    cmake_parse_arguments(ARG "" "EXIT;TIMEOUT;PROGRAM"
        "ARGS;OUT_REGEX;ERR_REGEX;FILES;NO_FILES;FILE_CONTAINS;OPTIONS;ENVIRONMENT" ${ARGN})
    string(REPLACE ";" "@@" args "${ARG_ARGS}")
    string(REPLACE ";" "@@" out_regex "${ARG_OUT_REGEX}")
    string(REPLACE ";" "@@" err_regex "${ARG_ERR_REGEX}")
    string(REPLACE ";" "@@" files "${ARG_FILES}")
    string(REPLACE ";" "@@" no_files "${ARG_NO_FILES}")
    string(REPLACE ";" "@@" file_contains "${ARG_FILE_CONTAINS}")
    if(NOT ARG_PROGRAM)
        set(ARG_PROGRAM kestrival)
    endif()
    add_test(NAME e2e.${name}
        COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:${ARG_PROGRAM}>" "-DEMU=${kestrival_emulator}"
                "-DARGS=${args}" "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/${name}" "-DEXIT=${ARG_EXIT}"
                "-DOUT_REGEX=${out_regex}" "-DERR_REGEX=${err_regex}" "-DFILES=${files}"
                "-DNO_FILES=${no_files}" "-DFILE_CONTAINS=${file_contains}" ${ARG_OPTIONS}
                -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.cmake")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
        set_tests_properties(e2e.${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()

set(usage_file "-DOUT_FILE=${CMAKE_CURRENT_SOURCE_DIR}/e2e/usage.expected")
# The AArch64 program's usage names its own levels where the x86-64 one
# names the x86-64 levels; all else is the same bytes.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/e2e/usage.expected")
    file(READ "${CMAKE_CURRENT_SOURCE_DIR}/e2e/usage.expected" usage_text)
    string(REPLACE "auto, x86-64, x86-64-v3 or x86-64-v4\n" "auto, armv8-a or armv8.2-a+sve\n"
        usage_text "${usage_text}")
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/e2e/usage_aarch64.expected" "${usage_text}")
    set(usage_file "-DOUT_FILE=${CMAKE_CURRENT_BINARY_DIR}/e2e/usage_aarch64.expected")
endif()
kestrival_e2e(help ARGS -h EXIT 0 OPTIONS ${usage_file} -DERR_EMPTY=1 NO_FILES kestrival_benchmark_report.txt)
kestrival_e2e(help_after_options ARGS -c x -j 2 --help EXIT 0 OPTIONS ${usage_file} -DERR_EMPTY=1)
# A refused command prints one line, naming the value and what is accepted:
# the usage only on -h, and no notice about what the run would have ignored.
kestrival_e2e(missing_value ARGS -c x -t EXIT 2
    ERR_REGEX "^kestrival: option -t needs a value: expected a number of seconds greater than 0 and at most 86400\n$"
    OUT_REGEX "^$")
kestrival_e2e(missing_repeat_value ARGS -t 0.01 -o x --repeat EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: option --repeat needs a value: expected a whole number from 1 to 100, or auto\n$"
    NO_FILES x.html x.txt x.json)
kestrival_e2e(refusal_before_notice ARGS -t 0.01 -o nosuchdir/x foo EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: cannot write the report \"nosuchdir/x.html\": [^\n]+\n$")
string(REPEAT "c" 200 overlong_comment)
kestrival_e2e(refusal_before_comment_notice ARGS -c ${overlong_comment} -o nosuchdir/x -t 0.01
    EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: cannot write the report \"nosuchdir/x.html\": [^\n]+\n$")
kestrival_e2e(zero_time ARGS -t 0 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"0\" for -t: expected a number of seconds greater than 0 and at most 86400\n$")
# A time that would make a run of centuries, and an empty report name that
# would make hidden files, are refused before anything runs.
kestrival_e2e(huge_time ARGS -t 1e308 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"1e308\" for -t: expected a number of seconds greater than 0 and at most 86400\n$")
kestrival_e2e(empty_report_name ARGS -t 0.01 -o <empty> EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"\" for -o: expected a report file name that is not empty\n$"
    NO_FILES .html .txt .json)
kestrival_e2e(negative_cores ARGS -j -3 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"-3\" for -j: [^\n]*\n$")
# A thread count that would exhaust memory, and a folder's name as the base
# name, are refused before anything runs.
kestrival_e2e(huge_cores ARGS -j 2147483647 -t 0.01 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"2147483647\" for -j: expected a core count from 0 \\(automatic\\) to 4096\n$")
kestrival_e2e(folder_report_name ARGS -o d/ -t 0.01 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"d/\" for -o: [^\n]*folder[^\n]*\n$")
kestrival_e2e(missing_report_folder ARGS -o no_such_folder/r -t 0.01 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: cannot write the report \"no_such_folder/r.html\": [^\n]+\n$")
# Runs that measure take a millisecond per kernel (-t 0.001) wherever the test
# checks what is run, printed and written rather than a rate: the whole plan
# still runs and is validated, in about a third of the time of 0.01 s. Tests
# that signal a run while it works keep longer times.
kestrival_e2e(manual_run ARGS -t 0.001 -j 1 -c hello -o run EXIT 0 TIMEOUT 300
    OUT_REGEX "^Running parameters:\nReport file: \\.+ run\n"
              "Logical cores: \\.+ 1\nExecution time per kernel: \\.+ 0\\.0 second\\(s\\)\nExecution mode: \\.+ Manual\n"
              "\\[  1%\\] - Manual \\| Non optimized \\| Run 1/3 \\| Kernel 1/24 \\| Hydro fragment"
              "\r\\[100%\\] - Done!\n\nOVERALL RESULT - 0\\.000 \n\nManual         - [0-9]+(\\.[0-9]+)? +\\(MP ratio x0\\.0\\)\n$"
    FILES run.html run.txt)
kestrival_e2e(ignored_argument ARGS -t 0.001 -j 1 -T 2 EXIT 0 TIMEOUT 300
    ERR_REGEX "^kestrival: ignoring \"-T\" and every argument after it[^\n]*\n$"
    OUT_REGEX "Execution time per kernel: \\.+ 0\\.0 second" "\\[100%\\] - Done!"
    FILES kestrival_benchmark_report.html kestrival_benchmark_report.txt)
kestrival_e2e(three_threads ARGS -t 0.001 -j 3 -o three EXIT 0 TIMEOUT 300
    OUT_REGEX "Logical cores: \\.+ 3\n" "Manual         - [0-9]+(\\.[0-9]+)? +\\(MP ratio x0\\.0\\)\n$")
# A run stopped and continued ends: sent real POSIX signals, so native only.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    add_test(NAME e2e.stop_and_continue
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/e2e/stop_and_continue.sh" "$<TARGET_FILE:kestrival>"
                "${CMAKE_CURRENT_BINARY_DIR}/e2e/stop_and_continue")
    # Run alone: a one-thread run is placed on the same first processor as
    # every other one-thread run of the suite, and a dozen of them at once
    # there made this run twenty times as slow as alone, past its watchdog.
    set_tests_properties(e2e.stop_and_continue PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
    # Reports that cannot be written after the run are kept elsewhere.
    add_test(NAME e2e.lost_folder
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/e2e/lost_folder.sh" "$<TARGET_FILE:kestrival>"
                "${CMAKE_CURRENT_BINARY_DIR}/e2e/lost_folder")
    # The limit of the other one-thread runs: they share one processor while
    # the suite runs, and this one took 51 s of its earlier 120 under a
    # sanitizer there.
    set_tests_properties(e2e.lost_folder PROPERTIES TIMEOUT 300)
endif()

# Names and comments beyond ASCII reach the files and the console as typed
# (UTF-8), on Windows too whatever its code page. Wine reads the arguments in
# the Unix locale's character set, hence a UTF-8 locale.
kestrival_e2e(unicode_names ARGS -t 0.001 -j 1 -o 報告 -c "ü 日本 😀" EXIT 0 TIMEOUT 300
    ENVIRONMENT LC_ALL=C.UTF-8
    OUT_REGEX "^Running parameters:\nReport file: \\.+ 報告\n"
    FILES 報告.html 報告.txt 報告.json
    FILE_CONTAINS "報告.txt::Comment            - ü 日本 😀\r\n"
                  "報告.html::<td colspan=\"4\">ü 日本 😀</td>")
# A comment with line breaks, too long for the reports: cut before the
# character that does not fit whole, said so on standard error, and shown on
# one line in the text report and the page (the JSON report keeps the break).
# The 246-character base name makes report names of 250 and 251 characters.
string(REPEAT "x" 116 long_comment_tail)
string(REPEAT "n" 246 long_base)
kestrival_e2e(long_texts ARGS -t 0.001 -j 1 -o ${long_base} -c "line\nbreak${long_comment_tail}日本"
    EXIT 0 TIMEOUT 300 ENVIRONMENT LC_ALL=C.UTF-8
    ERR_REGEX "^kestrival: the comment is longer than 127 bytes; the reports show its first 126 bytes\n"
    OUT_REGEX "\nReport file: \\.+ ${long_base}\nCPU: "
    FILE_CONTAINS "${long_base}.txt::Comment            - line break${long_comment_tail}\r\n"
                  "${long_base}.html::<td colspan=\"4\">line break${long_comment_tail}</td>"
                  "${long_base}.json::line\\nbreak${long_comment_tail}\"")

# Signals and closed pipes are POSIX matters, so these run natively only.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    add_test(NAME e2e.interrupt
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/e2e/interrupt.sh" "$<TARGET_FILE:kestrival>"
                "${CMAKE_CURRENT_BINARY_DIR}/e2e/interrupt")
    # Run alone, for the reason e2e.stop_and_continue is.
    set_tests_properties(e2e.interrupt PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
    add_test(NAME e2e.closed_console
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/e2e/closed_console.sh" "$<TARGET_FILE:kestrival>"
                "${CMAKE_CURRENT_BINARY_DIR}/e2e/closed_console")
    set_tests_properties(e2e.closed_console PROPERTIES TIMEOUT 300)
endif()

# Real short runs checked through their JSON reports (a Manual run on two
# threads, and a Workstation run, which measures both builds in three
# configurations): every rate a positive number, every checksum right, every
# thread bound to a processor of its own.
function(kestrival_json_run name report)
    cmake_parse_arguments(ARG "" "REPEAT" "SCHEDULER;ENVIRONMENT;OUT_REGEX" ${ARGN})
    string(REPLACE ";" "@@" args "${ARG_UNPARSED_ARGUMENTS}")
    string(REPLACE ";" "@@" scheduler "${ARG_SCHEDULER}")
    string(REPLACE ";" "@@" out_regex "${ARG_OUT_REGEX}")
    add_test(NAME e2e.${name}
        COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival>" "-DEMU=${kestrival_emulator}"
                "-DARGS=${args}" "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/${name}"
                "-DREPORT=${report}" -DPINNED=1 "-DREPEAT=${ARG_REPEAT}" "-DSCHEDULER=${scheduler}"
                "-DOUT_REGEX=${out_regex}"
                -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_json_run.cmake")
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT 600)
    if(ARG_ENVIRONMENT)
        set_tests_properties(e2e.${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()
kestrival_json_run(json_manual_run manual.json -t 0.001 -j 2 -o manual)
# The Workstation run's console summary too: every printed score a positive
# number, never negative, "nan" or "inf".
set(score "[0-9]+(\\.[0-9]+)?")
kestrival_json_run(json_workstation_run ws.json -t 0.001 -w -j 2 -o ws
    OUT_REGEX "Execution mode: \\.+ Workstation\n"
              "\\[100%\\] - Done!\n\nOVERALL RESULT - ${score} *\n\nSingle core    - ${score} *\nMulti core     - ${score} +\\(MP ratio x${score}\\)\n"
              "Quad core      - ${score} +\\(MP ratio x${score}\\)\nWorkstation    - ${score} +\\(MP ratio x${score}\\)\n$")
# A repeated run: the medians, every repetition and the spreads in the report.
kestrival_json_run(json_repeat_run repeat.json --repeat 3 -t 0.001 -j 1 -o repeat REPEAT 3)
# A run as a Slurm array task: the job, the task and the node reach the report
# (the program reads them from the environment, under Wine too).
kestrival_json_run(json_slurm_task slurm.json -t 0.001 -j 1 -o slurm
    ENVIRONMENT SLURM_JOB_ID=1235 SLURM_ARRAY_JOB_ID=1234 SLURM_ARRAY_TASK_ID=1 SLURMD_NODENAME=node017
    SCHEDULER system=slurm job=1235 array_job=1234 array_task=1 node=node017)

# A short run of the Optimized build at each level passes validation and
# says which level ran (skipped where the machine lacks the level; under Wine
# the Windows program runs the wide vector code for real, under qemu the Arm
# program runs SVE at the emulated vector length). A millisecond per kernel:
# the checks need every configuration run and validated, not a steady rate,
# and the Workstation plan takes a third of the time it takes at 0.01 s.
set(kestrival_isa_levels "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT KESTRIVAL_NATIVE_ARCH)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(kestrival_isa_levels x86-64 x86-64-v3 x86-64-v4)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        set(kestrival_isa_levels armv8-a armv8.2-a+sve)
    endif()
endif()
if(kestrival_isa_levels)
    list(GET kestrival_isa_levels 0 baseline_level)
    foreach(level ${kestrival_isa_levels})
        add_test(NAME e2e.isa_${level}
            COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival>" "-DEMU=${kestrival_emulator}"
                    "-DARGS=--isa@@${level}@@-t@@0.001@@-w@@-j@@1@@-o@@isa"
                    "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/isa_${level}"
                    -DREPORT=isa.json -DPINNED=1 -DISA=${level} -DBASELINE=${baseline_level}
                    -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_json_run.cmake")
        set_tests_properties(e2e.isa_${level} PROPERTIES TIMEOUT 600
            SKIP_REGULAR_EXPRESSION "level not supported here")
    endforeach()
endif()
kestrival_e2e(version ARGS --version EXIT 0 ERR_REGEX "^$"
    OUT_REGEX "^kestrival [0-9]+\\.[0-9]+\\.[0-9]+\n[^\n]+ \\([^\n]+\\)[^\n]*\n"
    NO_FILES kestrival_benchmark_report.txt kestrival_benchmark_report.json)
# A mistyped long option or level is refused before anything runs.
kestrival_e2e(unknown_long_option ARGS -t 0.01 --verison EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: unknown option \"--verison\": the long options are --isa, --repeat, --health, --reference, --min-deficit, --metrics, --screen, --duration, --seed, --processors, --kernel, --round, --version and --help\n$"
    NO_FILES kestrival_benchmark_report.txt kestrival_benchmark_report.json)
set(isa_reason "expected auto or a level this machine supports: x86-64[^\n]*")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(isa_reason "expected auto or a level this machine supports: armv8-a[^\n]*")
endif()
if(KESTRIVAL_NATIVE_ARCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|aarch64|arm64|ARM64)$")
    set(isa_reason "this program's Optimized build is one compilation without instruction-set levels; expected auto")
endif()
kestrival_e2e(unknown_isa ARGS --isa avx512 -t 0.01 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: invalid value \"avx512\" for --isa: ${isa_reason}\n$"
    NO_FILES kestrival_benchmark_report.txt kestrival_benchmark_report.json)

# A run in which one thread computes wrong checksums: the summary and all three
# reports are still produced, standard error names ten mismatches and counts
# the rest, the reports say the results failed validation, and the status is 3.
add_executable(kestrival_corrupting app/corrupting_main.cpp)
target_link_libraries(kestrival_corrupting PRIVATE kestrival_app kestrival_flags)
set(mismatch "kestrival: Manual \\| Non optimized \\| thread 1 \\| pass [1-3] \\| kernel [0-9]+: checksum -?0x[0-9a-f.p+-]+, expected -?0x[0-9a-f.p+-]+\n")
string(REPEAT "${mismatch}" 9 nine_mismatches)
kestrival_e2e(failed_validation PROGRAM kestrival_corrupting ARGS -t 0.001 -j 2 -o bad EXIT 3
    TIMEOUT 600
    OUT_REGEX "\\[100%\\] - Done!\n\nOVERALL RESULT - 0\\.000 *\n\nManual +- [0-9.]+ "
    ERR_REGEX "^kestrival: Manual \\| Non optimized \\| thread 1 \\| pass 1 \\| kernel 1: checksum 0x[0-9a-f.p+-]+, expected 0x[0-9a-f.p+-]+\n${nine_mismatches}kestrival: and 62 more wrong checksum\\(s\\)\nkestrival: the results failed validation: 72 checksum\\(s\\) differ from what the kernels must compute\n$"
    FILES bad.html bad.txt bad.json
    FILE_CONTAINS "bad.txt::Validation         - FAILED: 72 checksum(s) of the timed runs are wrong"
        "bad.html::<td>Validation</td>")

# A program whose Optimized kernels were compiled with contraction on
# (-DKESTRIVAL_OPTIMIZED_FLAGS=-ffp-contract=fast, built apart by the arm64
# suite of tools/ci/test-all.sh): where fused multiply-adds are part of the
# instruction set, they round once where the source rounds twice, and a run
# of the Optimized build fails validation with status 3 at every level.
set(KESTRIVAL_CONTRACTED_PROGRAM "" CACHE FILEPATH
    "A kestrival built with floating-point contraction on: adds the tests that its runs fail validation")
if(KESTRIVAL_CONTRACTED_PROGRAM)
    foreach(level ${kestrival_isa_levels})
        add_test(NAME e2e.contracted_fails_validation_${level}
            COMMAND ${CMAKE_COMMAND} "-DPROG=${KESTRIVAL_CONTRACTED_PROGRAM}" "-DEMU=${kestrival_emulator}"
                    "-DARGS=--isa@@${level}@@-t@@0.001@@-w@@-j@@1@@-o@@contracted"
                    "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/contracted_${level}" -DEXIT=3
                    "-DERR_REGEX=kestrival: [A-Za-z ]+ \\| Optimized \\| thread 0 \\| pass [1-3] \\| kernel [0-9]+: checksum @@kestrival: the results failed validation: [0-9]+ checksum\\(s\\) differ from what the kernels must compute\n$"
                    -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.cmake")
        set_tests_properties(e2e.contracted_fails_validation_${level} PROPERTIES TIMEOUT 600
            SKIP_REGULAR_EXPRESSION "lacks that level")
    endforeach()
endif()

# Memory that runs out during the run ends the program with a message and
# status 1, not with an abort.
add_executable(kestrival_out_of_memory app/out_of_memory_main.cpp)
target_link_libraries(kestrival_out_of_memory PRIVATE kestrival_app kestrival_flags)
kestrival_e2e(out_of_memory PROGRAM kestrival_out_of_memory ARGS -t 0.01 -j 1 -o oom EXIT 1
    ERR_REGEX "^kestrival: out of memory: the run could not be completed\n$")

# The health check (--health): one line on standard output and the status of
# node checks, 0 healthy, 1 a problem, 2 unknown; no file without -o. These
# judge no speed, so a millisecond per kernel is enough.
set(health_fixtures "${CMAKE_CURRENT_SOURCE_DIR}/app/fixtures")
kestrival_e2e(health_ok ARGS --health -t 0.001 EXIT 0 TIMEOUT 600
    OUT_REGEX "^OK: [0-9]+ processors?, [0-9]+ levels? validated; Single core [0-9]+(\\.[0-9]+)? MFLOPS\n$"
    OPTIONS -DNO_OTHER_FILES=1)
# The corrupting front end spoils the second thread started: thread 0 of the
# first level's all-processor task (the Single core task starts first).
kestrival_e2e(health_wrong_results PROGRAM kestrival_corrupting ARGS --health -t 0.001 EXIT 1
    TIMEOUT 600
    OUT_REGEX "^FAIL: processor [0-9]+ computed wrong results: [^,\n]+, kernel 1, pass 1 \\(72 wrong checksums on 1 processor\\)\n$"
    ERR_REGEX "^kestrival: [^|\n]+ \\| processor [0-9]+ \\| Multi core \\| Optimized \\| thread 0 \\| pass 1 \\| kernel 1: checksum "
    OPTIONS -DNO_OTHER_FILES=1)
kestrival_e2e(health_no_group ARGS --health -t 0.001 --reference ${health_fixtures}/fleet_other_machine.json
    EXIT 2 TIMEOUT 600
    OUT_REGEX "^UNKNOWN: no group for this machine in the reference \"[^\n]*fleet_other_machine\\.json\": \"[^\n]*\", [0-9]+ logical cores?, [^\n]+\n$"
    OPTIONS -DNO_OTHER_FILES=1)
# A kestrival report given as the reference.
kestrival_e2e(health_bad_reference ARGS --health -t 0.001 --reference ${CMAKE_CURRENT_SOURCE_DIR}/results/fixtures/desk.json
    EXIT 2 TIMEOUT 600
    OUT_REGEX "^UNKNOWN: the reference \"[^\n]*desk\\.json\" cannot be used: program is not \"kestrival-fleet\"; [^\n]+\n$")
# Refused before anything runs, and still answered in one line.
kestrival_e2e(health_refused_option ARGS --health -j 2 -t 0.01 EXIT 2
    OUT_REGEX "^UNKNOWN: -j does not apply to --health, [^\n]+\n$"
    ERR_REGEX "^kestrival: -j does not apply to --health, [^\n]+\n$")
kestrival_e2e(health_refused_value ARGS --min-deficit 120 --reference f.json --health EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"120\" for --min-deficit: expected a percentage from 0 to 100\n$")
kestrival_e2e(reference_without_health ARGS --reference f.json -t 0.01 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: --reference applies only to --health\n$")
# With -o: the reports, one thread per logical processor at every level in
# the JSON report, and the verdicts against references made for this machine.
add_test(NAME e2e.health_report_and_reference
    COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival>" "-DEMU=${kestrival_emulator}"
            "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/health_report_and_reference"
            "-DTEMPLATE=${health_fixtures}/fleet_template.json"
            "-DCOMPARE=$<TARGET_FILE:kestrival-compare>"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/health_check.cmake")
set_tests_properties(e2e.health_report_and_reference PROPERTIES TIMEOUT 900)
# A busy node: a load bound to each processor makes the check answer
# UNKNOWN, never SLOW. Binding a load to a processor is a Linux matter.
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_test(NAME e2e.health_busy_node
        COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival>"
                "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/health_busy_node"
                "-DTEMPLATE=${health_fixtures}/fleet_template.json"
                -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/busy_node.cmake")
    set_tests_properties(e2e.health_busy_node PROPERTIES TIMEOUT 300
        SKIP_REGULAR_EXPRESSION "SKIPPED: ")
endif()

# --metrics refused before anything runs, in one line: a folder (by its
# name's ending or as it stands), a folder that does not exist, the
# reference the check reads, a report of the run. The health check still
# answers with its one line.
function(kestrival_metrics_refused name value reason)
    string(REPLACE "." "\\." value_regex "${value}")
    set(line "invalid value \"${value_regex}\" for --metrics: ${reason}")
    if(name MATCHES "^health")
        kestrival_e2e(metrics_refused_${name} ARGS ${ARGN} --metrics ${value} EXIT 2
            OUT_REGEX "^UNKNOWN: ${line}\n$" ERR_REGEX "^kestrival: ${line}\n$"
            OPTIONS -DNO_OTHER_FILES=1)
    else()
        kestrival_e2e(metrics_refused_${name} ARGS ${ARGN} --metrics ${value} EXIT 2
            OUT_REGEX "^$" ERR_REGEX "^kestrival: ${line}\n$" OPTIONS -DNO_OTHER_FILES=1)
    endif()
endfunction()
kestrival_metrics_refused(folder .
    "it is a folder; expected a metrics file name \\(a \\.prom file in the folder\\)" -t 0.01)
kestrival_metrics_refused(folder_name d/
    "expected a metrics file name \\(a textfile collector's \\.prom file\\)" -t 0.01)
kestrival_metrics_refused(missing_folder no_such_folder/k.prom
    "[^\n]+; expected a file name in an existing, writable folder" -t 0.01)
kestrival_metrics_refused(own_report r.json
    "it is the report \"r\\.json\" of this run; expected a file of its own" -t 0.01 -o r)
kestrival_metrics_refused(health_reference f.json
    "it is the reference this check reads; expected a file of its own"
    --health -t 0.01 --reference f.json)
kestrival_metrics_refused(health_report h.txt
    "it is the report \"h\\.txt\" of this run; expected a file of its own" --health -t 0.01 -o h)
# A run's metrics beside its reports, and nothing left of the temporary.
kestrival_e2e(run_metrics ARGS -t 0.001 -o r --metrics k.prom EXIT 0 TIMEOUT 600
    FILES r.html r.txt r.json k.prom
    FILE_CONTAINS "k.prom::\nkestrival_score_mflops{kind=\"run\",build=\"non_optimized\",configuration=\"overall\"} "
        "k.prom::\nkestrival_info{kind=\"run\",version=\""
    OPTIONS -DNO_OTHER_FILES=1)
# The processor screen (--screen): its refusals, each in one line naming the
# value and what is accepted, answered like the health check's.
kestrival_e2e(screen_zero_duration ARGS --screen --duration 0 EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"0\" for --duration: expected a duration from 1s to 2h: whole seconds \\(90 or 90s\\), minutes \\(5m\\) or hours \\(1h\\)\n$"
    ERR_REGEX "^kestrival: invalid value \"0\" for --duration: [^\n]+\n$" OPTIONS -DNO_OTHER_FILES=1)
kestrival_e2e(screen_bad_duration_unit ARGS --screen --duration 3x EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"3x\" for --duration: expected a duration from 1s to 2h[^\n]*\n$")
kestrival_e2e(screen_long_duration ARGS --screen --duration 3h EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"3h\" for --duration: expected a duration from 1s to 2h[^\n]*\n$")
kestrival_e2e(screen_processor_beyond ARGS --screen --duration 1s --processors 0,4095 EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"0,4095\" for --processors: processor 4095 is not one this process may run on. expected numbers in [0-9,-]+\n$"
    ERR_REGEX "^kestrival: invalid value \"0,4095\" for --processors: [^\n]+\n$")
kestrival_e2e(screen_processor_list ARGS --screen --processors 3-1 EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"3-1\" for --processors: expected a list of logical processor numbers such as 0,2,8-15\n$")
kestrival_e2e(screen_kernel_25 ARGS --screen --kernel 25 EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"25\" for --kernel: expected a kernel number from 1 to 24\n$")
kestrival_e2e(screen_bad_seed ARGS --screen --seed 9007199254740993 EXIT 2
    OUT_REGEX "^UNKNOWN: invalid value \"9007199254740993\" for --seed: expected a whole number from 0 to 9007199254740992 \\(2\\^53\\)\n$")
kestrival_e2e(kernel_without_screen ARGS --kernel 3 -t 0.01 EXIT 2 OUT_REGEX "^$"
    ERR_REGEX "^kestrival: --kernel applies only to --screen\n$"
    NO_FILES kestrival_benchmark_report.txt kestrival_benchmark_report.json)
kestrival_e2e(round_without_screen ARGS --round 3 --health EXIT 2
    OUT_REGEX "^UNKNOWN: --round applies only to --screen\n$")
kestrival_e2e(screen_with_j ARGS --screen -j 2 EXIT 2
    OUT_REGEX "^UNKNOWN: -j does not apply to --screen, [^\n]+\n$")
# The installed program carries no fault seam: the option is unknown, and
# the program holds no trace of its name.
kestrival_e2e(screen_no_seam_in_release ARGS --screen --fault 0:x86-64:1:0:0:0 EXIT 2
    OUT_REGEX "^UNKNOWN: unknown option \"--fault\": [^\n]+\n$")
add_test(NAME e2e.screen_no_seam_strings
    COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival>"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/no_seam.cmake")
# The screen run for real, with the seam's program for its faults.
if(TARGET kestrival_fault_seam)
    set(screen_fleet "")
    if(TARGET kestrival-fleet)
        set(screen_fleet "$<TARGET_FILE:kestrival-fleet>")
    endif()
    add_test(NAME e2e.screen
        COMMAND ${CMAKE_COMMAND} "-DPROG=$<TARGET_FILE:kestrival>"
                "-DSEAM=$<TARGET_FILE:kestrival_fault_seam>" "-DEMU=${kestrival_emulator}"
                "-DFLEET=${screen_fleet}"
                "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/e2e/screen"
                -P "${CMAKE_CURRENT_SOURCE_DIR}/e2e/screen.cmake")
    set_tests_properties(e2e.screen PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "SKIPPED: ")
else()
    add_test(NAME e2e.screen COMMAND ${CMAKE_COMMAND} -E echo
        "SKIPPED: built without KESTRIVAL_FAULT_SEAM, so there is no program to inject faults")
    set_tests_properties(e2e.screen PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
endif()
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    add_test(NAME e2e.screen_interrupt
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/e2e/screen_interrupt.sh" "$<TARGET_FILE:kestrival>"
                "${CMAKE_CURRENT_BINARY_DIR}/e2e/screen_interrupt")
    set_tests_properties(e2e.screen_interrupt PROPERTIES TIMEOUT 60)
endif()
