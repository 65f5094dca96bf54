// Finding the reports, reading them in parallel and reducing each to a host
// record at once, so that nothing of a report's text or model outlives its
// reading.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fleet/fleet.h"
#include "results/reader.h"
#include "results/stream_reader.h"
#include "stats/stats.h"

#include "support/escape.h"
#include "support/format.h"

namespace {

namespace fs = std::filesystem;

// More logical processors than any machine has: a report claiming more is damaged.
constexpr int MOST_PROCESSORS = 1 << 20;

double value_or_nan(const maybe_number& n) { return n ? *n : std::nan(""); }

// A score as measured: a report writes 0 for one never computed (the overall
// result of a Manual run or a health check, which measure no Full set), and
// a median of such zeros would make the group's figure unusable.
double score_or_nan(const maybe_number& n) { return n && *n > 0 ? *n : std::nan(""); }

std::vector<double> rates_of(const run_configuration& configuration) {
    std::vector<double> rates;
    for (const kernel_rate& k : configuration.kernels) {
        if (k.kernel < 1 || k.kernel > 64)
            continue;
        if (rates.size() < static_cast<std::size_t>(k.kernel))
            rates.resize(static_cast<std::size_t>(k.kernel), std::nan(""));
        rates[static_cast<std::size_t>(k.kernel) - 1] = value_or_nan(k.rate);
    }
    return rates;
}

// The geometric mean of a thread's measured rates: one figure per thread, in
// which every kernel weighs alike whatever its size.
double thread_figure_of(const thread_rates& thread) {
    double log_sum = 0;
    std::size_t count = 0;
    for (const maybe_number& rate : thread.rates) {
        if (rate && *rate > 0) {
            log_sum += std::log(*rate);
            ++count;
        }
    }
    return count == 0 ? std::nan("") : std::exp(log_sum / static_cast<double>(count));
}

// A report's whole number (a thread, a processor, a kernel) as an int; a
// value that is not a whole number within int's range reads as unknown
// rather than being cast, which would be undefined.
int whole(const maybe_number& n, int otherwise) {
    if (!n || !(*n >= -1e9 && *n <= 1e9) || *n != std::floor(*n))
        return otherwise;
    return static_cast<int>(*n);
}

// Every started thread's figure, for judging processors in the analysis.
void add_threads(const run_build& build, const run_configuration& configuration,
                 std::vector<thread_figure>& out) {
    for (std::size_t i = 0; i < configuration.per_thread.size(); ++i) {
        const thread_rates& t = configuration.per_thread[i];
        const double figure = t.started ? thread_figure_of(t) : std::nan("");
        if (!std::isfinite(figure))
            continue;
        thread_figure entry;
        entry.build = build.name;
        entry.configuration = configuration.name;
        entry.thread = whole(t.thread, static_cast<int>(i));
        entry.processor = whole(t.processor, -1);
        entry.value = figure;
        out.push_back(std::move(entry));
    }
}


// The logical processor a failing thread ran on, from the configuration's
// per-thread list; -1 when the report does not say.
int processor_of(const run_report& run, const checksum_mismatch_entry& failure) {
    for (const run_build& b : run.builds) {
        if (b.name != failure.build)
            continue;
        for (const run_configuration& c : b.configurations) {
            if (c.name != failure.configuration)
                continue;
            for (const thread_rates& t : c.per_thread)
                if (t.thread && failure.thread && *t.thread == *failure.thread && t.processor)
                    return whole(t.processor, -1);
        }
    }
    return -1;
}

void add_wrong_results(const run_report& run, host_record& record) {
    record.validation_failed = run.validation.passed.has_value() && !*run.validation.passed;
    const std::string level = optimized_level(run);
    for (const checksum_mismatch_entry& f : run.validation.failures) {
        if (record.wrong.size() == KEPT_WRONG_RESULTS) {
            ++record.more_wrong;
            continue;
        }
        wrong_checksum w;
        w.build = f.build;
        w.configuration = f.configuration;
        w.level = f.build == "Optimized" ? level : "";
        w.thread = whole(f.thread, -1);
        w.processor = processor_of(run, f);
        w.pass = whole(f.pass, 0);
        w.kernel = whole(f.kernel, 0);
        w.repetition = whole(f.repetition, 0);
        w.checksum = f.checksum;
        w.expected = f.expected;
        record.wrong.push_back(std::move(w));
    }
}

host_screen screen_of(const run_screen& screen, const std::string& file) {
    host_screen out;
    out.file = file;
    out.status = screen.status;
    out.line = screen.line;
    out.interrupted = screen.interrupted.value_or(false);
    out.elapsed_seconds = value_or_nan(screen.elapsed_seconds);
    out.duration_seconds = value_or_nan(screen.duration_seconds);
    out.processors = screen.processors.size();
    out.levels = screen.levels;
    out.failures = screen.failures;
    out.unresolved = screen.unresolved;
    // The reader has checked the count is a whole number no smaller than the list.
    out.failure_count = screen.failure_count ? static_cast<std::size_t>(*screen.failure_count)
                                             : screen.failures.size();
    return out;
}

// Paths are UTF-8 text on every system, as the reader takes them.
fs::path path_of(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

std::string text_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string stem_of(const std::string& file) { return text_of(path_of(file).stem()); }

}  // namespace

// The processor's name without blanks at its ends, which some systems pad it with.
static std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A processor count as a whole number: 0 when the report does not give it,
// nothing when it gives one no machine has (2.5, 1e15, 5e-324).
std::optional<std::int64_t> processor_count(const maybe_number& n) {
    if (!n)
        return 0;
    if (!(*n >= 1 && *n <= MOST_PROCESSORS) || *n != std::floor(*n))
        return std::nullopt;
    return static_cast<std::int64_t>(*n);
}

std::optional<host_record> reduce_report(const run_report& run, const std::string& file,
                                         std::string& error) {
    const std::optional<std::int64_t> logical = processor_count(run.logical_cores);
    const std::optional<std::int64_t> used = processor_count(run.cores_used);
    if (!logical || !used) {
        error = in_quotes(file) + " is not a usable kestrival report: " +
                (logical ? "cores_used" : "logical_cores") + " is " +
                format_text("%.6g", logical ? *run.cores_used : *run.logical_cores) +
                format_text("; expected a whole number from 1 to %d", MOST_PROCESSORS);
        return std::nullopt;
    }
    host_record record;
    record.host = run.host.empty() ? stem_of(file) : run.host;
    for (const auto& [field, value] : run.scheduler.fields)
        if (field == "node" && !value.empty())
            record.host = value;
    record.file = file;
    record.key = {trimmed(run.cpu), *logical, *used, run.mode, run.time_per_kernel.value_or(0),
                  optimized_level(run), run.version};
    record.repetitions = static_cast<int>(repetitions_of(run));
    if (run.screen.present) {
        // No scores: a screen's report is no run to judge for speed, and its
        // validation holds nothing beyond what the screen's verdict says.
        record.has_run = false;
        record.screens.push_back(screen_of(run.screen, file));
        return record;
    }
    host_score overall;
    overall.score = score_or_nan(run.overall_result);
    if (run.overall_spread.coefficient_of_variation)
        overall.cv = *run.overall_spread.coefficient_of_variation;
    record.scores.push_back(std::move(overall));
    for (const run_build& b : run.builds) {
        for (const run_configuration& c : b.configurations) {
            if (!c.copy_of.empty())
                continue;
            host_score s;
            s.build = b.name;
            s.configuration = c.name;
            s.score = score_or_nan(c.score);
            if (c.score_spread.coefficient_of_variation)
                s.cv = *c.score_spread.coefficient_of_variation;
            s.rates = rates_of(c);
            s.clock_mhz = value_or_nan(c.clock.median_mhz);
            record.scores.push_back(std::move(s));
            add_threads(b, c, record.threads);
        }
    }
    add_wrong_results(run, record);
    return record;
}

namespace {

// The *.json files under folder; a subfolder that cannot be searched is named in
// warnings and counted, so that its reports are never lost silently.
void search_folder(const fs::path& folder, report_listing& listing, bool top,
                   std::string& error) {
    std::error_code fault;
    fs::directory_iterator it(folder, fault);
    std::vector<fs::path> files, folders;
    for (fs::directory_iterator end; !fault && it != end; it.increment(fault)) {
        std::error_code kind_fault;
        if (it->is_directory(kind_fault))
            folders.push_back(it->path());
        else if (it->path().extension() == ".json")
            files.push_back(it->path());
    }
    if (fault) {
        const std::string message =
            "cannot search the folder " + in_quotes(text_of(folder)) + ": " + fault.message();
        if (top) {
            error = message;
        } else {
            listing.warnings.push_back("skipped the folder " + in_quotes(text_of(folder)) + ": " +
                                       fault.message());
            ++listing.skipped;
        }
        return;
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& f : files)
        listing.files.push_back(text_of(f));
    for (const fs::path& f : folders)
        search_folder(f, listing, false, error);
}

}  // namespace

report_listing list_report_files(const std::vector<std::string>& inputs, std::string& error) {
    report_listing listing;
    std::set<std::string> searched;
    for (const std::string& input : inputs) {
        std::error_code fault;
        const fs::path path = path_of(input);
        if (!fs::is_directory(path, fault)) {
            listing.files.push_back(input);  // the reader says what is wrong with it, if anything
            continue;
        }
        // A folder named twice is searched once.
        const fs::path canonical = fs::weakly_canonical(path, fault);
        if (!fault && !searched.insert(text_of(canonical)).second)
            continue;
        const std::size_t first = listing.files.size();
        search_folder(path, listing, true, error);
        if (!error.empty())
            return {};
        // One order for the whole tree, whatever the folders' depth.
        std::sort(listing.files.begin() + static_cast<std::ptrdiff_t>(first), listing.files.end());
    }
    // A report named twice (as itself and inside a folder, or twice) is one
    // report, not two runs of its host.
    std::set<std::string> seen;
    std::vector<std::string> once;
    for (const std::string& file : listing.files) {
        std::error_code fault;
        const fs::path canonical = fs::weakly_canonical(path_of(file), fault);
        if (seen.insert(fault ? file : text_of(canonical)).second)
            once.push_back(file);
    }
    listing.files = std::move(once);
    return listing;
}

namespace {

// The size of a file as the reader read it, for the progress line; 0 when unknown.
std::uint64_t size_of(const std::string& file) {
    std::error_code fault;
    const std::uintmax_t size = fs::file_size(path_of(file), fault);
    return fault ? 0 : static_cast<std::uint64_t>(size);
}

// The progress line's figures, shared by the readers; one of them at a time
// reports, at most every PROGRESS_EVERY.
class progress_meter {
public:
    progress_meter(std::size_t files, const std::function<void(const fleet_progress&)>& report)
        : files_(files), report_(report), start_(std::chrono::steady_clock::now()) {}

