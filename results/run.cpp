// Questions about one run that every reader of reports asks the same way.
#include "results/run.h"

#include <filesystem>

std::size_t repetitions_of(const run_report& run) {
    if (!run.repetitions.empty())
        return run.repetitions.size();
    if (run.repetition_count && *run.repetition_count >= 1 && *run.repetition_count <= 1e6)
        return static_cast<std::size_t>(*run.repetition_count);
    return 1;
}

bool has_noise_estimate(const run_report& run) {
    return run.repetitions.size() >= 2;
}

std::string optimized_level(const run_report& run) {
    if (!run.optimized_isa.empty())
        return run.optimized_isa;
    // Manual mode runs only the Non optimized build: no level to guess.
    if (run.optimized_isa_null && run.mode == "Manual")
        return "";
    const std::string& compiler = run.compiler;
    constexpr char NAMED[] = ", Optimized build: ";
    const std::size_t named = compiler.find(NAMED);
    if (named != std::string::npos) {
        const std::size_t start = named + sizeof NAMED - 1;
        const std::size_t end = compiler.find_first_of(",)", start);
        return compiler.substr(start, end == std::string::npos ? end : end - start);
    }
    if (compiler.find("Optimized build for the build machine's CPU") != std::string::npos)
        return "the build machine's CPU";
    // An x86-64 build that names no level ran its Optimized build at the baseline.
    if (compiler.find("(x86-64,") != std::string::npos ||
        compiler.find("(x86-64)") != std::string::npos)
        return "x86-64";
    return "";
}

std::string run_name_from_path(const std::string& path) {
    // Windows accepts both separators; elsewhere a backslash is part of a name.
    constexpr bool BACKSLASH_SEPARATES = std::filesystem::path::preferred_separator == '\\';
    const std::size_t slash = path.find_last_of(BACKSLASH_SEPARATES ? "/\\" : "/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr char ENDING[] = ".json";
    constexpr std::size_t ENDING_LENGTH = sizeof ENDING - 1;
    if (name.size() > ENDING_LENGTH) {
        std::string ending = name.substr(name.size() - ENDING_LENGTH);
        for (char& c : ending) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (ending == ENDING)
            name.resize(name.size() - ENDING_LENGTH);
    }
    return name.empty() ? path : name;
}

void make_run_names_unique(std::vector<run_report>& runs) {
    std::vector<std::string> names;
    for (const run_report& run : runs)
        names.push_back(run.name);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = 0; j < runs.size(); ++j) {
            if (i != j && names[i] == names[j]) {
                runs[i].name += " (" + std::to_string(i + 1) + ")";
                break;
            }
        }
    }
}
