// kestrival-fleet on small fleets written by the test: every report is made
// from one base report with a little noise between hosts, and each case plants
// one fault, so a case shows what the program finds and what it leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "fleet/fleet.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr int KERNELS = 24;
constexpr int THREADS = 4;

// A deterministic noise of about +-spread for host h and item i.
double noise(int h, int i, double spread) {
    const unsigned x = static_cast<unsigned>(h * 7919 + i * 104729 + 17) * 2654435761u;
    return 1.0 + spread * (static_cast<double>(x % 2001u) / 1000.0 - 1.0);
}

double geometric_mean(const std::vector<double>& rates) {
    double sum = 0;
    for (double r : rates)
        sum += std::log(r);
    return std::exp(sum / static_cast<double>(rates.size()));
}

// What a host's report looks like: its rates are the base's times these.
struct host_shape {
    std::string host;
    int seed = 0;
    double spread = 0.02;            // between hosts of one kind
    double factor = 1.0;             // every rate
    std::vector<int> slow_kernels;   // these kernels at half speed
    int slow_thread = -1;            // this Multi core thread at 70%
    bool wrong = false;              // a checksum failure on processor 2
    double cv = -1;                  // a repeated run's score spread, when >= 0
    std::string cpu = "Test CPU 4-core";
    std::string version = "3.3.0";
    double cores_used = THREADS;
};

json configuration(const std::string& name, int threads, double base, const host_shape& s) {
    std::vector<double> rates;
    json kernels = json::array();
    for (int k = 1; k <= KERNELS; ++k) {
        double rate = base * (1.0 + 0.1 * k) * s.factor * noise(s.seed, k, s.spread / 4) *
                      noise(s.seed, 0, s.spread);
        for (int slow : s.slow_kernels)
            if (slow == k)
                rate *= 0.5;
        rates.push_back(rate);
        kernels.push_back({{"kernel", k}, {"title", "kernel"}, {"rate", rate}});
    }
    json per_thread = json::array();
    for (int t = 0; t < threads && threads > 1; ++t) {
        json thread_rates = json::array();
        for (int k = 0; k < KERNELS; ++k)
            thread_rates.push_back(rates[k] / threads * noise(s.seed + t, k, 0.01) *
                                   (t == s.slow_thread ? 0.7 : 1.0));
        per_thread.push_back({{"thread", t}, {"processor", t}, {"started", true},
                              {"rates", thread_rates}});
    }
    json out{{"configuration", name}, {"threads", threads}, {"time_per_kernel", 0.5},
             {"wall_seconds", 12.0}, {"copy_of", nullptr}, {"score", geometric_mean(rates)},
             {"kernels", kernels}, {"per_thread", per_thread}};
    if (s.cv >= 0)
        out["score_spread"] = {{"count", 3}, {"median", geometric_mean(rates)},
                               {"coefficient_of_variation", s.cv}};
    return out;
}

json report(const host_shape& s) {
    json builds = json::array();
    for (const auto& [name, base] : {std::pair{"Non optimized", 100.0}, std::pair{"Optimized", 300.0}}) {
        host_shape shape = s;
        if (std::string(name) == "Non optimized")
            shape.slow_thread = -1;
        json single = configuration("Single core", 1, base, shape);
        json multi = configuration("Multi core", THREADS, base * THREADS, shape);
        builds.push_back({{"build", name}, {"score", single["score"]},
                          {"configurations", {single, multi}}});
    }
    json failures = json::array();
    if (s.wrong)
        failures.push_back({{"configuration", "Multi core"}, {"build", "Optimized"}, {"thread", 2},
                            {"pass", 1}, {"kernel", 7}, {"checksum", "0x1.8p+3"},
                            {"expected", "0x1.9p+3"}});
    json out{{"schema", 1}, {"program", "kestrival"}, {"version", s.version},
             {"compiler", "GCC 12.2.0 (x86-64, Linux)"}, {"cpu", s.cpu}, {"os", "Linux"},
             {"logical_cores", THREADS}, {"cores_used", s.cores_used},
             {"date", "10:00 01/02/2027"}, {"date_utc", "2027-02-01T10:00:00Z"},
             {"comment", ""}, {"mode", "Full"}, {"time_per_kernel", 0.5},
             {"optimized_isa", "x86-64-v3"}, {"overall_result", builds[1]["score"]},
             {"overcommitted", false}, {"host", s.host}, {"scheduler", nullptr},
             {"builds", builds},
             {"validation", {{"passed", !s.wrong}, {"failures", failures}, {"notes", json::array()}}}};
    if (s.cv >= 0) {
        out["repeat_mode"] = "fixed";
        out["repetition_count"] = 3;
        // A repeated run lists its repetitions; the medians above stand for all three.
        json repetitions = json::array();
        for (int r = 1; r <= 3; ++r)
            repetitions.push_back({{"repetition", r}, {"overall_result", builds[1]["score"]},
                                   {"validation", out["validation"]}, {"builds", builds}});
        out["repetitions"] = repetitions;
    }
    return out;
}

