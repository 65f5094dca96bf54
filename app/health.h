// kestrival --health: the node check. Runs the health plan (engine/health.h),
// judges it (app/health_verdict.h) and answers with one line on standard
// output and the exit status of node checks: 0 healthy, 1 a problem, 2
// unknown. Writes reports only when -o is given.
#pragma once

#include "app/cli.h"
#include "engine/health.h"

// Seconds per kernel of the check when -t does not say. Each task lasts about
// 80 times this on any machine (three passes of 24 kernels and their
// calibration), and the tasks run one after another: up to four (Single core,
// then one per level), so the check takes about 20 s wherever it runs;
// tools/measure/measure-health.sh measures it.
constexpr double HEALTH_TIME_PER_KERNEL = 0.05;

// The run of the check; the program uses bench_run_health, tests a run they
// have arranged.
using health_run_fn = int (*)(bench_context* ctx, bench_results* results, health_run* health);

// The exit status of the check that the options ask for (options.health).
int run_health_check(const cli_options& options, health_run_fn run);

// The answer to arguments that ask for the health check but were refused
// (options.error): the message on standard error, the line on standard
// output, status 2.
int refuse_health_check(const cli_options& options);
