// Writing a file so that it is never seen half-written: the content goes to a
// temporary file beside the target, which takes the target's place only once
// it was written whole and closed. Names are UTF-8.
//
// Every function that can fail returns the reason, in the system's words; an
// empty result means success.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// Writes content byte for byte under file_name. On failure the temporary file
// is removed and any earlier file_name stays untouched. An interrupt or
// termination request waits until the temporary file is gone or in place.
//
// A special file under the name (a FIFO, a device such as /dev/null or NUL)
// is never replaced: the content is written into it directly, as a shell's
// redirection would, since renaming a regular file over it would remove the
// FIFO or the device itself.
std::optional<std::string> write_file_safely(const std::string& content,
                                             const std::string& file_name);

// Checks, before any work whose result is to be written, that write_file_safely
// could write file_name: no folder stands under the name, and a temporary file
// can be made beside it, or the special file under it may be written to.
// Leaves nothing behind and never opens a special file (a FIFO would wait
// for its reader).
std::optional<std::string> probe_file_name(const std::string& file_name);

// A name for a temporary file beside file_name, made from number: a dot,
// the file's own name, a dot and three characters taken from number
// (".r.html.k3x" for "out/r.html" is "out/.r.html.k3x"), so a file left by a
// killed run is hidden where a leading dot hides and says what it was for.
// The own name is cut at its end (on a character boundary) where the whole
// would pass 255 bytes, the longest name of a folder entry, so any name that
// fits has a temporary name that fits.
std::string partial_name(const std::string& file_name, std::uint32_t number);

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

// A temporary file, open for binary writing, and its name.
struct partial_file {
    unique_file file;
    std::string name;
};

// Creates a temporary file for file_name beside it. It is created
// exclusively, so no existing file (a user's, another run's) is ever opened
// or truncated; when a name is taken the next one is tried. seed picks the
// names (a fresh random seed in normal use).
std::optional<std::string> create_partial_file(const std::string& file_name, std::uint64_t seed,
                                               partial_file& created);

// Writes content whole to a new temporary file beside file_name (never a
// special file's place: the caller decides about those) and closes it; its
// name goes to temporary_name, for the caller to move into place or remove.
// On failure nothing is left behind. The caller holds interrupts from before
// this call until the file is in place or removed.
std::optional<std::string> write_partial_file(const std::string& content,
                                              const std::string& file_name,
                                              std::string& temporary_name);
