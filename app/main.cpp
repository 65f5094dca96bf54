// kestrival: the console front end. Parses the options, runs the benchmark,
// prints the summary and writes the HTML, text and JSON reports.
#include "app/program.h"

int main(int argc, char** argv) {
    return kestrival_main(argc, argv, bench_run);
}
