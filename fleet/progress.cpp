// The progress line of a long reading: on a terminal only, so that files
// and pipes get nothing but the summary, and only once reading has taken a
// while, so that a small folder shows none.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "fleet/fleet.h"
#include "platform/platform.h"
#include "support/format.h"

namespace {

// A folder read within this time needs no progress line.
constexpr double QUIET_SECONDS = 0.5;

}  // namespace

std::function<void(const fleet_progress&)> fleet_progress_line() {
    const int columns = platform::terminal_columns(stderr);
    if (columns <= 0)
        return {};
    auto shown = std::make_shared<std::size_t>(0);  // the length of the line on screen
    return [columns, shown](const fleet_progress& p) {
        if (p.files_read >= p.files) {
            if (*shown > 0)
                platform::write_text(stderr, std::string("\r").append(*shown, ' ').append("\r"));
            *shown = 0;
            return;
        }
        if (p.seconds < QUIET_SECONDS)
            return;
        std::string line = "kestrival-fleet: read " + std::to_string(p.files_read) + " of " +
                           std::to_string(p.files) + " reports, " +
                           format_text("%.0f MB/s", static_cast<double>(p.bytes_read) / 1e6 / p.seconds);
        line.resize(std::min(line.size(), static_cast<std::size_t>(columns - 1)));
        const std::size_t length = line.size();
        if (length < *shown)
            line += std::string(*shown - length, ' ');
        platform::write_text(stderr, "\r" + line);
        *shown = length;
    };
}