    void read_one(const std::string& file) {
        if (!report_)
            return;
        bytes_ += size_of(file);
        ++done_;
        const auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(reporting_, std::try_to_lock);
        if (!lock.owns_lock() || now - last_ < PROGRESS_EVERY)
            return;
        last_ = now;
        report(now);
    }

    void finish() {
        if (report_)
            report(std::chrono::steady_clock::now());
    }

private:
    static constexpr std::chrono::milliseconds PROGRESS_EVERY{200};
    std::size_t files_;
    const std::function<void(const fleet_progress&)>& report_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex reporting_;

    void report(std::chrono::steady_clock::time_point now) {
        fleet_progress p;
        p.files_read = done_;
        p.files = files_;
        p.bytes_read = bytes_;
        p.seconds = std::chrono::duration<double>(now - start_).count();
        report_(p);
    }
};

}  // namespace

fleet_reading read_fleet(const std::vector<std::string>& files, unsigned threads,
                         fleet_reader reader,
                         const std::function<void(const fleet_progress&)>& progress) {
    // Each file's record, or why it was skipped, in its own slot: the order
    // of the files stands whichever thread reads which.
    std::vector<std::optional<host_record>> records(files.size());
    std::vector<std::string> errors(files.size());
    std::atomic<std::size_t> next{0};
    progress_meter meter(files.size(), progress);
    auto work = [&] {
        report_stream_reader fast;  // its parser and buffer serve every file of this thread
        for (std::size_t i = next++; i < files.size(); i = next++) {
            report_reading reading =
                reader == fleet_reader::fast ? fast.read(files[i]) : read_report(files[i]);
            if (reading.run)
                records[i] = reduce_report(*reading.run, files[i], errors[i]);
            else
                errors[i] = std::move(reading.error);
            meter.read_one(files[i]);
        }
    };
    threads = std::clamp<unsigned>(threads, 1u, MOST_READING_THREADS);
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(files.size())));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
    }
    meter.finish();
    fleet_reading reading;
    for (std::size_t i = 0; i < files.size(); ++i) {
        reading.reports += records[i] ? 1 : 0;
        if (records[i]) {
            reading.hosts.push_back(std::move(*records[i]));
        } else {
            reading.warnings.push_back("skipped " + errors[i]);
            ++reading.skipped;
        }
    }
    return reading;
}

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The median of the values that are there; NaN when none is.
double median_of(const std::vector<double>& values) {
    return values.empty() ? std::nan("") : stats::median(values);
}

