/*
 * Picks the batch system by which marker variables are present, then fills the fields of that one
 * system and leaves the others unset. Every value comes through the caller's lookup by way of
 * text_of, and numbers pass through number_of as well.
 */
#include "engine/scheduler.h"

#include <cerrno>
#include <cstdlib>

namespace {

std::optional<std::string> text_of(const environment_lookup& lookup, const char* name) {
    std::optional<std::string> value = lookup(name);
    if (value.has_value() && value->empty())
        return std::nullopt;
    return value;
}

// A whole decimal number such as Slurm's job ids, with nothing before or
// after it; nothing for any other text.
std::optional<std::int64_t> number_of(const environment_lookup& lookup, const char* name) {
    const std::optional<std::string> text = text_of(lookup, name);
    // strtoll alone would accept leading spaces and a sign; this turns away " 12", "-1" and "12a"
    // before it runs.
    if (!text.has_value() || text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    if (errno == ERANGE || end == nullptr || *end != '\0')
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace

scheduler_info read_scheduler(const environment_lookup& lookup) {
    scheduler_info info;
    // Tested as text, so an id that is not a number still selects Slurm, with job_id unset.
    if (text_of(lookup, "SLURM_JOB_ID").has_value()) {
        info.system = "slurm";
        info.job_id = number_of(lookup, "SLURM_JOB_ID");
        info.array_job = number_of(lookup, "SLURM_ARRAY_JOB_ID");
        info.array_task = number_of(lookup, "SLURM_ARRAY_TASK_ID");
        info.node = text_of(lookup, "SLURMD_NODENAME");
    } else if (text_of(lookup, "KUBERNETES_SERVICE_HOST").has_value() ||
               text_of(lookup, "JOB_COMPLETION_INDEX").has_value()) {
        info.system = "kubernetes";
        info.job_name = text_of(lookup, "JOB_NAME");
        info.index = number_of(lookup, "JOB_COMPLETION_INDEX");
        info.node = text_of(lookup, "NODE_NAME");
        info.pod = text_of(lookup, "HOSTNAME");
    }
    return info;
}
