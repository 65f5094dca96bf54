// kestrival-fleet: judges the JSON reports of kestrival runs on many machines.
#include <cstdio>
#include <string>
#include <vector>

#include "fleet/fleet.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // On Windows the command line is read as UTF-16, so names reach the file
    // calls as typed.
    std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    // The page and the exports are written as a set that a stop request
    // waits for.
    platform::watch_stop_requests();
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    std::string out, err;
    const int status = fleet_main(arguments, out, err);
    platform::write_text(stderr, err);
    platform::write_text(stdout, out);
    std::fflush(stdout);
    return status;
}
