/*
 * Screens processors for wrong arithmetic by running the same kernel cases on every listed one and
 * comparing the results bit for bit. run_screen starts one thread per processor; each walks
 * rounds, levels, kernels and passes, and hands finished cases over under its lock. The calling
 * thread groups them by round, kernel and pass while the screen runs and keeps the groups that
 * disagree. After joining the threads it settles each such group by a known value, a majority or
 * running the case again, and builds the failure records. Reruns start only after the join, so
 * they don't share a processor with a screening thread.
 */
#include "engine/screen.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <thread>
#include <tuple>

#include "engine/engine_internal.h"
#include "engine/isa.h"
#include "kernels/kernel_facts.h"
#include "kernels/lfk_levels.h"
#include "kernels/lfk_worker.h"
#include "platform/platform.h"

// An empty name or "all" takes every level bench_isa_levels reports. A name that matches none of
// them gives an empty list when per-level builds exist, and run_screen answers that with "nothing
// to screen".
std::vector<screen_level> screen_levels(const std::string& isa) {
    std::vector<screen_level> levels;
    for (platform::isa_level level : bench_isa_levels()) {
        const std::string name = platform::isa_level_name(level);
        if (!isa.empty() && isa != "all" && isa != name)
            continue;
        // A reported level without a build adds no entry, so the list can be shorter than the
        // levels of the machine.
        for (const lfk_level_build& build : lfk_level_builds())
            if (build.level == level)
                levels.push_back(screen_level{name, build.screen});
    }
    // Without per-level builds there is one function to run, added whatever name was asked for.
    if (lfk_level_builds().empty())
        levels.push_back(screen_level{"auto", lfk_optimized::lfk_screen_case_run});
    return levels;
}

// Ranks a processor among those of its core by counting the lower ids: ids 3 and 11 on one core
// give 0 and 1. Gives nothing when the topology is unknown or does not list the processor.
std::optional<std::int32_t> sibling_index(const platform::cpu_topology& topology,
                                          std::int32_t processor) {
    if (!topology.known)
        return std::nullopt;
    const platform::logical_processor* self = nullptr;
    for (const platform::logical_processor& p : topology.processors)
        if (p.id == processor)
            self = &p;
    if (self == nullptr)
        return std::nullopt;
    std::int32_t index = 0;
    for (const platform::logical_processor& p : topology.processors)
        if (p.core == self->core && p.id < self->id)
            ++index;
    return index;
}

