// The whole program behind main(): options, run, summary, messages, reports
// and the exit status. The run itself is a parameter so that a test program
// can run the real front end on a run it has arranged.
#pragma once

#include "app/health.h"
#include "engine/bench.h"
#include "engine/repetitions.h"  // bench_run_fn

// Returns the process's exit status (or ends the process itself after -h).
// The health check (--health) runs bench_run_health, or the given run.
int kestrival_main(int argc, char** argv, bench_run_fn run);
int kestrival_main(int argc, char** argv, bench_run_fn run, health_run_fn health);
