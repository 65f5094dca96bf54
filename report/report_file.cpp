// The reports' file handling under the writers' status codes: the safe write
// and the probe themselves live in support/safe_file.
#include <optional>
#include <string>

#include "engine/bench.h"
#include "report/report.h"
#include "report/report_internal.h"
#include "support/safe_file.h"

namespace {

int status_of(const std::optional<std::string>& failure, std::string* error) {
    if (!failure)
        return BENCH_OK;
    if (error != nullptr)
        *error = *failure;
    return BENCH_ERR_FILE;
}

}  // namespace

int write_report(const std::string& content, const char* file_name, std::string* error) {
    return status_of(write_file_safely(content, file_name != nullptr ? file_name : ""), error);
}

int report_probe(const char* file_name, std::string* error) {
    return status_of(probe_file_name(file_name != nullptr ? file_name : ""), error);
}
