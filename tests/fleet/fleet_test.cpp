// kestrival-fleet on small fleets written by the test: every report is made
// from one base report with a little noise between hosts, and each case plants
// one fault, so a case shows what the program finds and what it leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "app/health_verdict.h"
#include "fleet/fleet.h"
#include "results/fleet_reference.h"
#include "support/file_set.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    int threads = THREADS;               // logical processors, and Multi core's threads
    std::map<int, double> thread_factor; // these Multi core threads' rates times this
    double multi_factor = 1.0;           // every Multi core rate, threads included
    double measured_noise = 0;           // a normal noise of this spread on every rate
    int wrong_count = 0;                 // checksum failures beyond the one of "wrong"
    json logical_cores;                  // as written, when set (a damaged report)
    double clock = 0;                    // effective clock in MHz; 0: the report has none
};

// A normal noise of spread sigma, the same for the same host, thread and kernel.
double normal_noise(int h, int t, int k, double sigma) {
    if (sigma == 0)
        return 1.0;
    std::mt19937 engine(static_cast<unsigned>(h * 1000003 + t * 1009 + k));
    return 1.0 + std::normal_distribution<double>(0.0, sigma)(engine);
}

json configuration(const std::string& name, int threads, double base, const host_shape& s) {
    std::vector<double> rates;
    json kernels = json::array();
    for (int k = 1; k <= KERNELS; ++k) {
        double rate = base * (1.0 + 0.1 * k) * s.factor * noise(s.seed, k, s.spread / 4) *
                      noise(s.seed, 0, s.spread) * (threads > 1 ? s.multi_factor : 1.0) *
                      normal_noise(s.seed, 0, k, s.measured_noise);
        for (int slow : s.slow_kernels)
            if (slow == k)
                rate *= 0.5;
        rates.push_back(rate);
        kernels.push_back({{"kernel", k}, {"title", "kernel"}, {"rate", rate}});
    }
    json per_thread = json::array();
    for (int t = 0; t < threads && threads > 1; ++t) {
        json thread_rates = json::array();
        const auto factor = s.thread_factor.find(t);
        for (int k = 0; k < KERNELS; ++k)
            thread_rates.push_back(rates[k] / threads * noise(s.seed + t, k, 0.01) *
                                   (t == s.slow_thread ? 0.7 : 1.0) *
                                   (factor == s.thread_factor.end() ? 1.0 : factor->second) *
                                   normal_noise(s.seed, t + 1, k, s.measured_noise));
        per_thread.push_back({{"thread", t}, {"processor", t}, {"started", true},
                              {"rates", thread_rates}});
    }
    json out{{"configuration", name}, {"threads", threads}, {"time_per_kernel", 0.5},
             {"wall_seconds", 12.0}, {"copy_of", nullptr}, {"score", geometric_mean(rates)},
             {"kernels", kernels}, {"per_thread", per_thread}};
    if (s.clock > 0) {
        const double clock = s.clock * noise(s.seed, 99, 0.003);
        out["clock_mhz"] = {
            {"median", clock}, {"start", clock}, {"end", clock}, {"drop", 0}, {"threads", threads}};
    }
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
        json multi = configuration("Multi core", s.threads, base * s.threads, shape);
        builds.push_back({{"build", name}, {"score", single["score"]},
                          {"configurations", {single, multi}}});
    }
    json failures = json::array();
    if (s.wrong)
        failures.push_back({{"configuration", "Multi core"}, {"build", "Optimized"}, {"thread", 2},
                            {"pass", 1}, {"kernel", 7}, {"checksum", "0x1.8p+3"},
                            {"expected", "0x1.9p+3"}});
    for (int w = 0; w < s.wrong_count; ++w)
        failures.push_back({{"configuration", "Multi core"}, {"build", "Optimized"}, {"thread", 1},
                            {"pass", 2}, {"kernel", 1 + w % 24}, {"checksum", "0x1.8p+3"},
                            {"expected", "0x1.9p+3"}});
    json out{{"schema", 1}, {"program", "kestrival"}, {"version", s.version},
             {"compiler", "GCC 12.2.0 (x86-64, Linux)"}, {"cpu", s.cpu}, {"os", "Linux"},
             {"logical_cores", s.logical_cores.is_null() ? json(s.threads) : s.logical_cores},
             {"cores_used", s.threads == THREADS ? s.cores_used : s.threads},
             {"date", "10:00 01/02/2027"}, {"date_utc", "2027-02-01T10:00:00Z"},
             {"comment", ""}, {"mode", "Full"}, {"time_per_kernel", 0.5},
             {"optimized_isa", "x86-64-v3"}, {"overall_result", builds[1]["score"]},
             {"overcommitted", false}, {"host", s.host}, {"scheduler", nullptr},
             {"builds", builds},
             {"validation", {{"passed", failures.empty()}, {"failures", failures}, {"notes", json::array()}}}};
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
         {"SLOW ", "node05", "group 1", "and 4 more scores", "points to the clock"}},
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

