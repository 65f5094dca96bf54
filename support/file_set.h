// Writing several files as one set (a page and its exports, a run's reports),
// so that a reader never finds some of them from this run and some from an
// earlier one.
//
// Every file of the set is first written whole to a temporary file beside it
// (see safe_file.h); only when all of them are does each take its file's
// place. Stop requests (an interrupt, a termination request, a hang-up) wait
// from the first temporary file to the last rename, so an interrupted set is
// the earlier one or the new one as a whole, never a mix, and no temporary
// file is left behind. A file that cannot be written leaves every file of
// the set as it was (but see file_set_failure::replaced).
//
// kestrival's own report set (app/report_set) holds stop requests the same
// way but keeps what it could write, since a run's results exist nowhere
// else; a page and its exports can always be made again, so here the set is
// all or nothing.
//
// Usage:
//
//   std::vector<output_file> files = {{"page.html", page}, {"x.csv", csv}};
//   if (const std::optional<file_set_failure> failure = write_file_set(files))
//       complain(files[failure->file].path + ": " + failure->reason);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One file of a set: its name (UTF-8) and its finished bytes. The names of a
// set should differ; the last of two alike wins.
struct output_file {
    std::string path;
    std::string bytes;
};

// Why a set could not be written.
struct file_set_failure {
    std::size_t file = 0;  // the index of the file that failed
    std::string reason;    // in the system's words
    // The files that hold their new bytes all the same: special files, which
    // are written first (see write_file_set), and in the rare case of a
    // rename that fails after others succeeded, those renamed before it.
    // Usually empty.
    std::vector<std::size_t> replaced;
};

// What writing a set needs of the system; real_file_set_ops() gives the real
// functions, a test puts in its own (a rename that raises a signal between
// two files, a full disk).
struct file_set_ops {
    // Writes bytes whole to a new temporary file beside path and closes it;
    // its name goes to temporary. The reason on failure, nothing left behind.
    std::optional<std::string> (*write_temporary)(const std::string& bytes, const std::string& path,
                                                  std::string& temporary);
    // Renames from to to, replacing to; the reason on failure.
    std::optional<std::string> (*rename)(const std::string& from, const std::string& to);
    void (*remove)(const std::string& name);
    // Whether path is a special file (a FIFO, a device), and writing into one
    // as it stands; writing into a FIFO waits for its reader.
    bool (*special)(const std::string& path);
    std::optional<std::string> (*write_special)(const std::string& bytes, const std::string& path);
    // Between hold and release stop requests wait; release returns the
    // status of one it took (see release_taking_stop_request) or 0.
    void (*hold)();
    int (*release)();
};

// The real functions; release lets a stop request that came meanwhile take
// its course once the set is whole: it ends the process as it would have.
file_set_ops real_file_set_ops();

// Writes the set; no failure when every file is in place. Special files under
// a name (a FIFO, /dev/null, NUL) are never replaced but written into, first
// and outside the wait, since a FIFO may wait for its reader and an interrupt
// must still end that wait; a special file that cannot be written stops the
// set before any other file is touched. stop_status gets what ops.release
// returned (0 when it is not wanted).
std::optional<file_set_failure> write_file_set(const std::vector<output_file>& files,
                                               const file_set_ops& ops, int* stop_status = nullptr);
// The same with the real functions.
std::optional<file_set_failure> write_file_set(const std::vector<output_file>& files);

// Stop requests wait from hold_stop_requests to the matching release (holds
// nest; the outermost release counts). A program that writes sets calls
// platform::watch_stop_requests (or platform::setup_console) once first.
void hold_stop_requests();
// Releases; a request that came meanwhile then ends the process as it would
// have. Returns 0.
int release_stop_requests();
// Releases, taking a request that came meanwhile: it then no longer ends the
// process, and its status (130 interrupt, 143 termination request, 129
// hang-up) is returned for the caller to act on; 0 when none came.
int release_taking_stop_request();
