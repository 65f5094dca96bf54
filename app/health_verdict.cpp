/*
 * Turns what the check measured, and a fleet reference if one was given, into one printed line and
 * an exit status. prepare_reference runs first: it parses the export and returns either this
 * machine's rule and group or a problem in words. judge_health then goes through a fixed series of
 * early returns, so the first condition that applies decides the verdict. Scores and clocks both
 * pass through judge_score, and the small text helpers build the line from its judgements. No
 * state is kept between calls.
 */
#include "app/health_verdict.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/bench.h"

namespace {

std::string mflops(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f MFLOPS", decimals_for(value), value);
    return text;
}

std::string plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "26% below the fleet median", "3% above ...", or "at the fleet median".
// Bounded: a figure far off (a reference of another kind of machine) reads
// "more than 999%" rather than a long number.
std::string against_median(double deficit_percent) {
    // Checked first because "%.0f%%" would print a small distance such as 0.3 as "0% below".
    if (std::fabs(deficit_percent) < 0.5)
        return "at the fleet median";
    // A deficit counts downwards: positive means the value is under the median.
    const char* side = deficit_percent > 0 ? "below" : "above";
    // 999.5 is where "%.0f" would round up to 1000; 999.4 still prints as 999%. The comparison is
    // negated so that a NaN, which fails every comparison, also takes this branch instead of being
    // printed.
    if (!(std::fabs(deficit_percent) < 999.5))
        return std::string("more than 999% ") + side + " the fleet median";
    char text[64];
    std::snprintf(text, sizeof text, "%.0f%% %s the fleet median", std::fabs(deficit_percent), side);
    return text;
}

// Why a score below the median is still not slow: the fleet's own spread is
// as wide, or the distance is within the minimum deficit.
std::string why_not_slow(const stats::outlier_judgement& j, double least_deficit) {
    if (!j.judged)
        return "";
    char text[96];
    // The caller passes only judgements that are not slow. With a least deficit of 10, a deficit
    // of 12 and z -2.1 reads "within the fleet's spread (z -2.1)", a deficit of 7 reads "within
    // the 10% the fleet allows", and a deficit of 3 adds nothing.
    if (j.deficit_percent > least_deficit && std::isfinite(j.z))
        std::snprintf(text, sizeof text, ", within the fleet's spread (z %.1f)", j.z);
    else if (j.deficit_percent >= 5)  // a gap worth a word, yet within the minimum deficit
        std::snprintf(text, sizeof text, ", within the %g%% the fleet allows", least_deficit);
    else
        return "";
    return text;
}

std::string level_text(const std::string& isa) {
    return isa.empty() ? "Optimized build" : isa;
}

// Gives, for example, "FAIL: processor 5 computed wrong results: x86-64-v3, kernel 7, pass 2 (3
// wrong checksums on 2 processors)". The place named is the first failure; the counts in brackets
// cover the whole check.
std::string fail_line(const health_failure& w) {
    std::string who = w.processor >= 0
                          ? "processor " + std::to_string(w.processor)
                          : "thread " + std::to_string(w.thread) + " (not bound to a processor)";
    std::string line = "FAIL: " + who + " computed wrong results: " + level_text(w.isa) +
                       ", kernel " + std::to_string(w.kernel) + ", pass " + std::to_string(w.pass);
    // With a single wrong checksum the place already says everything, so the counts are left out.
    if (w.checksums > 1) {
        line += " (" + plural(w.checksums, "wrong checksum", "wrong checksums") + " on " +
                plural(w.processors, "processor", "processors") + ")";
    }
    return line;
}

// "all-processor score 6100 MFLOPS, 26% below the fleet median 8300 (z -7.4)"
std::string slow_part(const char* name, const stats::outlier_judgement& j) {
    char median[64];
    std::snprintf(median, sizeof median, "%.*f", decimals_for(j.median), j.median);
    char z[64];
    // A z that is not finite would print as "inf" or "nan"; the line gives the reason instead.
    if (std::isfinite(j.z))
        std::snprintf(z, sizeof z, "(z %.1f)", j.z);
    else
        std::snprintf(z, sizeof z, "(the fleet's MAD is 0)");
    // against_median ends in "the fleet median", so the median's figure has to follow it directly.
    return std::string(name) + " score " + mflops(j.value) + ", " +
           against_median(j.deficit_percent) + " " + median + " " + z;
}

std::string ok_line(const health_facts& facts, const stats::outlier_judgement& single,
                    const stats::outlier_judgement& all, bool judged, double least_deficit) {
    std::string line = "OK: " + plural(facts.processors, "processor", "processors") + ", " +
                       plural(facts.levels, "level", "levels") + " validated; ";
    // The Single core score is preferred: it stands alone when no reference was used, and is set
    // against the median when it was judged.
    if (!judged || single.judged) {
        line += "Single core " + mflops(facts.single_score);
        if (judged)
            line += ", " + against_median(single.deficit_percent) + why_not_slow(single, least_deficit);
        return line;
    }
    return line + "all-processor score " + mflops(facts.all_score) + ", " +
           against_median(all.deficit_percent) + why_not_slow(all, least_deficit);
}

// "processor 1 got 58% of its time"; the share rounded down, so that a
// thread just under the line never reads as having got it (past what a
// share's binary fraction lacks: 0.58 is 57.99999... percent).
std::string busy_text(const processor_time& t) {
    const std::string who =
        t.processor >= 0 ? "processor " + std::to_string(t.processor)
                         : "thread " + std::to_string(t.thread) + " (not bound to a processor)";
    // A share of 0.899 gives 89%, where rounding to the nearest would print 90%, a share that
    // passes.
    return "busy node: " + who + " got " +
           std::to_string(static_cast<int>(std::floor(t.share * 100 + 1e-9))) + "% of its time";
}

std::string quota_note(const health_facts& facts) {
    // The note starts with its own "; " because it is appended to a finished line; without a quota
    // the empty string leaves that line unchanged.
    if (facts.quota <= 0)
        return "";
    return "; a CPU quota of " + plural(facts.quota, "processor", "processors") +
           " applied: the processors took turns";
}

// "processor 3 clock 2.1 GHz, 30% below the fleet median 3.0 GHz"
std::string slow_clock_part(const std::string& who, const stats::outlier_judgement& j) {
    char text[160];
    // Clocks are held in MHz, so 2100 prints as 2.1 GHz. The temporary string behind c_str() lives
    // until the snprintf call ends, so it must stay inside this expression.
    std::snprintf(text, sizeof text, "clock %.1f GHz, %s %.1f GHz", j.value / 1000,
                  against_median(j.deficit_percent).c_str(), j.median / 1000);
    return (who.empty() ? "" : who + " ") + text;
}

// The clock's judgement: the node's median first, else the processor
// furthest below. judged false when the group or the check has no clock.
struct clock_judgement {
    stats::outlier_judgement judgement;
    std::string who;  // "" for the node, "processor 3" for one processor
};
// Puts the group's clock median and MAD into a reference_score, so that clocks go through the same
// judge_score as the scores.
clock_judgement judge_clock(const health_facts& facts, const reference_group& group,
                            const reference_rule& rule, std::optional<double> least) {
    clock_judgement out;
    const std::optional<double> node = node_clock(facts.clocks);
    if (!group.clock_median_mhz || !node)
        return out;
    // The group's spread of clocks when the file states it; without, the
    // minimum deficit alone decides (a MAD of 0).
    const reference_score entry{std::nullopt, std::nullopt, group.clock_median_mhz,
                                group.clock_mad_mhz.value_or(0.0), std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt};
    out.judgement = judge_score(*node, &entry, group.count, rule, least);
    // When the node's median is itself slow, the verdict is about the whole node and no single
    // processor is named.
    if (out.judgement.slow)
        return out;
    for (const processor_clock& c : facts.clocks) {
        if (!c.trusted)
            continue;
        const stats::outlier_judgement j = judge_score(c.mhz, &entry, group.count, rule, least);
        // Keeps the lowest of the slow clocks: if 2400 and 2100 MHz are both slow, 2100 is
        // reported. When none is slow, the node's own judgement stays in place, judged but not
        // slow.
        if (j.slow && (!out.judgement.slow || j.value < out.judgement.value)) {
            out.judgement = j;
            // The possessive fits the word that slow_clock_part puts next: "unbound threads' clock
            // 2.1 GHz".
            out.who = c.processor >= 0 ? "processor " + std::to_string(c.processor)
                                       : "unbound threads'";
        }
    }
    return out;
}

health_verdict unknown(const std::string& why) {
    return health_verdict{HEALTH_UNKNOWN, "UNKNOWN: " + why};
}

}  // namespace

