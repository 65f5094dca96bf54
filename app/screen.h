// kestrival --screen: the processor screen for silent data corruption. Runs
// the screen (engine/screen.h) on every logical processor asked for, at every
// level, for --duration; answers with one line on standard output and the
// exit status of node checks: 0 no miscompare, 1 wrong results, 2 unknown.
// Writes NAME.json only when -o NAME is given.
#pragma once

#include "app/cli.h"
#include "engine/screen.h"
#include "report/screen_report.h"

// Seconds of the screen when --duration does not say: three minutes, a few
// full rounds of every kernel, pass and level on any processor
// (tools/measure/measure-screen.sh), short enough for a maintenance window
// on a node of any size, since every processor screens at once.
constexpr double SCREEN_DEFAULT_SECONDS = 180;

// The verdict on a screen: FAIL with any miscompare, UNKNOWN when the screen
// could not run on every processor asked for or checked nothing, else OK.
// topology names each failing processor's package and core.
screen_verdict judge_screen(const screen_outcome& outcome);

// The exit status of the screen that the options ask for (options.screen).
// A stop request (SIGINT, SIGTERM) ends it at the next repetition, with the
// line and the report of what ran, and the process then ends as the request
// does (status 130 or 143).
int run_screen_check(const cli_options& options);

// The answer to arguments that ask for the screen but were refused: the
// message on standard error, "UNKNOWN: <message>" on standard output, status 2.
int refuse_screen(const cli_options& options);
