// The real front end on a run during which memory runs out: the program must
// end with a message and status 1 rather than abort.
#include <new>

#include "app/program.h"

namespace {

int run_out_of_memory(bench_context*, bench_results*) {
    throw std::bad_alloc();
}

}  // namespace

int main(int argc, char** argv) {
    return kestrival_main(argc, argv, run_out_of_memory);
}
