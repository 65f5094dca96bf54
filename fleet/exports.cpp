// The exports: a CSV of every host's scores for spreadsheets, and the JSON
// reference of groups and flags that `kestrival --health --reference` reads,
// written through the reference's own model (results/fleet_reference.h).
#include <cmath>
#include <string>

#include "fleet/fleet.h"
#include "results/fleet_reference.h"
#include "stats/stats.h"
#include "support/csv.h"
#include "support/format.h"

using stats::robust_z;

namespace {

// Builds two exports from a finished analysis. For the JSON, each group and flag is copied into
// the reference's model, which write_fleet_reference then turns into text; for the CSV, the hosts'
// own scores are set beside their group's medians. In the model, figures that are not finite and
// texts that are empty mostly become absent values, so that a reader can tell "unknown" from 0. A
// flag keeps its group's index from 0, while the CSV numbers groups from 1 as the console does.
std::optional<double> figure(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<std::string> text_or_null(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

reference_group group_of(const fleet_group& group) {
    const group_key& key = group.key;
    reference_group out;
    out.cpu = key.cpu;
    out.logical_cores = key.logical_cores;
    out.cores_used = key.cores_used;
    out.mode = key.mode;
    // A time of 0 means that the report gave none, so the field stays unset.
    if (key.time_per_kernel > 0)
        out.time_per_kernel = figure(key.time_per_kernel);
    out.optimized_isa = text_or_null(key.optimized_isa);
    out.version = key.version;
    out.count = static_cast<std::int64_t>(group.members.size());
    for (const score_summary& s : group.scores) {
        // The values are matched to reference_score's fields by position, so a change of order
        // there has to be made here too.
        out.scores.push_back(reference_score{text_or_null(s.build), text_or_null(s.configuration),
                                             figure(s.median), figure(s.mad), figure(s.minimum),
                                             figure(s.maximum), figure(s.p5), figure(s.p95)});
        // The overall result has no kernels of its own. It is in the scores but not in
        // kernel_medians, so the two lists do not share an index and are matched by build and
        // configuration.
        if (s.build.empty())
            continue;
        reference_kernels kernels{s.build, s.configuration, {}};
        // A missing rate is added as an absent value and not skipped, because the position tells
        // the kernel: the first entry is kernel 1.
        for (double r : s.kernel_medians)
            kernels.rates.push_back(figure(r));
        out.kernel_medians.push_back(std::move(kernels));
    }
    // The health check judges a node's clock against this.
    if (group.clocked_hosts > 0) {
        out.clock_median_mhz = figure(group.clock_median);
        out.clock_mad_mhz = figure(group.clock_mad);
    }
    return out;
}

// The cast drops any fraction, so 3.9 would become 3; the fields it serves hold whole numbers.
std::optional<std::int64_t> whole_or_null(const maybe_number& n) {
    return n ? std::optional<std::int64_t>(static_cast<std::int64_t>(*n)) : std::nullopt;
}

// A screen's finding: its verdict, and its miscompare in the fields a wrong
// checksum has (the actual value as the checksum) and the screen's own.
void add_screen(const screen_flag& s, reference_flag& out) {
    out.has_screen = true;
    out.screen_status = s.status;
    out.screen_line = s.line;
    out.screen_interrupted = s.interrupted;
    out.elapsed_seconds = figure(s.elapsed_seconds);
    out.duration_seconds = figure(s.duration_seconds);
    // The verdict's fields are filled by now. An incomplete screen, or a FAIL that lists nothing,
    // ends here with has_wrong and has_miscompare untouched.
    if (!s.miscompare)
        return;
    const screen_miscompare& m = *s.miscompare;
    // Set even when the miscompare names no processor: the field then applies but its value is
    // absent, which is how an unresolved one appears.
    out.has_processor = true;
    out.processor = whole_or_null(m.processor);
    out.has_wrong = true;
    out.level = text_or_null(m.isa);
    // Kernel and pass fall back to 0 when the screen does not give them, whereas the repetition
    // stays absent.
    out.kernel = whole_or_null(m.kernel).value_or(0);
    out.pass = whole_or_null(m.pass).value_or(0);
    out.repetition = whole_or_null(m.repetition);
    out.checksum = m.actual;
    out.expected = m.expected;
    out.has_miscompare = true;
    out.unresolved = s.unresolved;
    out.package = whole_or_null(m.package);
    out.core = whole_or_null(m.core);
    // The thread here is part of the processor's place, beside package and core. It goes into
    // sibling because flag_of uses out.thread for the thread number of a run.
    out.sibling = whole_or_null(m.thread);
    out.seed = whole_or_null(m.seed);
    out.round = whole_or_null(m.round);
    out.seconds_to_fail = m.seconds_to_fail;
    out.xor_mask = m.xor_mask;
    out.reproduce = m.reproduce;
    out.on_processor = static_cast<std::int64_t>(s.on_processor);
    out.levels = s.levels;
}

// Each has_ field says that a block of fields applies to this kind of flag, which sets a value
// that is absent apart from one that has no meaning here.
reference_flag flag_of(const fleet_flag& f) {
    reference_flag out;
    out.kind = flag_kind_name(f.kind);
    out.host = f.host;
    out.group = f.group;
    out.file = f.file;
    if (f.kind != flag_kind::missing) {
        out.has_score_fields = true;
        out.build = text_or_null(f.build);
        out.configuration = text_or_null(f.configuration);
    }
    if (f.kind == flag_kind::slow || f.kind == flag_kind::fast ||
        f.kind == flag_kind::slow_processor) {
        out.has_judgement = true;
        out.score = f.score;
        out.median = f.median;
        out.z = f.z;
        out.deficit_percent = f.deficit_percent;
    }
    if (f.kind == flag_kind::slow) {
        out.slowest_kernels = f.slowest_kernels;
        out.cause = f.cause;
    }
    if (f.processor) {
        out.has_processor = true;
        // An unplaced thread has processor -1, which is left absent rather than written as a
        // number.
        if (f.processor->processor >= 0)
            out.processor = f.processor->processor;
        out.thread = f.processor->thread;
    }
    if (f.kind == flag_kind::noisy) {
        // A noisy score was not judged against a median, so it gets its score and spread without
        // has_judgement.
        out.score = f.score;
        out.cv_percent = f.cv_percent;
    }
    if (f.wrong) {
        const wrong_checksum& w = *f.wrong;
        out.has_processor = true;
        if (w.processor >= 0)
            out.processor = w.processor;
        if (w.thread >= 0)
            out.thread = w.thread;
        out.has_wrong = true;
        out.level = text_or_null(w.level);
        out.kernel = w.kernel;
        out.pass = w.pass;
        // Repetition 0 stands for a single run and is left out.
        if (w.repetition > 0)
            out.repetition = w.repetition;
        out.checksum = w.checksum;
        out.expected = w.expected;
    }
    if (f.more_wrong > 0)
        out.more_wrong = static_cast<std::int64_t>(f.more_wrong);
    // Comes last, since it fills some of the same fields as the checksum block above, such as
    // level, kernel and expected.
    if (f.screen)
        add_screen(*f.screen, out);
    return out;
}

}  // namespace

fleet_reference fleet_reference_of(const fleet_reading& reading, const fleet_analysis& analysis,
                                   const fleet_rule& rule) {
    fleet_reference out;
    // This is the version of the program writing the reference; each group carries the version its
    // reports came from.
    out.version = KESTRIVAL_VERSION;
    out.rule = reference_rule{rule.mad_k, rule.min_deficit_percent, rule.max_cv_percent,
                              static_cast<std::int64_t>(rule.min_group_size)};
    out.reports_read = static_cast<std::int64_t>(reading.reports);
    out.skipped_files = static_cast<std::int64_t>(reading.skipped);
    for (const fleet_group& g : analysis.groups)
        out.groups.push_back(group_of(g));
    for (const fleet_flag& f : analysis.flags)
        out.flags.push_back(flag_of(f));
    return out;
}

std::string format_fleet_json(const fleet_reading& reading, const fleet_analysis& analysis,
                              const fleet_rule& rule) {
    return write_fleet_reference(fleet_reference_of(reading, analysis, rule));
}

// Writes a row for each score a group's member shares with the group, so a host that sent screens
// only has none. The rule is not used, but the parameter is needed to fit the function type in
// FLEET_OUTPUTS.
std::string format_fleet_csv(const fleet_reading& reading, const fleet_analysis& analysis,
                             const fleet_rule&) {
    std::string out = csv_line({"host", "file", "group", "cpu", "build", "configuration", "score",
                                "group_median", "robust_z", "percent_from_median"});
    for (std::size_t g = 0; g < analysis.groups.size(); ++g) {
        const fleet_group& group = analysis.groups[g];
        for (std::size_t member : group.members) {
            // Members are indices into reading.hosts, so the reading must be the one the analysis
            // was made from, with its hosts in the same order.
            const host_record& host = reading.hosts[member];
            for (const score_summary& s : group.scores) {
                for (const host_score& score : host.scores) {
                    // Scores are matched by name and not by position, so a host that lacks one
                    // gets no row for it and its other rows stay right.
                    if (score.build != s.build || score.configuration != s.configuration)
                        continue;
                    const double z = robust_z(score.score, s.median, s.mad);
                    // The percentage is positive above the median, the opposite of a flag's
                    // deficit: a score of 90 against a median of 100 gives 100 * (0.9 - 1), which
                    // is -10.
                    out += csv_line({csv_text(host.host), csv_text(host.file),
                                     std::to_string(g + 1), csv_text(group.key.cpu),
                                     csv_text(s.build.empty() ? "Overall" : s.build),
                                     csv_text(s.configuration), csv_number(score.score, 6),
                                     csv_number(s.median, 6), csv_number(z, 6),
                                     csv_number(100.0 * (score.score / s.median - 1.0), 6)});
                }
            }
        }
    }
    return out;
}