void merge_into(host_record& into, const std::vector<const host_record*>& all) {
    into.reports = all.size();
    int repetitions = 0;  // into is all[0]: summed apart, then set
    for (const host_record* r : all)
        repetitions += r->repetitions;
    into.repetitions = repetitions;
    for (host_score& score : into.scores) {
        std::vector<double> values, clocks;
        std::vector<std::vector<double>> rates(score.rates.size());
        double widest = score.cv;
        for (const host_record* r : all) {
            for (const host_score& s : r->scores) {
                if (s.build != score.build || s.configuration != score.configuration)
                    continue;
                if (std::isfinite(s.score))
                    values.push_back(s.score);
                if (std::isfinite(s.clock_mhz))
                    clocks.push_back(s.clock_mhz);
                widest = std::max(widest, s.cv);
                for (std::size_t k = 0; k < s.rates.size() && k < rates.size(); ++k)
                    if (std::isfinite(s.rates[k]))
                        rates[k].push_back(s.rates[k]);
            }
        }
        score.score = median_of(values);
        score.clock_mhz = median_of(clocks);
        for (std::size_t k = 0; k < rates.size(); ++k)
            score.rates[k] = median_of(rates[k]);
        if (values.size() > 1)
            widest = std::max(widest, stats::coefficient_of_variation(values));
        score.cv = widest;
    }
    // Each processor's figure: its median over the reports.
    std::map<std::tuple<std::string, std::string, int, int>, std::vector<double>> figures;
    for (const host_record* r : all)
        for (const thread_figure& t : r->threads)
            figures[{t.build, t.configuration, t.thread, t.processor}].push_back(t.value);
    std::vector<thread_figure> threads;
    for (const thread_figure& t : into.threads) {
        thread_figure merged = t;
        merged.value = median_of(figures[{t.build, t.configuration, t.thread, t.processor}]);
        threads.push_back(std::move(merged));
    }
    into.threads = std::move(threads);
    for (std::size_t i = 1; i < all.size(); ++i) {
        const host_record& r = *all[i];
        into.validation_failed = into.validation_failed || r.validation_failed;
        for (const wrong_checksum& w : r.wrong) {
            if (into.wrong.size() < KEPT_WRONG_RESULTS)
                into.wrong.push_back(w);
            else
                ++into.more_wrong;
        }
        into.more_wrong += r.more_wrong;
    }
}

}  // namespace

