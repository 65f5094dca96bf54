// What an engine context owns. bench_context is a plain record whose text
// fields are char pointers; the texts themselves, the details of the last run
// and the machine's processors live here, and the context's fields point
// into this record. bench_create makes it, bench_destroy releases it.
#pragma once

#include <string>

#include "engine/bench.h"
#include "engine/run_details.h"
#include "platform/platform.h"
#include "platform/topology.h"

struct bench_context_state {
    std::string date;      // ctx->date points to its characters
    std::string cpu_name;  // ctx->cpu_name points to its characters
    std::string comment;   // ctx->comment points to its characters
    // Per-thread rates, wall times and the checksum verdict of the last run.
    run_details details;
    // The machine's processors, read once when the context is created; the
    // threads of every task are placed on them. Not known: threads run
    // wherever the system puts them.
    platform::cpu_topology topology;
    // The processors of the affinity mask and the CPU quota, read once when
    // the context is created; the health check validates every processor
    // even when a quota lets fewer run at once.
    platform::processor_budget budget;
};
