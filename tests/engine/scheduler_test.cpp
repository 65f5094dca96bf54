// Which scheduler started the run, read from a table of environments: the
// variables each system sets, the one that wins when both are present, and
// values that are empty or not numbers.
#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using environment = std::map<std::string, std::string>;

// Runs read_scheduler on a map instead of the process environment, so the result does not depend
// on where the test is started. A missing name gives nullopt and a name set to nothing gives an
// empty string, which keeps the two cases apart for the reader.
scheduler_info read(const environment& env) {
    return read_scheduler([&env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    });
}

// One row of the table. An expected value left as {} stands for a run that no scheduler started.
struct scheduler_case {
    const char* what;
    environment env;
    scheduler_info expected;
};

// The expected result for a Slurm job, where nullopt means the field must be unset. The Kubernetes
// fields keep their defaults, so a row also fails when one of them is filled in by mistake.
scheduler_info slurm(std::optional<std::int64_t> job, std::optional<std::int64_t> array_job,
                     std::optional<std::int64_t> array_task, std::optional<std::string> node) {
    scheduler_info s;
    s.system = "slurm";
    s.job_id = job;
    s.array_job = array_job;
    s.array_task = array_task;
    s.node = node;
    return s;
}

// The counterpart of slurm() for a pod. The index is optional because 0 is a real completion index
// and must differ from having none.
scheduler_info kubernetes(std::optional<std::string> job, std::optional<std::int64_t> index,
                          std::optional<std::string> node, std::optional<std::string> pod) {
    scheduler_info s;
    s.system = "kubernetes";
    s.job_name = job;
    s.index = index;
    s.node = node;
    s.pod = pod;
    return s;
}

// Slurm wins when both systems are present. An id that cannot be read leaves its field unset but
// does not change the system: 12x has trailing text, -4 is negative, and 99999999999999999999 is
// above the 64-bit maximum of 9223372036854775807. HOSTNAME becomes the pod name under Kubernetes
// alone; the first row sets it and expects nothing.
TEST(Scheduler, TableOfEnvironments) {
    const scheduler_case cases[] = {
        {"no scheduler", {{"HOME", "/root"}, {"HOSTNAME", "desk"}}, {}},
        {"a Slurm array task",
         {{"SLURM_JOB_ID", "1235"},
          {"SLURM_ARRAY_JOB_ID", "1234"},
          {"SLURM_ARRAY_TASK_ID", "1"},
          {"SLURMD_NODENAME", "node017"}},
         slurm(1235, 1234, 1, "node017")},
        {"a Slurm job outside an array", {{"SLURM_JOB_ID", "99"}, {"SLURMD_NODENAME", "n1"}},
         slurm(99, std::nullopt, std::nullopt, "n1")},
        {"job ids that are not whole numbers are unknown, not zero",
         {{"SLURM_JOB_ID", "12x"},
          {"SLURM_ARRAY_JOB_ID", "-4"},
          {"SLURM_ARRAY_TASK_ID", "99999999999999999999"}},
         slurm(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
        {"an empty SLURM_JOB_ID is no Slurm job", {{"SLURM_JOB_ID", ""}, {"SLURMD_NODENAME", "n1"}},
         {}},
        {"a pod of an Indexed Job",
         {{"KUBERNETES_SERVICE_HOST", "10.0.0.1"},
          {"JOB_COMPLETION_INDEX", "7"},
          {"JOB_NAME", "kestrival"},
          {"NODE_NAME", "worker-3"},
          {"HOSTNAME", "kestrival-7-abcde"}},
         kubernetes("kestrival", 7, "worker-3", "kestrival-7-abcde")},
        {"a pod that is not part of an Indexed Job",
         {{"KUBERNETES_SERVICE_HOST", "10.0.0.1"}, {"HOSTNAME", "health-x2"}},
         kubernetes(std::nullopt, std::nullopt, std::nullopt, "health-x2")},
        {"the completion index alone names Kubernetes", {{"JOB_COMPLETION_INDEX", "0"}},
         kubernetes(std::nullopt, 0, std::nullopt, std::nullopt)},
        {"Slurm inside a pod: Slurm runs the job",
         {{"KUBERNETES_SERVICE_HOST", "10.0.0.1"},
          {"NODE_NAME", "worker-3"},
          {"SLURM_JOB_ID", "5"},
          {"SLURMD_NODENAME", "slurm-node-1"}},
         slurm(5, std::nullopt, std::nullopt, "slurm-node-1")},
    };
    for (const scheduler_case& c : cases) {
        // The rows share the checks below, so a failure needs this text to tell which row it came
        // from.
        SCOPED_TRACE(c.what);
        const scheduler_info got = read(c.env);
        // Comparing field by field makes a failure name the field that differs.
        EXPECT_EQ(got.system, c.expected.system);
        EXPECT_EQ(got.job_id, c.expected.job_id);
        EXPECT_EQ(got.array_job, c.expected.array_job);
        EXPECT_EQ(got.array_task, c.expected.array_task);
        EXPECT_EQ(got.job_name, c.expected.job_name);
        EXPECT_EQ(got.index, c.expected.index);
        EXPECT_EQ(got.node, c.expected.node);
        EXPECT_EQ(got.pod, c.expected.pod);
    }
}

}  // namespace