std::optional<double> node_clock(const std::vector<processor_clock>& clocks) {
    // The median barely moves when a few processors run slow, which is why judge_clock also looks
    // at each processor by itself.
    std::vector<double> trusted;
    for (const processor_clock& c : clocks) {
        if (c.trusted && c.mhz > 0)
            trusted.push_back(c.mhz);
    }
    if (trusted.empty())
        return std::nullopt;
    return stats::median(trusted);
}

stats::outlier_judgement judge_score(double value, const reference_score* entry,
                                     std::int64_t group_size, const reference_rule& rule,
                                     std::optional<double> min_deficit_percent) {
    // The result of this early return carries the value and otherwise keeps its defaults. A
    // negative group size has to stop here, since the cast to std::size_t below would turn it into
    // a huge count.
    if (entry == nullptr || !entry->median || !entry->mad || group_size < 0) {
        stats::outlier_judgement j;
        j.value = value;
        return j;
    }
    const stats::outlier_rule outlier{rule.mad_k, min_deficit_percent.value_or(rule.min_deficit_percent),
                                      static_cast<std::size_t>(rule.min_group_size)};
    return stats::judge_against_group(value, *entry->median, *entry->mad,
                                      static_cast<std::size_t>(group_size), outlier);
}

health_verdict judge_health(const health_facts& facts, const health_reference& reference) {
    // Needs no reference, and comes before the missing threads: a wrong result is proof even in an
    // incomplete check.
    if (facts.wrong)
        return health_verdict{HEALTH_PROBLEM, fail_line(*facts.wrong)};
    // Must precede the OK without a reference, which would otherwise claim levels validated on
    // processors that never ran them.
    if (facts.missing_threads > 0) {
        return unknown(plural(facts.missing_threads, "thread", "threads") +
                       " could not be started; the check is incomplete");
    }
    // Without a reference only correctness is judged, so the score is printed without a
    // comparison, and a busy node is still OK.
    if (!reference.given)
        return health_verdict{HEALTH_OK, ok_line(facts, {}, {}, false, 0) + quota_note(facts)};
    if (!reference.problem.empty())
        return unknown(reference.problem);
    // Being busy spoils only the comparison of speed, so it is tested after the return for no
    // reference. A share of exactly 0.9 passes.
    if (facts.least_time && facts.least_time->share < BUSY_PROCESSOR_SHARE)
        return unknown(busy_text(*facts.least_time));

    const std::optional<double> least = reference.min_deficit_percent;
    const std::int64_t size = reference.group.count;
    // Tested here as well as handed to judge_score, so that the line can say why: 3 reports under
    // a minimum of 5 gives UNKNOWN with both numbers.
    if (size < reference.rule.min_group_size) {
        return unknown("the fleet's group for this machine has " +
                       plural(size, "report", "reports") + "; speed is judged against groups of " +
                       std::to_string(reference.rule.min_group_size) + " or more");
    }
    // The two labels are lookup keys into the group's scores and have to match the reference's
    // spelling.
    const stats::outlier_judgement single = judge_score(
        facts.single_score, find_reference_score(reference.group, "Optimized", "Single core"), size,
        reference.rule, least);
    const stats::outlier_judgement all = judge_score(
        facts.all_score, find_reference_score(reference.group, "Optimized", "Multi core"), size,
        reference.rule, least);
    const clock_judgement clock = judge_clock(facts, reference.group, reference.rule, least);
    // One comparison of the three is enough to go on; UNKNOWN is only for when none could be made.
    if (!single.judged && !all.judged && !clock.judgement.judged) {
        return unknown(
            "neither score could be compared: the group needs an Optimized Single core or Multi "
            "core median and MAD, and the check a measured score");
    }
    std::vector<std::string> slow;
    if (single.slow)
        slow.push_back(slow_part("Single core", single));
    if (all.slow)
        slow.push_back(slow_part("all-processor", all));
    if (clock.judgement.slow)
        slow.push_back(slow_clock_part(clock.who, clock.judgement));
    // Every slow finding goes on the one line, joined by "; ", in the order Single core,
    // all-processor, clock.
    if (!slow.empty()) {
        std::string line = "SLOW: " + slow[0];
        for (std::size_t i = 1; i < slow.size(); ++i)
            line += "; " + slow[i];
        return health_verdict{HEALTH_PROBLEM, line + quota_note(facts)};
    }
    // Passes on the least deficit that was in force, the option's or else the rule's, so that the
    // percentage in the text is the one used to judge.
    return health_verdict{HEALTH_OK,
                          ok_line(facts, single, all, true,
                                  least.value_or(reference.rule.min_deficit_percent)) +
                              quota_note(facts)};
}

