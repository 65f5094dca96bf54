// The reports' files under the writers' status codes; the probe itself is
// support/safe_file's.
#include <optional>
#include <string>

#include "engine/bench.h"
#include "report/report.h"
#include "support/safe_file.h"

int report_probe(const char* file_name, std::string* error) {
    const std::optional<std::string> failure =
        probe_file_name(file_name != nullptr ? file_name : "");
    if (!failure)
        return BENCH_OK;
    if (error != nullptr)
        *error = *failure;
    return BENCH_ERR_FILE;
}