namespace {
std::size_t merge_runs(std::vector<host_record>& hosts);
}  // namespace

std::size_t merge_hosts(std::vector<host_record>& hosts) {
    std::vector<host_record> screens_only;
    std::vector<host_record> runs;
    for (host_record& record : hosts)
        (record.has_run ? runs : screens_only).push_back(std::move(record));
    hosts = std::move(runs);
    const std::size_t repeated = merge_runs(hosts);
    // A screen belongs to its host's record, whatever that record's settings.
    std::map<std::string, std::size_t> first_of;
    for (std::size_t i = 0; i < hosts.size(); ++i)
        first_of.emplace(lower(hosts[i].host), i);
    for (host_record& record : screens_only) {
        const auto [at, added] = first_of.emplace(lower(record.host), hosts.size());
        if (added) {
            hosts.push_back(std::move(record));
            continue;
        }
        host_record& into = hosts[at->second];
        into.reports += record.reports;
        for (host_screen& screen : record.screens)
            into.screens.push_back(std::move(screen));
    }
    return repeated;
}

namespace {

std::size_t merge_runs(std::vector<host_record>& hosts) {
    std::map<std::pair<std::string, group_key>, std::vector<std::size_t>> same;
    std::vector<std::pair<std::string, group_key>> order;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        auto key = std::make_pair(lower(hosts[i].host), hosts[i].key);
        auto& list = same[key];
        if (list.empty())
            order.push_back(key);
        list.push_back(i);
    }
    std::size_t repeated = 0;
    std::vector<host_record> merged;
    merged.reserve(order.size());
    for (const auto& key : order) {
        const std::vector<std::size_t>& list = same[key];
        host_record record = std::move(hosts[list.front()]);
        if (list.size() > 1) {
            ++repeated;
            std::vector<const host_record*> all{&record};
            for (std::size_t i = 1; i < list.size(); ++i)
                all.push_back(&hosts[list[i]]);
            merge_into(record, all);
        }
        merged.push_back(std::move(record));
    }
    hosts = std::move(merged);
    return repeated;
}

}  // namespace