namespace {

// One case as a thread finished it.
struct case_result {
    // This counts on even when the settings hold the data to one round, which keeps repeated
    // passes apart in the comparison: with the data's round fixed at 0, the third pass has loop 2
    // and round 0.
    std::uint64_t loop = 0;   // the screen's round
    std::uint32_t round = 0;  // the data's round
    // An index into the settings' levels, not an instruction set level.
    std::size_t level = 0;
    std::int32_t kernel = 0;
    std::int32_t pass = 0;
    std::uint64_t value = 0;
    // False when the case ended before its planned repetitions; collect leaves such a case out of
    // the comparison.
    bool complete = false;
    bool finite = true;
    double seconds = 0;  // since the start, when it ended
};

// Shared between one screening thread and the calling thread. While the thread runs, the calling
// thread touches only `cases`, under the lock, and the atomics; the other results are plain fields
// and may be read only after the join. The settings and `where` are borrowed and must outlive the
// thread.
struct thread_state {
    const screen_settings* settings = nullptr;
    // Points into the topology's processors; null when the topology does not list the id, and then
    // the thread runs without being pinned.
    const platform::logical_processor* where = nullptr;
    std::int32_t processor = 0;
    double start = 0;
    double deadline = 0;
    std::mutex lock;
    std::vector<case_result> cases;  // finished since the calling thread last took them
    std::vector<screen_failure> found;  // this thread's own miscompares (the first ones)
    std::int64_t miscompares = 0;
    std::vector<std::int64_t> level_miscompares;  // the same by level, in the settings' order
    std::int64_t repetitions = 0;
    // Whole rounds finished, so a value of 2 means that rounds 0 and 1 are complete.
    std::atomic<std::int64_t> rounds{0};
    std::atomic<bool> pinned{true};
    bool not_started = false;
    std::atomic<bool> finished{false};
};

// The thread is an index into run_screen's states, which leads back to the processor and, for a
// rerun, to where it must be pinned.
struct vote {
    std::size_t thread;
    case_result result;
};

// What the case must compute where the suite knows it: the standard data's
// values, but for the kernel whose result also depends on the C library.
std::optional<std::uint64_t> known_value(const case_result& r) {
    // Kernels are numbered from 1 and the table from 0, so the range test must come before the
    // lookup.
    if (r.round != 0 || r.kernel == LIBM_KERNEL || r.kernel < 1 || r.kernel > KERNEL_COUNT)
        return std::nullopt;
    return EXPECTED_SCREEN_VALUES[r.pass][r.kernel - 1];
}

// Cases that disagreed kept for settling at the end (each may run again on
// every processor involved); beyond these the screen has found enough to
// fail, and the rest are only counted.
constexpr std::size_t MOST_DISAGREEMENTS = 100;

// The first matching entry wins. The pointer leads into the settings' list and is null when the
// pair has no fault.
const screen_fault* fault_for(const screen_settings& s, std::int32_t processor,
                             const std::string& isa) {
    for (const screen_fault& f : s.faults)
        if (f.processor == processor && f.isa == isa)
            return &f;
    return nullptr;
}

// Thread body: runs the whole plan round after round and leaves its results in the thread_state.
// It never tests the clock or the stop flag itself; both go into the case, and a case that comes
// back with fewer repetitions than planned ends the loops.
int screen_thread(void* arg) {
    auto* t = static_cast<thread_state*>(arg);
    const screen_settings& s = *t->settings;
    // A thread that can't be pinned would test some other processor, so it runs nothing. It must
    // still set `finished`, or run_screen would wait for it forever.
    if (t->where != nullptr && !platform::pin_current_thread(*t->where)) {
        t->pinned.store(false);
        t->finished.store(true);
        return 0;
    }
    lfk_screen_work work;
    lfk_screen_case c;
    bool over = false;
    for (std::uint32_t round = 0; !over; ++round) {
        // A round fixed in the settings repeats the same data on every pass; otherwise the data
        // changes with the round.
        const std::uint32_t data = s.round.value_or(round);
        for (std::size_t level = 0; level < s.levels.size() && !over; ++level) {
            const screen_fault* seam = fault_for(s, t->processor, s.levels[level].isa);
            const lfk_screen_fault* fault = seam != nullptr ? &seam->fault : nullptr;
            for (std::int32_t kernel : s.kernels) {
                for (std::int32_t pass = 0; pass < PASS_COUNT && !over; ++pass) {
                    c.kernel = kernel;
                    c.pass = pass;
                    c.seed = s.seed;
                    c.round = data;
                    c.pass_mult = s.pass_mult;
                    c.check = s.check;
                    c.stop = s.stop;
                    c.deadline = t->deadline;
                    c.fault = fault;
                    s.levels[level].run(&work, &c);
                    t->repetitions += c.done;
                    const double now = platform::monotonic_seconds();
                    {
                        // The lock covers only the append, so the kernel never runs while the
                        // calling thread waits to take the cases.
                        const std::lock_guard<std::mutex> hold(t->lock);
                        t->cases.push_back(case_result{round, data, level, kernel, pass, c.value,
                                                       c.done == c.planned, c.finite,
                                                       now - t->start});
                    }
                    // The counts go on after the list of kept failures is full, so the totals
                    // don't depend on SCREEN_KEPT_FAILURES.
                    t->miscompares += c.miscompare_count;
                    t->level_miscompares[level] += c.miscompare_count;
                    for (const lfk_screen_miscompare& m : c.miscompares) {
                        if (t->found.size() >= SCREEN_KEPT_FAILURES)
                            break;
                        screen_failure f;
                        f.processor = t->processor;
                        f.isa = s.levels[level].isa;
                        f.kernel = kernel;
                        f.pass = pass;
                        f.seed = s.seed;
                        f.round = data;
                        f.repetition = m.repetition;
                        // Both times come from the monotonic clock; the difference is the time
                        // since the common start.
                        f.seconds_to_fail = m.seconds - t->start;
                        f.expected = m.expected;
                        f.actual = m.actual;
                        t->found.push_back(f);
                    }
                    // The pass and level loops test this in their conditions; the kernel loop
                    // needs the break below.
                    over = c.done < c.planned;
                }
                if (over)
                    break;
            }
        }
        // A round cut short is not counted, so its cases wait for the final comparison after the
        // join.
        if (!over)
            t->rounds.store(round + 1);
    }
    t->finished.store(true);
    return 0;
}

// One case run again on one processor, without the seam's fault: its value
// and outputs.
struct rerun_job {
    const platform::logical_processor* where = nullptr;
    lfk_screen_fn run = nullptr;
    lfk_screen_case c;
    std::vector<double> outputs;
    bool pinned = true;
};

// Leaves the outputs and the value in the job, which the caller reads after joining. A failed pin
// runs nothing and is reported through `pinned`.
int rerun_thread(void* arg) {
    auto* job = static_cast<rerun_job*>(arg);
    if (job->where != nullptr && !platform::pin_current_thread(*job->where)) {
        job->pinned = false;
        return 0;
    }
    lfk_screen_work work;
    job->c.outputs = &job->outputs;
    job->run(&work, &job->c);
    return 0;
}

// Repetitions of a case run again: enough to show a processor that
// disagrees with itself.
constexpr std::int64_t RERUN_REPETITIONS = 3;
// Each rerun is a new thread with RERUN_REPETITIONS repetitions, so a tied vote gets up to 3 x 3 =
// 9 repetitions.
constexpr int RERUNS = 3;

// When `ok` is false the thread did not start, was not pinned or did not finish its repetitions,
// and the other fields say nothing about the processor.
struct rerun_result {
    std::uint64_t value = 0;
    std::vector<double> outputs;
    bool ok = false;
    bool steady = true;  // every repetition agreed
};

// Repeats one case on the processor that voted, with the same level, seed and data round, and
// waits for it. The job lives on this stack frame, which is why the join must come before the
// return.
rerun_result rerun(const screen_settings& s, const thread_state& where, const case_result& key) {
    rerun_job job;
    job.where = where.where;
    job.run = s.levels[key.level].run;
    job.c.kernel = key.kernel;
    job.c.pass = key.pass;
    job.c.seed = s.seed;
    job.c.round = key.round;
    job.c.pass_mult = s.pass_mult;
    job.c.repetitions = RERUN_REPETITIONS;
    // Only a lasting fault of the seam comes back when the case runs again:
    // a processor that is wrong every time.
    const screen_fault* fault = fault_for(s, where.processor, s.levels[key.level].isa);
    job.c.fault = fault != nullptr && fault->lasting ? &fault->fault : nullptr;
    platform::thread* t = platform::thread_create(rerun_thread, &job);
    if (t == nullptr)
        return {};
    platform::thread_join(t);
    rerun_result r;
    r.ok = job.pinned && job.c.done == RERUN_REPETITIONS;
    r.value = job.c.value;
    r.outputs = std::move(job.outputs);
    r.steady = job.c.miscompare_count == 0;
    return r;
}

// Compares bits, not numbers: 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
// Entries beyond the shorter vector are not looked at.
std::optional<std::size_t> first_difference(const std::vector<double>& a,
                                            const std::vector<double>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return i;
    }
    return std::nullopt;
}

