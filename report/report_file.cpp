// The reports' files under the writers' status codes; the safe write and the
// probe themselves are support/safe_file's.
#include <optional>
#include <string>

#include "engine/bench.h"
#include "report/report.h"
#include "report/report_internal.h"
#include "support/safe_file.h"

int file_status(const std::optional<std::string>& failure, std::string* error) {
    if (!failure)
        return BENCH_OK;
    if (error != nullptr)
        *error = *failure;
    return BENCH_ERR_FILE;
}

int report_probe(const char* file_name, std::string* error) {
    return file_status(probe_file_name(name_or_empty(file_name)), error);
}
