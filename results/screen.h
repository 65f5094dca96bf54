// The screen's part of a report (`kestrival --screen`, "mode": "Screen"):
// the rules both report readers check it by, so that they refuse the same
// reports for the same reasons. Internal to results/.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr char SCREEN_MODE[] = "Screen";

// The limits of the screen's numbers: a seed is any whole number a double
// holds exactly, a processor one below the most any machine has.
inline constexpr std::int64_t SCREEN_LARGEST_WHOLE = std::int64_t{1} << 53;
inline constexpr std::int64_t SCREEN_PROCESSOR_LIMIT = (std::int64_t{1} << 20) - 1;

// Whether text is a double as printf's %a writes it ("0x1.91eb851eb851fp+1",
// "-0x0p+0", "inf", "-nan"): the values are compared bit for bit, so a
// decimal text would say less than the report claims.
bool is_hex_float(std::string_view text);

// Whether text is "0x" and 16 hexadecimal digits: the XOR of two doubles'
// bit patterns.
bool is_xor_mask(std::string_view text);

// The exit status that goes with a verdict's status, -1 for a status that is
// none of "OK", "FAIL" and "UNKNOWN".
int screen_exit_status(std::string_view status);