// A mixed fleet: Arm nodes group by their core's name and their level,
// apart from the x86-64 nodes and from each other.
TEST_F(Fleet, GroupsArmHostsApartByCoreAndLevel) {
    write_fleet(4);
    const auto arm_report = [](const std::string& host, const char* level, const char* compiler) {
        host_shape shape;
        shape.host = host;
        shape.cpu = "Arm Neoverse V2";
        json r = report(shape);
        r["optimized_isa"] = level;
        r["compiler"] = compiler;
        return r;
    };
    for (const char* host : {"grace-1", "grace-2", "grace-3"})
        write(std::string("fleet/") + host + ".json",
              arm_report(host, "armv8.2-a+sve",
                         "GCC 12.2.0 (AArch64, Linux), Optimized build: armv8.2-a+sve")
                  .dump());
    // The same core run with --isa armv8-a: another level, another group.
    write("fleet/grace-neon.json",
          arm_report("grace-neon", "armv8-a", "GCC 12.2.0 (AArch64, Linux)").dump());
    ASSERT_EQ(run({path("fleet"), "--export-json", path("out.json")}), 0) << err;
    std::ifstream in(path("out.json"));
    const json exported = json::parse(in);
    std::map<std::string, int> counts;
    for (const json& g : exported["groups"])
        counts[g["cpu"].get<std::string>() + "/" + g["optimized_isa"].get<std::string>()] =
            g["count"].get<int>();
    EXPECT_EQ(counts, (std::map<std::string, int>{{"Test CPU 4-core/x86-64-v3", 4},
                                                  {"Arm Neoverse V2/armv8.2-a+sve", 3},
                                                  {"Arm Neoverse V2/armv8-a", 1}}))
        << exported["groups"].dump(1);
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
    EXPECT_NE(out.find("3 reports read, 3 hosts, 3 files skipped"), std::string::npos) << out;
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
    std::ifstream csv(path("hosts.csv"), std::ios::binary);
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header,
              "host,file,group,cpu,build,configuration,score,group_median,robust_z,"
              "percent_from_median\r");
    std::size_t rows = 0;
    bool quoted = false;
    for (std::string line; std::getline(csv, line); ++rows) {
        EXPECT_EQ(line.back(), '\r');  // CR LF, as spreadsheets and RFC 4180 expect
        quoted = quoted || line.rfind("\"node,\"\"6\"\"\",", 0) == 0;
    }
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

// Flags of one kind in an export, as host names.
std::multiset<std::string> flagged_hosts(const json& exported, const std::string& kind) {
    std::multiset<std::string> hosts;
    for (const json& flag : exported["flags"])
        if (flag["kind"] == kind)
            hosts.insert(flag["host"].get<std::string>());
    return hosts;
}

json read_json(const std::string& file) {
    std::ifstream in(file);
    return json::parse(in);
}