// A folder of the test's own, emptied at the start and removed at the end.
class Fleet : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 (std::string("kestrival_fleet_") + info->test_suite_name() + "_" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    void write(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << text;
    }

    // count clean hosts node00, node01, ... with changed applied to each shape.
    void write_fleet(int count, const std::function<void(host_shape&)>& changed = {}) const {
        for (int h = 0; h < count; ++h) {
            host_shape s;
            s.host = "node" + std::string(h < 10 ? "0" : "") + std::to_string(h);
            s.seed = h;
            const std::string file = "fleet/" + s.host + ".json";  // a name any system takes
            if (changed)
                changed(s);
            write(file, report(s).dump());
        }
    }

    int run(std::vector<std::string> args) {
        out.clear();
        err.clear();
        return fleet_main(args, out, err);
    }

    fs::path folder;
    std::string out, err;
};

// Whether some line of text holds every one of parts.
bool line_with(const std::string& text, const std::vector<std::string>& parts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const std::string& part : parts)
            all = all && line.find(part) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

struct planted_case {
    const char* name;
    std::function<void(host_shape&)> plant;  // applied to every host; plants on one
    std::vector<std::string> extra_args;
    int status;
    std::vector<std::string> console;  // some line of the console holds all of these
};

TEST_F(Fleet, FindsEachPlantedFaultAndFlagsNothingElse) {
    const std::vector<planted_case> cases = {
        {"clean", {}, {}, 0, {"Flagged hosts: none"}},
        {"slow clock", [](host_shape& s) { if (s.host == "node05") s.factor = 0.85; }, {}, 1,
         {"SLOW ", "node05", "group 1", "Optimized Single core", "points to the clock"}},
        {"slow memory",
         [](host_shape& s) { if (s.host == "node03") s.slow_kernels = {3, 7, 12}; }, {}, 1,
         {"SLOW ", "node03", "slowest kernels", "points to memory"}},
        {"slow processor", [](host_shape& s) { if (s.host == "node07") s.slow_thread = 2; }, {}, 1,
         {"SLOW PROCESSOR", "node07", "group 1", "Optimized Multi core, processor 2 (thread 2)"}},
        {"wrong checksum", [](host_shape& s) { if (s.host == "node02") s.wrong = true; }, {}, 3,
         {"WRONG RESULTS", "node02",
          "Optimized Multi core, processor 2 (thread 2), level x86-64-v3, kernel 7, pass 1: ",
          "possible silent data corruption"}},
        {"noisy", [](host_shape& s) { s.cv = s.host == "node04" ? 0.08 : 0.01; }, {}, 1,
         {"NOISY", "node04", "varies by 8.0%"}},
        {"missing", {}, {"--expect-hosts", "@expected"}, 1, {"MISSING", "node99", "no group"}},
        {"fast", [](host_shape& s) { if (s.host == "node01") s.factor = 1.2; }, {}, 0,
         {"FAST (info)", "node01", "(+"}},
        // A tight group: 2% below is far out by z but not worth a flag.
        {"tight group", [](host_shape& s) { s.spread = 0.002; if (s.host == "node06") s.factor = 0.98; },
         {}, 0, {"Flagged hosts: none"}},
        {"looser rule", [](host_shape& s) { s.spread = 0.002; if (s.host == "node06") s.factor = 0.98; },
         {"--min-deficit", "1"}, 1, {"SLOW ", "node06"}},
    };
    for (const planted_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write_fleet(12, c.plant);
        write("expected.txt", "node00\n  node01  \n\nnode99\nnode99\n");
        std::vector<std::string> args;
        for (const std::string& a : c.extra_args)
            args.push_back(a == "@expected" ? path("expected.txt") : a);
        args.push_back(path("fleet"));
        EXPECT_EQ(run(args), c.status) << out << err;
        EXPECT_TRUE(line_with(out, c.console)) << out;
        EXPECT_EQ(err, "");
        // The planted host is the only one flagged.
        args.insert(args.begin(), {"--export-json", path("ref.json")});
        EXPECT_EQ(run(args), c.status) << err;
        std::ifstream in(path("ref.json"));
        std::set<std::string> flagged;
        const json exported = json::parse(in);
        for (const json& flag : exported["flags"])
            flagged.insert(flag["host"].get<std::string>());
        EXPECT_LE(flagged.size(), 1u) << out;
        EXPECT_EQ(flagged.empty(), c.status == 0 && std::string(c.name) != "fast") << out;
    }
}