health_reference prepare_reference(const std::string& name, const std::string& text,
                                   const std::string& read_error, const machine_key& machine,
                                   std::optional<double> min_deficit_percent) {
    health_reference reference;
    // Set before any return, so that a reference with a problem leads judge_health to UNKNOWN and
    // not to the OK for no reference.
    reference.given = true;
    reference.min_deficit_percent = min_deficit_percent;
    const std::string quoted = "\"" + name + "\"";
    if (!read_error.empty()) {
        reference.problem = "cannot read the reference " + quoted + ": " + read_error;
        return reference;
    }
    const reference_reading reading = read_fleet_reference(text);
    if (!reading.reference) {
        reference.problem = "the reference " + quoted + " cannot be used: " + reading.error;
        return reference;
    }
    // Refers into reading, which has to outlive it; the rule and group are copied into the result
    // below.
    const fleet_reference& fleet = *reading.reference;
    const std::optional<std::size_t> group = find_reference_group(fleet, machine);
    // A broken group costs only itself, unless it may have been this machine's.
    for (const skipped_reference_group& skipped : reading.skipped) {
        // When this machine's group was found, a skipped group cannot matter to it and becomes a
        // note. When it was not, a skipped group that might be this machine's gives a more exact
        // reason than "no group" below, so this loop has to come first.
        if (!group && could_be_machines(skipped, machine)) {
            reference.problem = "this machine's group in the reference " + quoted +
                                " cannot be used: " + skipped.reason;
            return reference;
        }
        reference.notes.push_back("the reference " + quoted + " has a group left out: " +
                                  skipped.reason);
    }
    // Quotes the CPU, core count and level of this machine's key, so that the user can compare
    // them with the groups in the export.
    if (!group) {
        reference.problem = "no group for this machine in the reference " + quoted + ": \"" +
                            trim_blanks(machine.cpu) + "\", " +
                            plural(machine.logical_cores, "logical core", "logical cores") + ", " +
                            (machine.isa ? *machine.isa : "no instruction-set level");
        return reference;
    }
    reference.rule = fleet.rule;
    reference.group = fleet.groups[*group];
    return reference;
}
