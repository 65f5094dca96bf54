// The long options besides --help: --isa LEVEL, the instruction-set level of
// the Optimized build, --repeat N|auto, --health with --reference FILE and
// --min-deficit PCT (parsed with the others in cli.cpp) and --version.
// Their texts and checks, apart from the
// process so that tests can feed them any machine's levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/isa.h"

// Printed after the usage text's seven lines; the levels, the limits and
// the rule of --repeat auto come from their lists and constants.
std::string long_options_text();

// The setting (engine/isa.h) that the --isa value asks for, given the levels
// this machine can run (bench_isa_levels). Nothing, and the one-line reason in
// *error, for an unknown name or a level the machine cannot run.
std::optional<std::int32_t> isa_option_setting(const std::string& value,
                                               const std::vector<platform::isa_level>& levels,
                                               std::string* error);

// What --version prints: the name and version, the compiler text, and the
// levels of the Optimized build this machine can run (when there are any).
std::string version_text(const char* version, const char* compiler,
                         const std::vector<platform::isa_level>& levels);

// version_text for this program and machine. The compiler text is that of a
// run at the level the --isa value (when valid) or auto picks.
std::string program_version_text(const std::string& isa_value);