TEST_F(Fleet, GroupsRunsOfOtherSettingsApartAndFallsBackToTheFileName) {
    write_fleet(4);
    host_shape other;
    other.host = "odd-cpu";
    other.cpu = "  Test CPU 4-core  ";  // blanks around the model are not a different kind
    write("fleet/odd-cpu.json", report(other).dump());
    other.host = "newer";
    other.version = "3.4.0";
    write("fleet/sub/deeper/newer.json", report(other).dump());
    other.host = "";
    other.cores_used = 2;
    json no_host = report(other);
    no_host.erase("host");
    write("fleet/half-cores.json", no_host.dump());
    ASSERT_EQ(run({path("fleet"), "--export-json", path("out.json"), "--export-csv",
                   path("hosts.csv")}),
              0)
        << err;
    std::ifstream in(path("out.json"));
    const json exported = json::parse(in);
    ASSERT_EQ(exported["groups"].size(), 3u) << exported.dump(1);
    std::map<std::string, int> counts;
    for (const json& g : exported["groups"])
        counts[g["cpu"].get<std::string>() + "/" + g["version"].get<std::string>() + "/" +
               std::to_string(g["cores_used"].get<int>())] = g["count"].get<int>();
    EXPECT_EQ(counts["Test CPU 4-core/3.3.0/4"], 5);
    EXPECT_EQ(counts["Test CPU 4-core/3.4.0/4"], 1);
    EXPECT_EQ(counts["Test CPU 4-core/3.4.0/2"], 1);
    // A report without "host" is named by its file.
    std::ifstream csv(path("hosts.csv"));
    const std::string rows((std::istreambuf_iterator<char>(csv)), {});
    EXPECT_NE(rows.find("\nhalf-cores,"), std::string::npos) << rows;
}