// On a host of two threads neither can tell which of them is the odd one;
// the group's processors can, whatever the hosts' size.
// The Prometheus export of a fleet with a host of wrong results, a slow host
// and a missing one, against its golden file (which promtool also checks,
// tests/deploy/prometheus_files.sh): every group's hosts, medians and MADs,
// and every kind of flag counted, 0 included. KESTRIVAL_RECORD_GOLDEN=1
// writes the golden file instead.
TEST_F(Fleet, ExportsTheGroupsForPrometheus) {
    write_fleet(10, [](host_shape& s) {
        if (s.host == "node02")
            s.wrong = true;
        if (s.host == "node05")
            s.factor = 0.8;
        if (s.seed >= 8)
            s.cpu = "Other \"CPU\"";
    });
    write("hosts.txt", "node01\nnode02\nnode03\nnode04\nnode05\nnode06\nnode07\nnode08\n"
                       "node09\nnode10\nnode11\n");
    ASSERT_EQ(run({"--export-prometheus", path("fleet.prom"), "--expect-hosts", path("hosts.txt"),
                   path("fleet")}),
              3)
        << err;
    std::ifstream in(path("fleet.prom"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string golden = std::string(KESTRIVAL_FLEET_GOLDEN_DIR) + "/fleet.prom";
    if (std::getenv("KESTRIVAL_RECORD_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << text;
        return;
    }
    std::ifstream expected_file(golden, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(expected_file)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(text, expected) << "fleet.prom differs from its golden file";
}

TEST_F(Fleet, FindsASlowProcessorOnHostsOfAnySize) {
    for (int threads : {2, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads a host");
        SetUp();
        write_fleet(30, [threads](host_shape& s) {
            s.threads = threads;
            if (s.host == "node07")
                s.thread_factor[1] = 0.6;
        });
        EXPECT_EQ(run({"--export-json", path("ref.json"), path("fleet")}), 1) << err;
        EXPECT_TRUE(line_with(out, {"SLOW PROCESSOR", "node07", "Optimized Multi core, processor 1 (thread 1)",
                                    "against the group's processors' median"}))
            << out;
        const json exported = read_json(path("ref.json"));
        // Both builds' thread 1 is slow; no other processor is.
        const std::multiset<std::string> expected{"node07", "node07"};
        EXPECT_EQ(flagged_hosts(exported, "slow_processor"), expected) << out;
        EXPECT_TRUE(flagged_hosts(exported, "slow").empty()) << out;
    }
}

TEST_F(Fleet, FlagsNoProcessorInACleanGroupOfTwoHundredSmallHosts) {
    write_fleet(200, [](host_shape& s) {
        s.threads = 2;
        s.measured_noise = 0.025;
        s.host = "host" + std::to_string(s.seed);
    });
    EXPECT_EQ(run({"--export-json", path("ref.json"), path("fleet")}), 0) << out;
    EXPECT_TRUE(flagged_hosts(read_json(path("ref.json")), "slow_processor").empty()) << out;
}

// Every processor of a host slow in one configuration: the host's score there
// is slow, and that is its one finding rather than a slow processor each.
TEST_F(Fleet, FindsAHostSlowInOneConfigurationOnly) {
    write_fleet(12, [](host_shape& s) {
        if (s.host == "node04")
            s.multi_factor = 0.8;
    });
    EXPECT_EQ(run({"--export-json", path("ref.json"), "-v", path("fleet")}), 1) << err;
    const json exported = read_json(path("ref.json"));
    EXPECT_TRUE(flagged_hosts(exported, "slow_processor").empty()) << out;
    std::set<std::string> slow;
    for (const json& flag : exported["flags"]) {
        EXPECT_EQ(flag["host"], "node04") << flag.dump();
        if (flag["kind"] == "slow")
            slow.insert(flag["build"].get<std::string>() + " " + flag["configuration"].get<std::string>());
    }
    const std::set<std::string> expected{"Non optimized Multi core", "Optimized Multi core"};
    EXPECT_EQ(slow, expected) << out;
}

TEST_F(Fleet, PrintsOneLineAHostAndEveryFindingWhenAsked) {
    write_fleet(12, [](host_shape& s) {
        if (s.host == "node05")
            s.factor = 0.85;
        if (s.host == "node02")
            s.wrong = true;
    });
    const auto lines_of = [](const std::string& text, const std::string& host) {
        std::size_t count = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            count += line.find(" " + host + " ") != std::string::npos ? 1 : 0;
        return count;
    };
    EXPECT_EQ(run({path("fleet")}), 3) << err;
    EXPECT_EQ(lines_of(out, "node05"), 1u) << out;
    EXPECT_TRUE(line_with(out, {"SLOW ", "node05", ", and 4 more scores; slowest kernels"})) << out;
    // Wrong results first, each on its own line.
    EXPECT_LT(out.find("WRONG RESULTS"), out.find("SLOW "));
    EXPECT_NE(out.find("1 wrong results, 1 slow,"), std::string::npos) << out;

    EXPECT_EQ(run({"-v", path("fleet")}), 3) << err;
    EXPECT_EQ(lines_of(out, "node05"), 5u) << out;  // the overall result and four scores
    EXPECT_TRUE(line_with(out, {"SLOW ", "node05", "Non optimized Single core"})) << out;
}

// The fleet's export is the health check's reference: what one program
// writes, the other reads and judges by, with the same rule.
// With clocks in the reports a slow host's cause is measured, not guessed:
// one host throttled (clock and score 15% low), one busy or badly placed
// (score 15% low at the group's clock). The group's clock goes into the
// reference, where the health check judges a node's clock by it.
TEST_F(Fleet, StatesASlowHostsCauseFromTheClocks) {
    write_fleet(10, [](host_shape& s) {
        s.clock = 3000;
        if (s.host == "node03") {
            s.factor = 0.85;
            s.clock = 2550;
        }
        if (s.host == "node06")
            s.factor = 0.85;
    });
    ASSERT_EQ(run({"-v", "--export-json", path("ref.json"), "-o", path("page.html"), path("fleet")}), 1)
        << err;
    {
        std::ifstream page_in(path("page.html"));
        const std::string page((std::istreambuf_iterator<char>(page_in)), {});
        EXPECT_NE(page.find("Median effective clock "), std::string::npos);
        EXPECT_NE(page.find("aria-label=\"Clock against overall score of group 1\""), std::string::npos);
        EXPECT_NE(page.find("<title>node03: clock -1"), std::string::npos) << "on the diagonal";
        EXPECT_NE(page.find("<title>node06: clock +0") == std::string::npos
                      ? page.find("<title>node06: clock -0")
                      : page.find("<title>node06: clock +0"),
                  std::string::npos)
            << "at the group's clock";
    }
    EXPECT_TRUE(line_with(out, {"SLOW ", "node03", "Optimized Single core", "clock 15% below the group"}))
        << out;
    EXPECT_TRUE(line_with(out, {"SLOW ", "node06", "Optimized Single core",
                                "clock as the group's: not the clock (memory, placement or a "
                                "neighbour)"}))
        << out;
    EXPECT_EQ(out.find("points to"), std::string::npos) << "no guess where clocks are known";

    std::ifstream in(path("ref.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const machine_key machine{"Test CPU 4-core", THREADS, "x86-64-v3"};
    const health_reference reference = prepare_reference("ref.json", text, "", machine, std::nullopt);
    ASSERT_EQ(reference.problem, "");
    ASSERT_TRUE(reference.group.clock_median_mhz);
    EXPECT_NEAR(*reference.group.clock_median_mhz, 3000, 30);
    const reference_score* single = find_reference_score(reference.group, "Optimized", "Single core");
    ASSERT_NE(single, nullptr);
    health_facts facts;
    facts.processors = THREADS;
    facts.levels = 1;
    facts.single_score = *single->median;
    facts.all_score = std::nan("");
    facts.clocks = {{0, 3000, true}, {1, 2990, true}, {2, 2400, true}, {3, 3010, true}};
    const health_verdict slow = judge_health(facts, reference);
    EXPECT_EQ(slow.status, HEALTH_PROBLEM) << slow.line;
    EXPECT_EQ(slow.line.rfind("SLOW: processor 2 clock 2.4 GHz, 20% below the fleet median 3.0 GHz", 0),
              0u)
        << slow.line;

    // Without clocks the reports' kernels are still read for a guess.
    fs::remove_all(path("fleet"));
    write_fleet(10, [](host_shape& s) { if (s.host == "node03") s.factor = 0.85; });
    ASSERT_EQ(run({"-o", path("plain.html"), path("fleet")}), 1) << err;
    EXPECT_TRUE(line_with(out, {"SLOW ", "node03", "points to the clock"})) << out;
    std::ifstream plain_in(path("plain.html"));
    const std::string plain((std::istreambuf_iterator<char>(plain_in)), {});
    EXPECT_EQ(plain.find("effective clock"), std::string::npos);
}

TEST_F(Fleet, ItsReferenceIsWhatTheHealthCheckReads) {
    write_fleet(6);
    ASSERT_EQ(run({"--export-json", path("ref.json"), "--min-deficit", "7", path("fleet")}), 0) << err;
    std::ifstream in(path("ref.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const reference_reading reading = read_fleet_reference(text);
    ASSERT_TRUE(reading.reference) << reading.error;
    EXPECT_TRUE(reading.skipped.empty());
    EXPECT_EQ(reading.reference->rule.min_deficit_percent, 7.0);
    EXPECT_EQ(reading.reference->rule.min_group_size, 3);
    const machine_key machine{"Test CPU 4-core", THREADS, "x86-64-v3"};
    const health_reference reference = prepare_reference("ref.json", text, "", machine, std::nullopt);
    ASSERT_EQ(reference.problem, "");
    EXPECT_EQ(reference.group.count, 6);
    const reference_score* single = find_reference_score(reference.group, "Optimized", "Single core");
    ASSERT_NE(single, nullptr);
    ASSERT_TRUE(single->median);

    health_facts facts;
    facts.processors = THREADS;
    facts.levels = 1;
    facts.single_score = *single->median * 0.5;
    facts.all_score = std::nan("");
    const health_verdict slow = judge_health(facts, reference);
    EXPECT_EQ(slow.status, HEALTH_PROBLEM) << slow.line;
    EXPECT_EQ(slow.line.rfind("SLOW: Single core score", 0), 0u) << slow.line;
    facts.single_score = *single->median;
    EXPECT_EQ(judge_health(facts, reference).status, HEALTH_OK);
}

TEST_F(Fleet, ReadsTheExpectedHostsAsPeopleWriteThem) {
    write_fleet(3);
    const struct {
        const char* name;
        std::string text;
        int status;
        const char* message;  // in standard error; empty: none
    } cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBFnode00\nnode01\nnode02\n", 0, ""},
        {"CRLF", "node00\r\nnode01\r\nnode02\r\n", 0, ""},
        {"a lone CR", "node00\rnode01\rnode02", 0, ""},
        {"blanks and blank lines", "  node00\t\n\n node01 \nnode02", 0, ""},
        {"one missing", "node00\nnode01\nnode02\nnode03\n", 1, ""},
        {"UTF-16", std::string("\xFF\xFEn\0o\0d\0e\0", 10), 2, "is UTF-16 or binary"},
        {"a report given by mistake", "{\"schema\": 1,\n \"program\": \"kestrival\"}\n", 2,
         "looks like JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("hosts.txt", c.text);
        EXPECT_EQ(run({"--expect-hosts", path("hosts.txt"), path("fleet")}), c.status) << out << err;
        if (c.status == 1) {
            EXPECT_TRUE(line_with(out, {"MISSING", "node03"})) << out;
        }
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    EXPECT_EQ(run({"--expect-hosts", path("fleet"), path("fleet")}), 2);
    EXPECT_NE(err.find("cannot read the expected hosts"), std::string::npos) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

TEST_F(Fleet, RefusesOneNameForTwoOutputs) {
    write_fleet(3);
    for (const auto& [first, second] : {std::pair{"--export-csv", "--export-json"},
                                        std::pair{"-o", "--export-csv"}}) {
        EXPECT_EQ(run({first, path("y"), second, path("y"), path("fleet")}), 2);
        EXPECT_NE(err.find(std::string(first) + " and " + second + " both name"), std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(path("y")));
    }
}

// A report whose processor count no machine has would make its group's
// figures unreadable to every health check: it is skipped, by name.
TEST_F(Fleet, SkipsAReportWithAnImpossibleProcessorCount) {
    for (const char* count : {"2.5", "1e15", "5e-324", "0"}) {
        SCOPED_TRACE(count);
        SetUp();
        write_fleet(4, [count](host_shape& s) {
            if (s.host == "node01")
                s.logical_cores = json::parse(count);
        });
        EXPECT_EQ(run({"--export-json", path("ref.json"), path("fleet")}), 0) << err;
        EXPECT_NE(err.find("node01.json\" is not a usable kestrival report: logical_cores is"),
                  std::string::npos)
            << err;
        EXPECT_NE(out.find("3 reports read, 3 hosts, 1 file skipped"), std::string::npos) << out;
        std::ifstream in(path("ref.json"));
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const reference_reading reading = read_fleet_reference(text);
        ASSERT_TRUE(reading.reference) << reading.error;
        EXPECT_TRUE(reading.skipped.empty());
    }
}

// A report with a hundred thousand failures costs no more than one with a few.
TEST_F(Fleet, KeepsAFewWrongResultsAHostAndCountsTheRest) {
    write_fleet(4, [](host_shape& s) {
        if (s.host == "node02")
            s.wrong_count = 5000;
    });
    EXPECT_EQ(run({"--export-json", path("ref.json"), "-o", path("page.html"), path("fleet")}), 3);
    std::size_t lines = 0;
    for (std::size_t at = out.find("WRONG RESULTS"); at != std::string::npos;
         at = out.find("WRONG RESULTS", at + 1))
        ++lines;
    EXPECT_EQ(lines, KEPT_WRONG_RESULTS) << out;
    EXPECT_NE(out.find("and 4995 more wrong results in this report"), std::string::npos) << out;
    const json exported = read_json(path("ref.json"));
    EXPECT_EQ(flagged_hosts(exported, "wrong_results").size(), KEPT_WRONG_RESULTS);
    EXPECT_EQ(exported["flags"][KEPT_WRONG_RESULTS - 1]["more_wrong_results"], 4995);
    EXPECT_LT(fs::file_size(path("ref.json")), 64u * 1024u);
    EXPECT_LT(fs::file_size(path("page.html")), 256u * 1024u);
}

// Numbers no int holds are unknown, never cast.
TEST_F(Fleet, ReadsHugeNumbersInAFailureAsUnknown) {
    write_fleet(3);
    host_shape s;
    s.host = "huge";
    json r = report(s);
    r["validation"]["passed"] = false;
    r["validation"]["failures"] = json::array(
        {{{"configuration", "Multi core"}, {"build", "Optimized"}, {"thread", 1e300},
          {"pass", -1e300}, {"kernel", 3e9}, {"repetition", 1e19}, {"checksum", "0x1p+0"},
          {"expected", "0x1p+1"}}});
    write("fleet/huge.json", r.dump());
    EXPECT_EQ(run({path("fleet")}), 3) << err;
    EXPECT_EQ(out.find("-2147483648"), std::string::npos) << out;
    EXPECT_TRUE(line_with(out, {"WRONG RESULTS", "huge", "kernel 0, pass 0"})) << out;
}

// Several reports of one host are its repeated runs, not several hosts: a
// host is counted once, judged by its medians, and never against itself.
TEST_F(Fleet, CountsHostsNotReports) {
    write_fleet(6);
    // Another task on node01, its host in capitals; the files' names differ
    // from node01.json in more than case, which Windows does not tell apart.
    for (const char* name : {"node01-capitals", "node01-again"}) {
        host_shape s;
        s.host = "NODE01";
        s.seed = 1;
        s.factor = std::string(name) == "node01-capitals" ? 0.97 : 1.01;
        write(std::string("fleet/") + name + ".json", report(s).dump());
    }
    EXPECT_EQ(run({"--export-json", path("ref.json"), path("fleet")}), 0) << out << err;
    EXPECT_NE(out.find("Summary: 8 reports read, 6 hosts, 0 files skipped, 1 group;"),
              std::string::npos)
        << out;
    EXPECT_TRUE(line_with(out, {"1", "6", "Overall"})) << out;
    EXPECT_NE(err.find("note: 1 host sent several reports"), std::string::npos) << err;
    const json exported = read_json(path("ref.json"));
    EXPECT_EQ(exported["groups"][0]["count"], 6);
    EXPECT_EQ(exported["reports_read"], 8);

    // The spread of a host's reports is its noise.
    host_shape wild;
    wild.host = "node02";
    wild.seed = 2;
    wild.factor = 1.3;
    write("fleet/node02-again.json", report(wild).dump());
    EXPECT_EQ(run({"-v", path("fleet")}), 1) << out;
    EXPECT_TRUE(line_with(out, {"NOISY", "node02"})) << out;
}

// On Kubernetes a report's host is its pod; the node it ran on is the host.
TEST_F(Fleet, NamesKubernetesHostsByTheirNode) {
    for (int h = 0; h < 4; ++h) {
        host_shape s;
        s.seed = h;
        s.host = "kestrival-" + std::to_string(h) + "-x7k2p";
        json r = report(s);
        r["scheduler"] = {{"system", "kubernetes"}, {"job", "kestrival"}, {"index", std::to_string(h)},
                          {"node", "worker-" + std::to_string(h)}, {"pod", s.host}};
        write("fleet/" + s.host + ".json", r.dump());
    }
    write("hosts.txt", "worker-0\nworker-1\nworker-2\nworker-3\n");
    EXPECT_EQ(run({"--expect-hosts", path("hosts.txt"), "--export-csv", path("hosts.csv"),
                   path("fleet")}),
              0)
        << out << err;
    std::ifstream csv(path("hosts.csv"));
    const std::string rows((std::istreambuf_iterator<char>(csv)), {});
    EXPECT_NE(rows.find("\nworker-2,"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("x7k2p,"), std::string::npos) << rows;
}

// Seven scores side by side: each axis label is short enough for its column
// (1000 units wide, 136 a column; a label's line at most 18 characters).
TEST_F(Fleet, LabelsItsScoresWithoutOverlap) {
    write_fleet(4);
    for (int h = 0; h < 4; ++h) {
        std::ifstream in(path("fleet/node0" + std::to_string(h) + ".json"));
        json r = json::parse(in);
        r["mode"] = "Workstation";
        for (json& build : r["builds"]) {
            json workstation = build["configurations"][1];
            workstation["configuration"] = "Workstation";
            build["configurations"].push_back(workstation);
            json quad = build["configurations"][1];
            quad["configuration"] = "Quad core";
            build["configurations"].push_back(quad);
        }
        write("fleet/node0" + std::to_string(h) + ".json", r.dump());
    }
    ASSERT_EQ(run({"-o", path("page.html"), path("fleet")}), 0) << err;
    std::ifstream in(path("page.html"));
    const std::string page((std::istreambuf_iterator<char>(in)), {});
    std::size_t labels = 0;
    const std::string mark = "class=\"axis-label\"";
    for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
        const std::size_t from = page.find('>', at) + 1;
        const std::string text = page.substr(from, page.find('<', from) - from);
        EXPECT_LE(text.size(), 18u) << text;
        ++labels;
    }
    EXPECT_GE(labels, 7u);
    EXPECT_NE(page.find(">Workstation<"), std::string::npos);
}

// A host name from a report must not become a live formula in the reader's
// spreadsheet; numbers stay numbers, minus signs and all.
TEST_F(Fleet, GuardsCsvTextAgainstFormulas) {
    write_fleet(4, [](host_shape& s) {
        if (s.host == "node01")
            s.host = "=HYPERLINK(\"http://x\")";
        if (s.host == "node02")
            s.host = "@sum";
    });
    ASSERT_EQ(run({"--export-csv", path("hosts.csv"), path("fleet")}), 0) << err;
    std::ifstream csv(path("hosts.csv"), std::ios::binary);
    const std::string rows((std::istreambuf_iterator<char>(csv)), {});
    EXPECT_NE(rows.find("\r\n\"'=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << rows;
    EXPECT_NE(rows.find("\r\n'@sum,"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("\r\n=HYPERLINK"), std::string::npos) << rows;
    EXPECT_NE(rows.find(",-"), std::string::npos) << rows;  // a negative z, unguarded
    EXPECT_EQ(rows.find(",'-"), std::string::npos) << rows;
}

// The page and the exports are one set: a file that cannot be written
// leaves the earlier set whole rather than some new files beside old ones.
TEST_F(Fleet, WritesItsOutputsAsOneSet) {
    write_fleet(4);
    const std::vector<std::string> outputs = {"-o", path("page.html"), "--export-csv",
                                              path("x.csv"), "--export-json", path("x.json")};
    std::vector<std::string> args = outputs;
    args.push_back(path("fleet"));
    ASSERT_EQ(run(args), 0) << err;
    const auto text = [this](const char* name) {
        std::ifstream in(path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string page = text("page.html"), csv = text("x.csv"), exported = text("x.json");
    host_shape ninth;
    ninth.host = "node09";
    ninth.seed = 9;
    write("fleet/node09.json", report(ninth).dump());

    static std::string refused;
    refused = path("x.json");
    file_set_ops ops = real_file_set_ops();
    ops.write_temporary = [](const std::string& bytes, const std::string& to, std::string& temporary)
        -> std::optional<std::string> {
        if (to == refused)
            return std::string("No space left on device");
        return real_file_set_ops().write_temporary(bytes, to, temporary);
    };
    out.clear();
    err.clear();
    EXPECT_EQ(fleet_main(args, out, err, ops), 1);
    EXPECT_NE(err.find("could not write the JSON export"), std::string::npos) << err;
    EXPECT_NE(err.find("no other file was replaced"), std::string::npos) << err;
    EXPECT_EQ(text("page.html"), page);
    EXPECT_EQ(text("x.csv"), csv);
    EXPECT_EQ(text("x.json"), exported);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

// A report or a folder named twice is read once: the same file twice is not
// two runs of its host.
TEST_F(Fleet, ReadsAReportNamedTwiceOnce) {
    write_fleet(3);
    EXPECT_EQ(run({path("fleet"), path("fleet"), path("fleet/node01.json")}), 0) << err;
    EXPECT_NE(out.find("Summary: 3 reports read, 3 hosts,"), std::string::npos) << out;
    EXPECT_EQ(err, "");
}

// Manual runs and health checks measure no overall result and write 0 for
// it: the group has no such median, rather than a median of 0 that the
// health check could not use.
TEST_F(Fleet, TakesAScoreNeverComputedAsNone) {
    write_fleet(4, [](host_shape& s) { s.host += "-manual"; });
    for (const fs::directory_entry& e : fs::directory_iterator(path("fleet"))) {
        json r = read_json(e.path().string());
        r["overall_result"] = 0;
        write("fleet/" + e.path().filename().string(), r.dump());
    }
    ASSERT_EQ(run({"--export-json", path("ref.json"), path("fleet")}), 0) << err;
    std::ifstream in(path("ref.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const reference_reading reading = read_fleet_reference(text);
    ASSERT_TRUE(reading.reference) << reading.error;
    EXPECT_TRUE(reading.skipped.empty()) << reading.skipped.at(0).reason;
    EXPECT_EQ(reading.reference->groups.at(0).scores.at(0).median, std::nullopt);
}

#ifndef _WIN32
// A FIFO named like a report must not hang the program: only regular files
// are read, and the others are named as skipped.
TEST_F(Fleet, SkipsAFifoInsteadOfWaitingForIt) {
    write_fleet(3);
    ASSERT_EQ(mkfifo(path("fleet/x.json").c_str(), 0600), 0);
    EXPECT_EQ(run({path("fleet")}), 0) << err;
    EXPECT_TRUE(line_with(err, {"warning: skipped", "x.json", "not a regular file"})) << err;
    EXPECT_EQ(run({"--expect-hosts", path("fleet/x.json"), path("fleet/node00.json")}), 2);
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

// A subfolder that cannot be searched is named and counted, never passed over.
TEST_F(Fleet, NamesAFolderItCannotSearch) {
    if (geteuid() == 0)
        GTEST_SKIP() << "SKIPPED: root may search every folder, so none can be made unsearchable";
    write_fleet(3);
    write("fleet/locked/node09.json", "{}");
    fs::permissions(path("fleet/locked"), fs::perms::none);
    EXPECT_EQ(run({path("fleet")}), 0) << err;
    fs::permissions(path("fleet/locked"), fs::perms::owner_all);
    EXPECT_TRUE(line_with(err, {"warning: skipped the folder", "locked"})) << err;
    EXPECT_NE(out.find("3 reports read, 3 hosts, 1 file skipped"), std::string::npos) << out;
    fs::permissions(path("fleet"), fs::perms::none);
    EXPECT_EQ(run({path("fleet")}), 2);
    fs::permissions(path("fleet"), fs::perms::owner_all);
    EXPECT_NE(err.find("cannot search the folder"), std::string::npos) << err;
}
#endif

}  // namespace

namespace {

// One miscompare of a screen: processor null for an unresolved one.
json miscompare(json processor, const std::string& isa, int kernel, int round) {
    const std::string on = processor.is_null() ? "" : " --processors " + processor.dump();
    return {{"processor", processor},
            {"package", processor.is_null() ? json(nullptr) : json(0)},
            {"core", processor.is_null() ? json(nullptr) : processor},
            {"thread", processor.is_null() ? json(nullptr) : json(0)},
            {"isa", isa}, {"kernel", kernel}, {"pass", 0}, {"seed", 7}, {"round", round},
            {"repetition", 4}, {"seconds_to_fail", 10.0 * round},
            {"expected", "0x1.8p+3"}, {"actual", "0x1.8000000000001p+3"},
            {"xor_mask", "0x0000000000000001"},
            {"reproduce", "kestrival --screen --seed 7 --round " + std::to_string(round) + on +
                              " --isa " + isa + " --kernel " + std::to_string(kernel) +
                              " --duration 60s"}};
}

// A screen's report as `kestrival --screen -o` writes it.
json screen_report(const std::string& host, const std::string& status, json failures = json::array(),
                   json unresolved = json::array(), bool interrupted = false) {
    const int exit_status = status == "OK" ? 0 : status == "FAIL" ? 1 : 2;
    const std::size_t count = failures.size();
    return {{"schema", 1}, {"program", "kestrival"}, {"version", "3.3.0"},
            {"compiler", "GCC 12.2.0 (x86-64, Linux)"}, {"optimized_isa", "x86-64-v3"},
            {"isa_levels", {"x86-64", "x86-64-v2", "x86-64-v3"}}, {"cpu", "Test CPU 4-core"},
            {"os", "Linux"}, {"host", host}, {"scheduler", nullptr}, {"logical_cores", THREADS},
            {"cores_used", THREADS}, {"date", "10:00 01/02/2027"},
            {"date_utc", "2027-02-01T10:00:00Z"}, {"comment", ""}, {"mode", "Screen"},
            {"validation", {{"passed", status != "FAIL"}, {"failures", json::array()}, {"notes", json::array()}}},
            {"screen",
             {{"seed", 7}, {"duration_seconds", 180}, {"elapsed_seconds", interrupted ? 20.5 : 180.2},
              {"interrupted", interrupted}, {"levels", {"x86-64", "x86-64-v2", "x86-64-v3"}},
              {"processors", {0, 1, 2, 3}}, {"kernels", {1, 2, 3}}, {"rounds_completed", 5},
              {"repetitions_checked", 5000},
              {"verdict", {{"status", status}, {"exit_status", exit_status}, {"line", status + ": the screen's line"}}},
              {"failure_count", count}, {"failures", failures}, {"unresolved", unresolved}}}};
}

// Every output of the program for the reports read: console, CSV, JSON and
// page, one after the other.
std::string every_output(fleet_reading reading) {
    merge_hosts(reading.hosts);
    const fleet_rule rule;
    const fleet_analysis analysis = analyse_fleet(reading.hosts, rule, {"node00", "gone"});
    std::string all = format_fleet_console(reading, analysis, true);
    for (const std::string& warning : reading.warnings)
        all += warning + "\n";
    for (const fleet_output_format& format : FLEET_OUTPUTS)
        all += std::string("\n==== ") + format.what + "\n" + format.format(reading, analysis, rule);
    return all;
}

}  // namespace

// The fast reader and the full one, on one thread or several, give the same
// bytes in every output: on the fixture reports, and on a fleet with every
// kind of finding, repeated runs, a Kubernetes node, damaged reports and
// reports only the full reader can vouch for.
TEST_F(Fleet, EveryReaderAndNumberOfThreadsGivesTheSameOutputs) {
    write_fleet(24, [](host_shape& s) {
        if (s.seed == 3)
            s.factor = 0.8;
        if (s.seed == 5)
            s.slow_thread = 2;
        if (s.seed == 7) {
            s.wrong = true;
            s.wrong_count = 9;
        }
        if (s.seed % 4 == 1)
            s.cv = 0.01 * s.seed;
        if (s.seed == 9)
            s.slow_kernels = {3, 7};
        if (s.seed >= 20)
            s.cpu = "Other CPU";
    });
    host_shape again;
    again.host = "NODE01";  // a second report of node01: its repeated run
    again.seed = 1;
    write("fleet/z/again.json", report(again).dump(1));
    host_shape pod;
    pod.host = "pod-1";
    pod.seed = 30;
    json kube = report(pod);
    kube["scheduler"] = {{"system", "kubernetes"}, {"node", "worker-3"}, {"pod", "pod-1"}};
    write("fleet/pod.json", kube.dump(2));
    kube["scheduler"]["node"] = 17;  // a node that is not text: the full reader's part
    write("fleet/pod-number.json", kube.dump());
    write("fleet/bom.json", "\xEF\xBB\xBF" + report(again).dump());
    std::string twice = report(pod).dump();
    twice.insert(1, "\"host\": \"first-name\", ");  // the last "host" holds
    write("fleet/twice.json", twice);
    write("fleet/broken.json", report(pod).dump().substr(0, 900));
    json bad_kernel = report(pod);
    bad_kernel["builds"][0]["configurations"][0]["kernels"][2]["kernel"] = 30;
    write("fleet/bad-kernel.json", bad_kernel.dump());
    write("fleet/empty.json", "");

    for (const std::string& folder : {path("fleet"), std::string(KESTRIVAL_REPORT_FIXTURES)}) {
        SCOPED_TRACE(folder);
        std::string fault;
        const report_listing listing = list_report_files({folder}, fault);
        ASSERT_TRUE(fault.empty()) << fault;
        const std::string full = every_output(read_fleet(listing.files, 1, fleet_reader::full));
        EXPECT_NE(full.find("==== JSON export"), std::string::npos);
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(every_output(read_fleet(listing.files, threads, fleet_reader::fast)), full);
        }
        EXPECT_EQ(every_output(read_fleet(listing.files, 4, fleet_reader::full)), full);
    }
}

// The progress line's figures: every file counted with its bytes, and a
// last call once all are read.
TEST_F(Fleet, ReportsProgressUntilEveryFileIsRead) {
    write_fleet(12);
    std::string fault;
    const report_listing listing = list_report_files({path("fleet")}, fault);
    std::uint64_t bytes = 0;
    for (const std::string& file : listing.files)
        bytes += fs::file_size(file);
    std::vector<fleet_progress> calls;
    const fleet_reading reading = read_fleet(listing.files, 3, fleet_reader::fast,
                                             [&](const fleet_progress& p) { calls.push_back(p); });
    EXPECT_EQ(reading.hosts.size(), 12u);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().files_read, 12u);
    EXPECT_EQ(calls.back().files, 12u);
    EXPECT_EQ(calls.back().bytes_read, bytes);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i - 1].files_read, calls[i].files_read);
}

// Screens beside the runs: each failing processor of a host listed under
// wrong results with its levels and reproduction line (-v: every
// miscompare), the unresolved ones too, an interrupted or undecided screen
// said so; and no screen enters a group, counts as a repeated run or makes
// its host a second host.
TEST_F(Fleet, ListsAScreensFailingProcessorsAndKeepsScreensOutOfTheGroups) {
    write_fleet(6);
    ASSERT_EQ(run({"--export-csv", path("before.csv"), path("fleet")}), 0) << err;
    const std::string before = out;

    json failing = screen_report("node02", "FAIL",
                                 {miscompare(3, "x86-64-v3", 13, 2), miscompare(1, "x86-64", 5, 3),
                                  miscompare(3, "x86-64", 13, 4)},
                                 {miscompare(nullptr, "x86-64-v2", 9, 4)});
    failing["screen"]["failure_count"] = 120;  // the report lists the first ones only
    write("fleet/screens/node02.json", failing.dump(2));
    write("fleet/screens/node04.json", screen_report("NODE04", "OK").dump());
    write("fleet/screens/spare.json", screen_report("spare", "UNKNOWN", json::array(), json::array(), true).dump());
    write("fleet/screens/spare2.json", screen_report("spare2", "FAIL").dump());
    write("hosts.txt", "node00\nnode04\nspare\nspare2\n");

    ASSERT_EQ(run({"--export-csv", path("after.csv"), "--export-json", path("ref.json"), "-o",
                   path("page.html"), "--expect-hosts", path("hosts.txt"), path("fleet")}),
              3)
        << out << err;
    // The groups as they were: a screen has no scores to add.
    EXPECT_EQ(out.substr(0, out.find("\n\n")), before.substr(0, before.find("\n\n")));
    std::ifstream before_csv(path("before.csv"), std::ios::binary), after_csv(path("after.csv"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after_csv), {}),
              std::string(std::istreambuf_iterator<char>(before_csv), {}));
    EXPECT_EQ(err.find("sent several reports"), std::string::npos) << err;
    EXPECT_TRUE(line_with(out, {"Summary: 10 reports read, 8 hosts, 0 files skipped, 1 group;",
                                "2 wrong results,", "0 missing"}))
        << out;
    EXPECT_TRUE(line_with(out, {"Screens: 4 hosts screened: 2 failed (2 processors computed wrong "
                                "results, 1 unresolved miscompare), 1 incomplete, 1 passed"}))
        << out;

    // One line a failing processor, by its first miscompare.
    EXPECT_TRUE(line_with(out, {"WRONG RESULTS", "node02", "group 1",
                                "screen: processor 3 (package 0, core 3, thread 0), level x86-64-v3, "
                                "kernel 13, pass 0, round 2, repetition 4, after 20 s",
                                "2 miscompares on this processor at x86-64-v3, x86-64",
                                "reproduce: kestrival --screen --seed 7 --round 2 --processors 3 "
                                "--isa x86-64-v3 --kernel 13 --duration 60s",
                                "node02.json]"}))
        << out;
    EXPECT_TRUE(line_with(out, {"WRONG RESULTS", "node02", "processor 3 (",
                                "and 117 more miscompares the report counts but does not list"}))
        << out;
    EXPECT_TRUE(line_with(out, {"WRONG RESULTS", "node02", "processor 1 (", "level x86-64,",
                                "1 miscompare on this processor at x86-64;"}))
        << out;
    EXPECT_TRUE(line_with(out, {"WRONG RESULTS", "node02",
                                "unresolved miscompare (no one processor to blame), level x86-64-v2",
                                "reproduce: kestrival --screen --seed 7 --round 4 --isa x86-64-v2"}))
        << out;
    EXPECT_TRUE(line_with(out, {"WRONG RESULTS", "spare2", "no group",
                                "screen: verdict FAIL with no miscompare listed: FAIL: the screen's line"}))
        << out;
    EXPECT_TRUE(line_with(out, {"INCOMPLETE", "spare", "no group",
                                "screen: verdict UNKNOWN, interrupted after 20.5 s of 180 s"}))
        << out;
    EXPECT_FALSE(line_with(out, {"MISSING"})) << "a screen is a report of its host";
    EXPECT_FALSE(line_with(out, {"node04"})) << "a clean screen is no finding";
    const auto lines_of = [](const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(lines_of(out, "WRONG RESULTS   node02"), 3u) << out;

    // -v: every miscompare on its own line.
    ASSERT_EQ(run({"-v", path("fleet")}), 3);
    EXPECT_EQ(lines_of(out, "WRONG RESULTS   node02"), 4u) << out;
    EXPECT_TRUE(line_with(out, {"node02", "processor 3 (", "level x86-64,", "kernel 13, pass 0, round 4"}))
        << out;

    // The export: where the wrong results go, with the screen's own fields.
    const json ref = read_json(path("ref.json"));
    std::size_t screen_flags = 0;
    for (const json& flag : ref["flags"]) {
        if (!flag.contains("screen"))
            continue;
        ++screen_flags;
        if (flag["host"] == "node02") {
            EXPECT_EQ(flag["kind"], "wrong_results");
            EXPECT_EQ(flag["group"], 0);
            EXPECT_TRUE(flag["screen"]["reproduce"].get<std::string>().starts_with("kestrival --screen"));
            EXPECT_EQ(flag["screen"]["xor_mask"], "0x0000000000000001");
            EXPECT_EQ(flag["checksum"], "0x1.8000000000001p+3");
            EXPECT_EQ(flag["screen"]["unresolved"], flag["processor"].is_null());
        } else {
            EXPECT_EQ(flag["group"], nullptr) << flag.dump();
        }
    }
    EXPECT_EQ(screen_flags, 6u);  // four miscompares, a FAIL with none listed, an incomplete screen
    EXPECT_EQ(flagged_hosts(ref, "screen_incomplete"), std::multiset<std::string>{"spare"});

    // The page: which processors of which hosts, at which levels.
    std::ifstream page_in(path("page.html"));
    const std::string page((std::istreambuf_iterator<char>(page_in)), {});
    const std::size_t screens = page.find("<h2>Screens</h2>");
    ASSERT_NE(screens, std::string::npos);
    EXPECT_LT(page.find("<h2>Wrong results</h2>"), screens);
    EXPECT_NE(page.find("<td class=\"name\">node02</td><td>3</td><td>0, 3, 0</td>", screens),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\">node02</td><td>unresolved</td>", screens),
              std::string::npos);
    EXPECT_NE(page.find("<span style=\"white-space: nowrap\">--processors 3</span>", screens),
              std::string::npos);
}