// Adds package, core and sibling index to a failure. One without a processor, or an unknown
// topology, leaves them unset.
void place(screen_failure* f, const platform::cpu_topology& topology) {
    if (!f->processor)
        return;
    for (const platform::logical_processor& p : topology.processors) {
        if (p.id == *f->processor && topology.known) {
            f->package = p.package;
            f->core = p.core;
            f->thread = sibling_index(topology, p.id);
        }
    }
}

}  // namespace

// Blocks until the screen has ended and every disagreement has been handled. The threads keep
// pointers to the settings and the topology, so both must stay unchanged during the call.
screen_outcome run_screen(const screen_settings& s, const platform::cpu_topology& topology) {
    screen_outcome out;
    out.seed = s.seed;
    out.duration = s.duration;
    for (const screen_level& level : s.levels)
        out.levels.push_back(level.isa);
    out.processors = s.processors;
    out.kernels = s.kernels;
    if (s.levels.empty() || s.processors.empty() || s.kernels.empty()) {
        out.error = "nothing to screen";
        return out;
    }

    const double start = platform::monotonic_seconds();
    // Held by pointer because a mutex and atomics can't be moved, and because each thread keeps
    // the address of its state while the vector grows.
    std::vector<std::unique_ptr<thread_state>> states;
    std::vector<platform::thread*> threads;
    for (std::int32_t id : s.processors) {
        auto state = std::make_unique<thread_state>();
        state->settings = &s;
        state->processor = id;
        for (const platform::logical_processor& p : topology.processors)
            if (p.id == id)
                state->where = &p;
        // All threads share one start and one deadline, so times to failure can be compared and
        // sorted across processors.
        state->start = start;
        state->deadline = start + s.duration;
        state->level_miscompares.assign(s.levels.size(), 0);
        states.push_back(std::move(state));
    }
    for (auto& state : states) {
        platform::thread* t = platform::thread_create(screen_thread, state.get());
        if (t == nullptr) {
            ++out.threads_not_started;
            // Marked finished so that the waiting loop can end, and not_started so that its zero
            // rounds don't hold back the comparison.
            state->not_started = true;
            state->finished.store(true);
        }
        threads.push_back(t);
    }
    // The calling thread waits, says how long is left, and compares the
    // cases of every round all processors have finished, keeping only those
    // that disagree: memory stays bounded however long the screen runs.
    using key_type = std::tuple<std::uint64_t, std::int32_t, std::int32_t>;
    // Keyed by loop, kernel and pass. The level is left out on purpose: levels must agree too, so
    // 4 processors with 2 levels give up to 8 votes for one key.
    std::map<key_type, std::vector<vote>> pending;
    std::vector<std::vector<vote>> disagreements;
    std::int64_t unsettled_miscompares = 0;
    const auto collect = [&](bool final) {
        // The lowest round count of the threads that run, -1 until one is seen. Counts of 5, 3 and
        // 4 give 3, so loops 0 to 2 are compared and later ones wait.
        std::int64_t closed = -1;
        for (std::size_t i = 0; i < states.size(); ++i) {
            thread_state& t = *states[i];
            std::vector<case_result> fresh;
            {
                const std::lock_guard<std::mutex> hold(t.lock);
                fresh.swap(t.cases);
            }
            for (const case_result& r : fresh)
                if (r.complete)
                    pending[key_type{r.loop, r.kernel, r.pass}].push_back(vote{i, r});
            if (t.pinned && !t.not_started) {
                const std::int64_t rounds = t.rounds.load();
                closed = closed < 0 ? rounds : std::min(closed, rounds);
            }
        }
        for (auto it = pending.begin(); it != pending.end();) {
            if (!final && static_cast<std::int64_t>(std::get<0>(it->first)) >= closed) {
                ++it;
                continue;
            }
            const std::vector<vote>& list = it->second;
            const std::optional<std::uint64_t> known = known_value(list.front().result);
            // Without a known value the first vote serves as the yardstick, which is enough to see
            // a difference but not to say who is wrong.
            const std::uint64_t right = known.value_or(list.front().result.value);
            const bool agree = std::all_of(list.begin(), list.end(),
                                           [&](const vote& v) { return v.result.value == right; });
            if (!agree && disagreements.size() < MOST_DISAGREEMENTS) {
                disagreements.push_back(list);
            } else if (!agree) {
                // Counted, not settled: those kept already fail the screen.
                std::map<std::uint64_t, std::int64_t> counts;
                for (const vote& v : list)
                    ++counts[v.result.value];
                std::int64_t most = 0;
                for (const auto& [value, count] : counts)
                    most = std::max(most, count);
                // With a known value all other votes are wrong, and counts[*known] is 0 when
                // nobody computed it. Otherwise all but the largest group count: 8 votes split 5,
                // 2 and 1 add 3.
                unsettled_miscompares +=
                    known ? static_cast<std::int64_t>(list.size()) - counts[*known]
                          : static_cast<std::int64_t>(list.size()) - most;
            }
            it = pending.erase(it);
        }
    };
    for (;;) {
        const bool all = std::all_of(states.begin(), states.end(),
                                     [](const auto& t) { return t->finished.load(); });
        if (all)
            break;
        // Called on the calling thread between sleeps of 100 ms. The time left is held at 0 once
        // the deadline has passed, while the last cases end.
        if (s.progress != nullptr) {
            const double left = start + s.duration - platform::monotonic_seconds();
            s.progress(s.progress_user, left > 0 ? left : 0);
        }
        collect(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (platform::thread* t : threads)
        if (t != nullptr)
            platform::thread_join(t);
    // Taken before the reruns, so the time spent settling is not part of it.
    out.elapsed = platform::monotonic_seconds() - start;
    out.interrupted = s.stop != nullptr && s.stop->load();
    // With every thread joined, this takes what is left, including rounds that only some
    // processors finished.
    collect(true);
    out.failure_count += unsettled_miscompares;

    std::vector<screen_failure> found;
    bool first = true;
    for (const auto& t : states) {
        // A thread that never started still has `pinned` true, so it was counted once already and
        // is not counted again here.
        if (!t->pinned)
            ++out.threads_not_started;
        out.repetitions += t->repetitions;
        out.failure_count += t->miscompares;
        for (std::size_t level = 0; level < s.levels.size(); ++level)
            out.counts.push_back(screen_count{t->processor, s.levels[level].isa,
                                              t->level_miscompares[level]});
        found.insert(found.end(), t->found.begin(), t->found.end());
        if (t->pinned && !t->not_started) {
            // The screen has completed only as many rounds as its slowest running thread.
            out.rounds_completed =
                first ? t->rounds.load() : std::min(out.rounds_completed, t->rounds.load());
            first = false;
        }
    }

    // Every case that disagreed across processors and levels, which must
    // agree to the bit.
    for (const std::vector<vote>& list : disagreements) {
        std::map<std::uint64_t, std::vector<vote>> by_value;
        for (const vote& v : list)
            by_value[v.result.value].push_back(v);
        const std::optional<std::uint64_t> known = known_value(list.front().result);
        // Votes that are all the same can still be wrong together, which shows only against a
        // known value.
        if (by_value.size() < 2 && !known)
            continue;
        std::size_t most = 0, ties = 0;
        std::uint64_t majority = 0;
        // Finds the largest group and how many share its size: sizes 5, 2 and 1 give one and a
        // majority, sizes 3, 3 and 1 give two and no majority.
        for (const auto& [value, group] : by_value) {
            if (group.size() > most) {
                most = group.size();
                majority = value;
                ties = 1;
            } else if (group.size() == most) {
                ++ties;
            }
        }
        // The value the processors that compute steadily agree on, and a
        // run of it again for the first differing output.
        std::optional<std::uint64_t> settled;
        std::vector<double> expected_outputs;
        if (known) {
            // The standard data's value is known: whoever computed another
            // computed wrong, however many did.
            settled = known;
        } else if (ties > 1) {
            // No majority (two processors, or as many on each side): the
            // case runs again on each; a processor that then computes
            // something else, or disagrees with itself, is unstable.
            std::size_t steady_groups = 0;
            std::optional<std::uint64_t> steady_value;
            std::set<std::uint64_t> again_values;
            std::vector<double> again_outputs;
            bool all_ran = true;
            for (const auto& [value, group] : by_value) {
                bool unstable = false;
                // One unsteady vote marks the whole group and ends its reruns. Say two processors
                // voted 7 and 9: if the first repeats 7 and the second now gives 7, only the group
                // of 7 is steady and 7 is settled.
                for (const vote& v : group) {
                    for (int again = 0; again < RERUNS && !unstable; ++again) {
                        rerun_result r = rerun(s, *states[v.thread], v.result);
                        all_ran = all_ran && r.ok;
                        // A rerun that could not be done is no evidence of instability; it only
                        // rules out the branch for groups that were all unstable.
                        if (!r.ok)
                            break;
                        again_values.insert(r.value);
                        if (!r.steady || r.value != value)
                            unstable = true;
                        again_outputs = std::move(r.outputs);
                    }
                }
                if (!unstable) {
                    ++steady_groups;
                    steady_value = value;
                }
            }
            // Two or more steady groups mean that each side repeats its own value, so the case
            // stays unsettled.
            if (steady_groups == 1) {
                settled = steady_value;
            } else if (steady_groups == 0 && all_ran && again_values.size() == 1) {
                // Every processor computed otherwise when run again, and
                // all the same: each was unstable, and that is the value.
                settled = *again_values.begin();
                expected_outputs = std::move(again_outputs);
            }
        } else {
            settled = majority;
        }
        // Reference outputs come from the first processor that voted for the settled value, and
        // are used only if it computes that value again. When nobody voted for it there are none,
        // and the failures carry no output pair from here.
        if (settled && expected_outputs.empty() && by_value.count(*settled) > 0) {
            const vote& good = by_value[*settled].front();
            rerun_result r = rerun(s, *states[good.thread], good.result);
            if (r.ok && r.value == *settled)
                expected_outputs = std::move(r.outputs);
        }
        // Every vote for another value becomes its own failure. When nothing was settled no group
        // is skipped, so all the votes are recorded as unresolved.
        for (const auto& [value, group] : by_value) {
            if (settled && value == *settled)
                continue;
            for (const vote& v : group) {
                screen_failure f;
                f.processor = settled ? std::optional(states[v.thread]->processor) : std::nullopt;
                f.isa = s.levels[v.result.level].isa;
                f.kernel = v.result.kernel;
                f.pass = v.result.pass;
                f.seed = s.seed;
                f.round = v.result.round;
                f.repetition = 0;
                f.seconds_to_fail = v.result.seconds;
                // The wrong outputs again, where the processor repeats them.
                if (!expected_outputs.empty()) {
                    const rerun_result r = rerun(s, *states[v.thread], v.result);
                    // A passing error may not come back; the outputs are compared only when the
                    // rerun gives the same wrong value.
                    if (r.ok && r.value == value) {
                        if (const auto at = first_difference(expected_outputs, r.outputs)) {
                            f.expected = expected_outputs[*at];
                            f.actual = r.outputs[*at];
                        }
                    }
                }
                // No processor can be blamed, so the record lists each one that voted once, and
                // the counts per processor stay as they are.
                if (!settled) {
                    for (const vote& w : list)
                        if (std::find(f.involved.begin(), f.involved.end(),
                                      states[w.thread]->processor) == f.involved.end())
                            f.involved.push_back(states[w.thread]->processor);
                    out.unresolved.push_back(f);
                    ++out.failure_count;
                } else {
                    ++out.failure_count;
                    // Adds the failure to the processor's count for that level, next to the
                    // miscompares its own thread found.
                    for (screen_count& n : out.counts)
                        if (f.processor && n.processor == *f.processor && n.isa == f.isa)
                            ++n.count;
                    found.push_back(f);
                }
            }
        }
    }
    // The selection below relies on this order: the first entry seen for a processor is its
    // earliest failure.
    std::stable_sort(found.begin(), found.end(), [](const screen_failure& a, const screen_failure& b) {
        return a.seconds_to_fail < b.seconds_to_fail;
    });
    if (found.size() > SCREEN_KEPT_FAILURES) {
        // The first of every failing processor's is kept, then the earliest
        // others: a processor is never left out of the records because
        // another failed sooner and more often.
        std::vector<bool> keep(found.size(), false);
        std::set<std::int32_t> seen;
        std::size_t kept = 0;
        // With room for 3 and failures of processors 0, 0, 0 and 5 in time order, this pass keeps
        // the first of 0 and the one of 5; the next adds the second of 0.
        for (std::size_t i = 0; i < found.size() && kept < SCREEN_KEPT_FAILURES; ++i) {
            if (found[i].processor && seen.insert(*found[i].processor).second) {
                keep[i] = true;
                ++kept;
            }
        }
        for (std::size_t i = 0; i < found.size() && kept < SCREEN_KEPT_FAILURES; ++i) {
            if (!keep[i]) {
                keep[i] = true;
                ++kept;
            }
        }
        // Picked by index, so the chosen failures stay sorted by time.
        std::vector<screen_failure> chosen;
        for (std::size_t i = 0; i < found.size(); ++i)
            if (keep[i])
                chosen.push_back(std::move(found[i]));
        found = std::move(chosen);
    }
    for (screen_failure& f : found)
        place(&f, topology);
    out.failures = std::move(found);
    return out;
}

// Begins and finishes a run on the context with no kernel between the two calls, so that a screen
// has results to go with it. Either pointer being null gives BENCH_ERR_NULL before anything is
// touched.
int bench_describe_screen(bench_context* ctx, bench_results* results) {
    if (ctx == nullptr || results == nullptr)
        return BENCH_ERR_NULL;
    bench_begin_run(ctx, results);
    bench_finish_run(ctx, results, bench_default_runner());
    return BENCH_OK;
}