TEST_F(Fleet, SkipsWhatIsNoUsableReportWithOneWarningEach) {
    write_fleet(3);
    write("fleet/not_json.json", "{\"schema\": 1,");
    write("fleet/other.json", R"({"schema": 1, "program": "other-benchmark"})");
    host_shape newer;
    newer.host = "future";
    json future = report(newer);
    future["schema"] = 2;
    write("fleet/future.json", future.dump());
    write("fleet/notes.txt", "not looked at");
    EXPECT_EQ(run({path("fleet")}), 0);
    EXPECT_NE(out.find("3 reports read, 3 files skipped"), std::string::npos) << out;
    std::size_t warnings = 0;
    for (std::size_t at = err.find("warning: skipped"); at != std::string::npos;
         at = err.find("warning: skipped", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 3u) << err;
    for (const char* name : {"not_json.json", "other.json", "future.json"})
        EXPECT_NE(err.find(name), std::string::npos) << name << "\n" << err;

    // Nothing readable at all: bad usage.
    EXPECT_EQ(run({path("fleet/not_json.json"), path("fleet/other.json")}), 2);
    EXPECT_NE(err.find("no readable report among 2 files"), std::string::npos) << err;
    EXPECT_EQ(run({path("nothing-here")}), 2);
}

TEST_F(Fleet, RefusesBadUsageWithOneLineNamingTheValue) {
    write_fleet(3);
    const std::string fleet = path("fleet");
    const std::string report = path("fleet/node00.json");
    write("expected.txt", "node00\n");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no report given"},
        {{"--mad", "0", fleet}, "invalid value \"0\" for --mad: expected a number from 0.1"},
        {{"--mad", "3x", fleet}, "invalid value \"3x\" for --mad"},
        {{"--min-deficit", "-1", fleet}, "invalid value \"-1\" for --min-deficit"},
        {{"--max-cv", "nan", fleet}, "invalid value \"nan\" for --max-cv"},
        {{fleet, "--mad"}, "option --mad needs a value"},
        {{fleet, "-o"}, "option -o needs the page's file name"},
        {{"--frobnicate", fleet}, "unknown option \"--frobnicate\""},
        {{"--expect-hosts", path("absent.txt"), fleet}, "cannot read the expected hosts"},
        {{"--export-json", report, fleet}, "is the input"},
        {{"--expect-hosts", path("expected.txt"), "--export-csv", path("expected.txt"), fleet},
         "is the input"},
        {{"-o", path("no/such/folder/page.html"), fleet}, "cannot write the page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string before = fs::exists(report) ? std::to_string(fs::file_size(report)) : "";
        EXPECT_EQ(run(c.args), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(std::to_string(fs::file_size(report)), before);
    }
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(out.rfind("kestrival-fleet ", 0), 0u) << out;
    EXPECT_EQ(run({"-h"}), 0);
    EXPECT_EQ(out.rfind("Usage: kestrival-fleet", 0), 0u) << out;
}

TEST_F(Fleet, ExportsParseAndHoldEveryHostAndFlag) {
    write_fleet(10, [](host_shape& s) {
        if (s.host == "node02")
            s.wrong = true;
        if (s.host == "node05")
            s.factor = 0.8;
        if (s.host == "node06")
            s.host = "node,\"6\"";  // a name the CSV must quote
    });
    ASSERT_EQ(run({"--export-csv", path("hosts.csv"), "--export-json", path("ref.json"), "-o",
                   path("page.html"), path("fleet")}),
              3)
        << err;
    std::ifstream csv(path("hosts.csv"));
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header,
              "host,file,group,cpu,build,configuration,score,group_median,robust_z,"
              "percent_from_median");
    std::size_t rows = 0;
    bool quoted = false;
    for (std::string line; std::getline(csv, line); ++rows)
        quoted = quoted || line.rfind("\"node,\"\"6\"\"\",", 0) == 0;
    EXPECT_EQ(rows, 10u * 5u);  // overall and four build/configuration scores per host
    EXPECT_TRUE(quoted);

    std::ifstream in(path("ref.json"));
    const json ref = json::parse(in);
    EXPECT_EQ(ref["schema"], 1);
    EXPECT_EQ(ref["program"], "kestrival-fleet");
    EXPECT_EQ(ref["reports_read"], 10);
    EXPECT_EQ(ref["skipped_files"], 0);
    EXPECT_EQ(ref["rule"]["mad_k"], 3.0);
    const json& group = ref["groups"][0];
    EXPECT_EQ(group["optimized_isa"], "x86-64-v3");
    EXPECT_EQ(group["scores"][0]["build"], nullptr);
    bool optimized_single = false;
    for (const json& s : group["scores"])
        optimized_single = optimized_single ||
                           (s["build"] == "Optimized" && s["configuration"] == "Single core" &&
                            s["median"].is_number() && s["mad"].is_number() && s["p5"].is_number());
    EXPECT_TRUE(optimized_single);
    EXPECT_EQ(group["kernel_medians"][0]["rates"].size(), 24u);
    ASSERT_GE(ref["flags"].size(), 2u);
    EXPECT_EQ(ref["flags"][0]["kind"], "wrong_results");
    EXPECT_EQ(ref["flags"][0]["processor"], 2);
    EXPECT_EQ(ref["flags"][1]["kind"], "slow");
    EXPECT_EQ(ref["flags"][1]["host"], "node05");
    EXPECT_LT(ref["flags"][1]["z"].get<double>(), -3.0);

    std::ifstream page_in(path("page.html"));
    const std::string page((std::istreambuf_iterator<char>(page_in)), {});
    EXPECT_LT(page.find("Wrong results"), page.find("Flagged hosts"));
    EXPECT_NE(page.find("node,&quot;6&quot;"), std::string::npos);
}

}  // namespace
