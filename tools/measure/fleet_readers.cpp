// kestrival-fleet's work with either report reader, for measuring and
// comparing them: reads the reports under the folders given with the fast
// or the full reader on the threads given, judges them as kestrival-fleet
// does, and writes the console to standard output and the page, the CSV and
// the JSON export into OUT_FOLDER (when given), so that the two readers'
// outputs can be compared byte for byte. Standard error gets how many
// reports the fast reader left to the full one.
//
//   fleet_readers fast|full THREADS [-o OUT_FOLDER] FOLDER...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fleet/fleet.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: fleet_readers fast|full THREADS [-o OUT_FOLDER] FOLDER...\n");
        return 2;
    }
    const std::string which = argv[1];
    if (which != "fast" && which != "full") {
        std::fprintf(stderr, "fleet_readers: reader \"%s\": expected fast or full\n", argv[1]);
        return 2;
    }
    const unsigned threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::string out_folder;
    std::vector<std::string> inputs;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "-o" && i + 1 < argc)
            out_folder = argv[++i];
        else
            inputs.push_back(argv[i]);
    }
    std::string fault;
    const report_listing listing = list_report_files(inputs, fault);
    if (!fault.empty()) {
        std::fprintf(stderr, "fleet_readers: %s\n", fault.c_str());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    fleet_reading reading = read_fleet(listing.files, threads,
                                       which == "fast" ? fleet_reader::fast : fleet_reader::full,
                                       fleet_progress_line());
    const auto read = std::chrono::steady_clock::now();
    merge_hosts(reading.hosts);
    const fleet_rule rule;
    const fleet_analysis analysis = analyse_fleet(reading.hosts, rule, {});
    const std::string console = format_fleet_console(reading, analysis, false);
    const auto judged = std::chrono::steady_clock::now();
    using seconds = std::chrono::duration<double>;
    std::fprintf(stderr, "fleet_readers: %s reader, %zu files: reading %.3f s, judging %.3f s\n",
                 which.c_str(), listing.files.size(), seconds(read - start).count(),
                 seconds(judged - read).count());
    std::fwrite(console.data(), 1, console.size(), stdout);
    if (!out_folder.empty()) {
        const char* names[] = {"page.html", "hosts.csv", "fleet.json"};
        for (std::size_t i = 0; i < FLEET_OUTPUTS.size(); ++i)
            std::ofstream(out_folder + "/" + names[i], std::ios::binary)
                << FLEET_OUTPUTS[i].format(reading, analysis, rule);
        std::ofstream(out_folder + "/warnings.txt", std::ios::binary) << [&] {
            std::string all;
            for (const std::string& w : reading.warnings)
                all += w + "\n";
            return all;
        }();
    }
    return 0;
}
