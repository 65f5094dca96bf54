// Which batch system started the run, if any, read from the variables it sets
// in the job's environment: the JSON report names the job, task and node, so
// that the reports of many machines can be told apart and matched to jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct scheduler_info {
    std::string system;  // "slurm", "kubernetes"; empty outside a scheduler
    // Slurm: SLURM_JOB_ID, SLURM_ARRAY_JOB_ID, SLURM_ARRAY_TASK_ID.
    std::optional<std::int64_t> job_id;
    std::optional<std::int64_t> array_job;
    std::optional<std::int64_t> array_task;
    // Kubernetes: the Job's name (JOB_NAME, passed by the manifest from the
    // pod's job-name label) and JOB_COMPLETION_INDEX of an Indexed Job.
    std::optional<std::string> job_name;
    std::optional<std::int64_t> index;
    // SLURMD_NODENAME under Slurm; NODE_NAME (the name of the pod's node,
    // passed in by the downward API) under Kubernetes.
    std::optional<std::string> node;
    std::optional<std::string> pod;  // Kubernetes: HOSTNAME, the pod's name
};

// Looks up one environment variable; nothing when it is not set.
using environment_lookup = std::function<std::optional<std::string>(const char* name)>;

// The scheduler that the environment names. Slurm when SLURM_JOB_ID is set
// (it wins inside a Kubernetes pod, as the system that runs the job);
// otherwise Kubernetes when KUBERNETES_SERVICE_HOST (set in every pod) or
// JOB_COMPLETION_INDEX is set. A variable that is empty counts as not set;
// a number that is not a whole decimal number is left unknown.
scheduler_info read_scheduler(const environment_lookup& lookup);
