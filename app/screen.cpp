/*
 * Turns the parsed options into settings for run_screen, then turns its outcome into messages,
 * optional files, one answer line and an exit status. Everything that can be refused is checked
 * before the screen starts, and a refusal gets the same UNKNOWN answer line as a screen that
 * failed to run. judge_screen alone chooses the verdict, and the report, the metrics and the
 * answer line all use that one result. A stop request shares a stop_state with the main path: it
 * sets the stop flag, then waits until the answer has been printed before it ends the process.
 */
#include "app/screen.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "app/long_options.h"
#include "app/run_steps.h"
#include "engine/isa.h"
#include "engine/repetitions.h"
#include "platform/platform.h"
#include "platform/topology.h"
#include "report/metrics.h"

namespace {

// Standard error lists this many miscompares, then how many more there were.
constexpr std::size_t SHOWN_FAILURES = 10;

// The flush puts the line out before the caller goes on to release a waiting stop request, which
// may end the process.
int answer(const screen_verdict& verdict) {
    platform::write_text(stdout, verdict.line + "\n");
    std::fflush(stdout);
    return verdict.exit_status;
}

// Gives the reason twice, as an error message and as the UNKNOWN line, so a reader of standard
// output alone still gets it. Callers return its result directly, which ends the screen with
// status 2.
int cannot_screen(const std::string& why) {
    print_error(why);
    return answer(screen_verdict{"UNKNOWN", 2, "UNKNOWN: " + why});
}

// Only exactly 1 takes the singular: 0 gives "0 processors", 1 gives "1 processor".
std::string counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A failure without a processor is one that could not be pinned on any single one. Package and
// core are added only when both are known.
std::string where_of(const screen_failure& f) {
    if (!f.processor)
        return "processors disagreeing";
    std::string text = "processor " + std::to_string(*f.processor);
    if (f.package && f.core)
        text += std::string(" (package ") + std::to_string(*f.package) + ", core " + std::to_string(*f.core) +
                ")";
    return text;
}

// The %a form shows a double exactly, so two values that differ in the last bit still print
// differently, which a short decimal form could hide.
std::string hex_float(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Builds the one-line account of a miscompare for standard error. The values and the bit mask
// appear only when both the expected and the actual value were recorded.
std::string describe(const screen_failure& f) {
    std::string text = where_of(f) + " | " + f.isa + " | kernel " + std::to_string(f.kernel) +
                       ", pass " + std::to_string(f.pass) + ", round " + std::to_string(f.round) +
                       ", repetition " + std::to_string(f.repetition);
    char after[48];
    std::snprintf(after, sizeof after, " | after %.1f s", f.seconds_to_fail);
    text += after;
    if (f.expected && f.actual) {
        std::uint64_t a, b;
        // Copying the bytes gives the bit patterns without breaking the aliasing rules. The XOR
        // then has a 1 wherever the two differ: 1.0 against the next larger double gives
        // 0x0000000000000001.
        std::memcpy(&a, &*f.expected, sizeof a);
        std::memcpy(&b, &*f.actual, sizeof b);
        char mask[24];
        std::snprintf(mask, sizeof mask, "0x%016" PRIx64, a ^ b);
        text += " | expected " + hex_float(*f.expected) + ", got " + hex_float(*f.actual) +
                ", bits " + mask;
    }
    return text + " | reproduce: " + screen_reproduce_line(f);
}

// The processors a stop request, the screen and the line share: the screen
// ends at its next repetition once `stop` is set, and the request ends the
// process once the answer is out.
struct stop_state {
    // Atomic because the screen gets only a pointer to this flag, not the lock that guards the
    // other fields.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable answered;
    // Set under the lock once the answer is printed; on_stop_request waits for it.
    bool done = false;
    int status = 0;
};

// Blocks until the main path sets done, so it must run on a different thread from
// run_screen_check, or neither could go on.
void on_stop_request(void* user, int status) {
    auto* state = static_cast<stop_state*>(user);
    std::unique_lock<std::mutex> hold(state->lock);
    state->status = status;
    state->stop.store(true);
    // The wait releases the lock, which lets run_screen_check take it to set done. The condition
    // also covers a request that arrives after the answer: done is already true and the wait
    // returns at once.
    state->answered.wait(hold, [&] { return state->done; });
    hold.unlock();
    platform::end_for_stop_request(status);
}

struct progress_state {
    console_state console{stderr, 0, platform::terminal_columns};
    double duration = 0;
    // Tells run_screen_check whether a progress line was drawn and needs a newline before other
    // messages follow it.
    bool shown = false;
};

// Gets the seconds left and shows the share already done: with a duration of 180 and 45 left, 135
// / 180 gives 75 percent. The clamp keeps the bar within 0 to 100 when the screen runs past its
// planned end.
void show_progress(void* user, double left) {
    auto* p = static_cast<progress_state*>(user);
    const double done = p->duration - left;
    const auto percent = static_cast<std::int32_t>(std::clamp(done / p->duration * 100, 0.0, 100.0));
    char text[96];
    std::snprintf(text, sizeof text, "Screen | %.0f s left", left);
    console_progress(&p->console, percent, text);
    p->shown = true;
}

// The processors this process may run on, by number: the topology's, or,
// where it is not known, 0 to the logical processor count less one, unbound.
std::vector<std::int32_t> usable_processors(const platform::cpu_topology& topology) {
    std::vector<std::int32_t> ids;
    for (const platform::logical_processor& p : topology.processors)
        ids.push_back(p.id);
    if (ids.empty())
        for (int i = 0; i < platform::logical_cores(); ++i)
            ids.push_back(i);
    // ranges_of compares only neighbouring numbers, so the list has to be ascending for runs to be
    // joined in messages.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// "0-3,8,10-11"
std::string ranges_of(const std::vector<std::int32_t>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1)
            ++j;
        if (!text.empty())
            text += ',';
        text += std::to_string(ids[i]);
        if (j > i) {
            text += '-';
            text += std::to_string(ids[j]);
        }
        i = j + 1;
    }
    return text;
}

#if defined(KESTRIVAL_FAULT_SEAM) && KESTRIVAL_FAULT_SEAM
// The test seam's --fault processor:level:kernel:pass:round:repetition;
// the repetition "all" makes every one wrong, "always" also when the case
// runs again.
std::optional<screen_fault> parse_fault(const std::string& text) {
    // Splits at each colon and keeps empty parts, so the count of six below also catches missing
    // or surplus fields. After the last colon, substr takes the rest of the text.
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = text.find(':', at);
        parts.push_back(text.substr(at, colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    if (parts.size() != 6)  // processor, level, kernel, pass, round, repetition
        return std::nullopt;
    try {
        screen_fault f;
        f.processor = std::stoi(parts[0]);
        f.isa = parts[1];
        f.fault.kernel = std::stoi(parts[2]);
        f.fault.pass = std::stoi(parts[3]);
        f.fault.round = static_cast<std::uint32_t>(std::stoul(parts[4]));
        // Both words become repetition -1, and only "always" also sets lasting. So
        // "2:X:5:1:0:always" means processor 2, level X, kernel 5, pass 1, round 0, repetition -1,
        // lasting.
        f.fault.repetition = parts[5] == "all" || parts[5] == "always" ? -1 : std::stoll(parts[5]);
        f.lasting = parts[5] == "always";
        return f;
    } catch (const std::exception&) {
        // std::stoi and its relatives throw when a part is not a number or is out of range; the
        // caller then refuses the option with its own message.
        return std::nullopt;
    }
}
#endif

struct context_deleter {
    void operator()(bench_context* ctx) const { bench_destroy(ctx); }
};

// The record of this machine and date for the report. Its texts point into
// the context, which must outlive it.
run_record identity_record(const cli_options& options, bench_context* ctx) {
    // Without a context the record stays at its defaults, so the report and the metrics can still
    // be formatted, only without the machine's details.
    run_record record;
    if (ctx == nullptr)
        return record;
    bench_set_comment(ctx, options.has_comment ? options.comment.c_str() : nullptr);
    bench_results results{};
    bench_describe_screen(ctx, &results);
    // The description is wrapped as one repetition so that summarize_repetitions, which takes a
    // list of them, can produce the record.
    repetition run;
    run.results = results;
    if (const run_details* details = bench_get_details(ctx)) {
        run.details = *details;
        run.has_details = true;
    }
    return summarize_repetitions({run}, repeat_request{});
}

// What the screen's metrics say: its answer, how long it ran and the
// miscompares of every processor and level it screened.
screen_metrics_record metrics_of(const run_record& identity, const screen_outcome& outcome,
                                 const screen_verdict& verdict) {
    screen_metrics_record m;
    m.status = verdict.exit_status;
    m.seconds = outcome.elapsed;
    for (const screen_count& n : outcome.counts)
        m.wrong_results.push_back(screen_wrong_results{n.processor, n.isa, n.count});
    m.host = identity.details.host;
    m.date_utc = identity.details.date_utc;
    // The version and the processor name may be null pointers, which must not reach a std::string,
    // so both fall back to empty text.
    m.version = identity.results.version != nullptr ? identity.results.version : "";
    // The highest level screened, as a run names the level it ran at.
    m.isa = !identity.details.optimized_isa.empty() || outcome.levels.empty()
                ? identity.details.optimized_isa
                : outcome.levels.back();
    std::string cpu = identity.results.cpu_name != nullptr ? identity.results.cpu_name : "";
    // Trims spaces at both ends of the name. A name of nothing but spaces has no first position
    // and becomes empty.
    const std::size_t first = cpu.find_first_not_of(' ');
    cpu = first == std::string::npos ? "" : cpu.substr(first, cpu.find_last_not_of(' ') - first + 1);
    m.cpu = cpu;
    return m;
}

}  // namespace

// The order of the checks is the rule. An error outranks everything, and a miscompare outranks
// threads that did not start, since wrong results already found stay valid when other processors
// went unscreened. OK is reached only after at least one repetition was checked.
screen_verdict judge_screen(const screen_outcome& o) {
    if (!o.error.empty())
        return {"UNKNOWN", 2, "UNKNOWN: " + o.error};
    if (o.failure_count > 0) {
        // A set, because one processor can fail many times: five miscompares on processors 3 and 7
        // read "5 miscompares on 2 processors".
        std::set<std::int32_t> processors;
        for (const screen_failure& f : o.failures)
            if (f.processor)
                processors.insert(*f.processor);
        // An attributed failure is preferred as the example in the line, since it names one
        // processor; an unresolved one can only list the processors involved.
        const screen_failure& first = !o.failures.empty() ? o.failures.front() : o.unresolved.front();
        std::string line = "FAIL: ";
        if (!o.failures.empty()) {
            line += where_of(first) + " computed wrong results: " +
                    counted(o.failure_count, "miscompare", "miscompares") + " on " +
                    counted(static_cast<std::int64_t>(processors.size()), "processor",
                            "processors");
        } else {
            line += std::string("processors ") + ranges_of(first.involved) +
                    " disagree and running again did not settle which computed wrong results: " +
                    counted(o.failure_count, "miscompare", "miscompares");
        }
        if (!o.failures.empty() && !o.unresolved.empty())
            line += ", " + std::to_string(o.unresolved.size()) + " not attributed";
        return {"FAIL", 1,
                line + "; first: kernel " + std::to_string(first.kernel) + " at " + first.isa +
                    ", round " + std::to_string(first.round)};
    }
    if (o.threads_not_started > 0) {
        return {"UNKNOWN", 2,
                std::string("UNKNOWN: the screen could not run on ") +
                    counted(o.threads_not_started, "processor", "processors") +
                    " (a thread could not be started or bound)"};
    }
    // A screen stopped this early has no evidence either way, so it must not pass as OK. One
    // interrupted later can still be OK and is marked as interrupted.
    if (o.repetitions == 0)
        return {"UNKNOWN", 2, "UNKNOWN: the screen was stopped before it checked anything"};
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f s", o.elapsed);
    return {"OK", 0,
            std::string("OK: screened ") +
                counted(static_cast<std::int64_t>(o.processors.size()), "processor",
                        "processors") +
                " at " + counted(static_cast<std::int64_t>(o.levels.size()), "level", "levels") +
                " for " + seconds + ", " + counted(o.rounds_completed, "round", "rounds") + ", " +
                std::to_string(o.repetitions) + " repetitions checked, no miscompare" +
                (o.interrupted ? " (interrupted)" : "")};
}

int refuse_screen(const cli_options& options) {
    print_error(options.error);
    return answer(screen_verdict{"UNKNOWN", 2, "UNKNOWN: " + options.error});
}

int run_screen_check(const cli_options& options) {
    screen_settings settings;
    // Levels: every one this machine supports, or the one asked for.
    if (options.isa != "auto" && options.isa != "all") {
        // "all" is accepted here beyond what isa_option_setting checks, which is why it is added
        // to that function's message.
        std::string error;
        if (!isa_option_setting(options.isa, bench_isa_levels(), &error))
            return cannot_screen(error + ", or all");
    }
    settings.levels =
        screen_levels(options.isa == "auto" || options.isa == "all" ? "" : options.isa);
    if (settings.levels.empty())
        return cannot_screen("no level of the Optimized build runs here");

    const platform::cpu_topology topology = platform::read_topology();
    const std::vector<std::int32_t> usable = usable_processors(topology);
    settings.processors = usable;
    if (options.processors) {
        settings.processors = *parse_processor_list(*options.processors);
        for (std::int32_t id : settings.processors) {
            // One unusable processor refuses the whole request. Skipping it would give an answer
            // that covers fewer processors than were asked for.
            if (std::find(usable.begin(), usable.end(), id) == usable.end()) {
                return cannot_screen(std::string("invalid value \"") + *options.processors +
                                     "\" for --processors: processor " + std::to_string(id) +
                                     " is not one this process may run on; expected numbers in " +
                                     ranges_of(usable));
            }
        }
    }
    if (options.kernel) {
        settings.kernels = {*options.kernel};
    } else {
        // Kernels are numbered from 1, so the loop includes KERNEL_COUNT itself.
        for (std::int32_t k = 1; k <= KERNEL_COUNT; ++k)
            settings.kernels.push_back(k);
    }
    // With no seed given the screen uses 1, so repeated runs start from the same seed.
    settings.seed = options.seed.value_or(1);
    settings.round = options.round;
    settings.duration = options.duration.value_or(SCREEN_DEFAULT_SECONDS);
#if defined(KESTRIVAL_FAULT_SEAM) && KESTRIVAL_FAULT_SEAM
    for (const std::string& text : options.faults) {
        const std::optional<screen_fault> fault = parse_fault(text);
        if (!fault)
            return cannot_screen(std::string("invalid value \"") + text +
                                 "\" for --fault: expected processor:level:kernel:pass:round:"
                                 "repetition (repetition a number, all or always)");
        settings.faults.push_back(*fault);
    }
    settings.check = !options.unchecked;
#endif
    const std::string report = options.base_name + ".json";
    if (options.report_given) {
        // The report and metrics options are checked now, so that a refusal comes before the
        // screen spends its full duration.
        if (const std::string why = unwritable_report({report}); !why.empty())
            return cannot_screen(why);
    }
    if (const std::string why = metrics_refusal(options, options.report_given); !why.empty())
        return cannot_screen(why);
    print_notices(options);

    // Both the settings and the stop callback hold pointers into this local object, so it has to
    // stay alive until stop requests are restored below.
    stop_state stop;
    settings.stop = &stop.stop;
    const bool diverted = platform::divert_stop_requests(on_stop_request, &stop);
    progress_state progress;
    progress.duration = settings.duration;
    // Progress is drawn only where standard error reports a terminal width, which keeps it out of
    // logs and pipes.
    if (platform::terminal_columns(stderr) > 0) {
        settings.progress = show_progress;
        settings.progress_user = &progress;
    }

    const screen_outcome outcome = run_screen(settings, topology);
    if (progress.shown)
        console_write(stderr, "\n");
    const screen_verdict verdict = judge_screen(outcome);
    // Counts on past the limit, across both lists, so attributed failures take the shown places
    // first.
    std::size_t shown = 0;
    for (const screen_failure& f : outcome.failures)
        if (shown++ < SHOWN_FAILURES)
            print_error(describe(f));
    for (const screen_failure& f : outcome.unresolved)
        if (shown++ < SHOWN_FAILURES)
            print_error(describe(f));
    // Uses failure_count rather than the list sizes. With 12 attributed and 3 unresolved entries,
    // shown ends at 15 but only 10 were printed, so a failure_count of 25 gives "and 15 more".
    if (outcome.failure_count > static_cast<std::int64_t>(std::min(shown, SHOWN_FAILURES)))
        print_error(std::string("and ") +
                    std::to_string(outcome.failure_count -
                                   static_cast<std::int64_t>(std::min(shown, SHOWN_FAILURES))) +
                    " more miscompare(s)");
    if (outcome.interrupted) {
        char text[128];
        std::snprintf(text, sizeof text, "stopped after %.1f of %.0f s; %" PRId64 " repetitions checked",
                      outcome.elapsed, outcome.duration, outcome.repetitions);
        print_error(text);
    }
    if (options.report_given || options.has_metrics) {
        // Declared before identity, so it is destroyed after it, as the texts in the record
        // require.
        const std::unique_ptr<bench_context, context_deleter> ctx(bench_create());
        const run_record identity = identity_record(options, ctx.get());
        if (options.report_given)
            write_reports_said(
                {report_output{report, format_screen_json_report(identity, outcome, verdict)}},
                identity.details.date_utc, "the screen's", "the answer is the screen's own");
        // The answer stays the screen's own when the metrics cannot be
        // written: standard error says so.
        if (options.has_metrics)
            write_metrics_said(options, format_screen_metrics(metrics_of(identity, outcome, verdict)));
    }
    // Comes after the files are written and before done is set, so a waiting stop request cannot
    // end the process until both the files and the answer line have been dealt with.
    const int status = answer(verdict);
    {
        // Changing done under the lock keeps on_stop_request from missing the wake-up between
        // testing the condition and going to sleep.
        const std::lock_guard<std::mutex> hold(stop.lock);
        stop.done = true;
    }
    stop.answered.notify_all();
    if (diverted) {
        // A request that came is handled now: it ends the process.
        platform::restore_stop_requests();
    }
    return status;
}
