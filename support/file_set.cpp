/*
 * Writes a list of files in three passes over the same indexes: special files directly, then a
 * temporary file for each other one, then the renames. A failure ends the passes and removes the
 * temporary files not yet renamed. The system is reached through a table of functions, so the
 * passes run unchanged with substitutes.
 */
#include "support/file_set.h"

#include "platform/platform.h"
#include "support/safe_file.h"

namespace {

std::optional<std::string> rename_replacing(const std::string& from, const std::string& to) {
    std::string reason = platform::replace_file(from, to);
    if (reason.empty())
        return std::nullopt;
    return reason;
}

void remove_quietly(const std::string& name) {
    platform::remove_file(name);
}

bool special_file(const std::string& path) {
    return platform::kind_of_file(path) == platform::file_kind::special;
}

}  // namespace

void hold_stop_requests() {
    platform::hold_interrupts();
}

int release_stop_requests() {
    platform::release_interrupts();
    return 0;
}

int release_taking_stop_request() {
    // The request has to be taken while still held; releasing first would let it end the process.
    const int status = platform::take_stop_request();
    platform::release_interrupts();
    return status;
}

file_set_ops real_file_set_ops() {
    // The order must follow the members of file_set_ops. rename and write_special have the same
    // type, so swapping those two would still compile.
    return file_set_ops{write_partial_file, rename_replacing,   remove_quietly,
                        special_file,       write_file_safely,  hold_stop_requests,
                        release_stop_requests};
}

std::optional<file_set_failure> write_file_set(const std::vector<output_file>& files,
                                               const file_set_ops& ops, int* stop_status) {
    if (stop_status != nullptr)
        *stop_status = 0;
    // Each kind is asked for once and remembered, so the later passes agree on which files to
    // skip.
    std::vector<bool> special(files.size(), false);
    std::vector<std::size_t> replaced;
    for (std::size_t i = 0; i < files.size(); ++i) {
        special[i] = ops.special(files[i].path);
        if (!special[i])
            continue;
        // Returning here is allowed because nothing is held yet and no temporary file exists.
        if (auto reason = ops.write_special(files[i].bytes, files[i].path))
            return file_set_failure{i, std::move(*reason), replaced};
        replaced.push_back(i);
    }

    ops.hold();
    // Whatever happens below, the temporary files are gone or in place
    // before a stop request is let through.
    std::vector<std::string> temporary(files.size());
    const auto remove_from = [&](std::size_t first) {
        for (std::size_t i = first; i < files.size(); ++i) {
            if (!temporary[i].empty())
                ops.remove(temporary[i]);
        }
    };
    std::optional<file_set_failure> failure;
    for (std::size_t i = 0; i < files.size() && !failure; ++i) {
        if (special[i])
            continue;
        if (auto reason = ops.write_temporary(files[i].bytes, files[i].path, temporary[i])) {
            // A failed write leaves no file behind, so its name must not reach the removal below.
            temporary[i].clear();
            failure = file_set_failure{i, std::move(*reason), replaced};
            remove_from(0);
        }
    }
    for (std::size_t i = 0; i < files.size() && !failure; ++i) {
        if (special[i])
            continue;
        if (auto reason = ops.rename(temporary[i], files[i].path)) {
            failure = file_set_failure{i, std::move(*reason), replaced};
            // Starts at i because the file whose rename failed still has its temporary one. With
            // three ordinary files and a failure at index 1, replaced is {0} and the temporary
            // files of 1 and 2 are removed.
            remove_from(i);
        } else {
            temporary[i].clear();
            replaced.push_back(i);
        }
    }
    // Success and failure both come through here, which keeps hold and release paired; a return
    // added between them would leave stop requests waiting.
    const int status = ops.release();
    if (stop_status != nullptr)
        *stop_status = status;
    return failure;
}

std::optional<file_set_failure> write_file_set(const std::vector<output_file>& files) {
    return write_file_set(files, real_file_set_ops());
}
