// The console: the groups table, then the flagged hosts, each line readable
// on its own (a line taken out by grep still says which group or host it is
// about), then a summary.
#include <cmath>
#include <string>

#include "fleet/fleet.h"
#include "support/escape.h"
#include "support/format.h"

namespace {

std::string figure(double value) {
    if (!std::isfinite(value))
        return "-";
    if (too_long_in_full(value))
        return format_large(value);
    return format_text("%.1f", value);
}

std::string signed_percent(double deficit) { return format_text("%+.1f%%", -deficit); }

std::string kernels_text(const std::vector<int>& kernels) {
    std::string text;
    for (int k : kernels)
        text += (text.empty() ? "" : ", ") + std::to_string(k);
    return text;
}

std::string where(const fleet_flag& flag) {
    return flag.group ? "group " + std::to_string(*flag.group + 1) : std::string("no group");
}

std::string wrong_text(const fleet_flag& f) {
    if (!f.wrong)
        return "the report says its validation failed: possible silent data corruption";
    const wrong_result& w = *f.wrong;
    std::string text = score_title(w.build, w.configuration);
    if (w.processor >= 0)
        text += format_text(", processor %d", w.processor);
    if (w.thread >= 0)
        text += format_text(" (thread %d)", w.thread);
    if (!w.level.empty())
        text += ", level " + w.level;
    text += format_text(", kernel %d, pass %d", w.kernel, w.pass);
    if (w.repetition > 0)
        text += format_text(", repetition %d", w.repetition);
    text += ": checksum " + w.checksum + ", expected " + w.expected +
            ": possible silent data corruption";
    return text;
}

std::string flag_detail(const fleet_flag& f) {
    switch (f.kind) {
        case flag_kind::wrong_results:
            return wrong_text(f);
        case flag_kind::slow:
        case flag_kind::fast: {
            std::string text = score_title(f.build, f.configuration) + " " + figure(f.score) +
                               ", group median " + figure(f.median) + " (" +
                               signed_percent(f.deficit_percent) + format_text(", z %.1f)", f.z);
            if (!f.slowest_kernels.empty())
                text += "; slowest kernels " + kernels_text(f.slowest_kernels) + ": " + f.cause;
            return text;
        }
        case flag_kind::slow_processor: {
            const slow_processor& p = *f.processor;
            return score_title(f.build, f.configuration) +
                   (p.processor >= 0 ? format_text(", processor %d", p.processor) : "") +
                   format_text(" (thread %d): ", p.thread) + figure(p.value) +
                   " against its siblings' median " + figure(p.median) + " (" +
                   signed_percent(p.deficit_percent) + format_text(", z %.1f)", p.z);
        }
        case flag_kind::noisy:
            return score_title(f.build, f.configuration) +
                   format_text(" varies by %.1f%% (coefficient of variation) over its repetitions",
                               f.cv_percent);
        case flag_kind::missing:
            return "expected, but no report came";
    }
    return "";
}

const char* label(flag_kind kind) {
    switch (kind) {
        case flag_kind::wrong_results: return "WRONG RESULTS";
        case flag_kind::slow: return "SLOW";
        case flag_kind::slow_processor: return "SLOW PROCESSOR";
        case flag_kind::noisy: return "NOISY";
        case flag_kind::missing: return "MISSING";
        case flag_kind::fast: return "FAST (info)";
    }
    return "";
}

void append_groups(std::string& out, const fleet_analysis& analysis) {
    out += "Groups: each score's median, MAD, minimum, maximum and 5th and 95th percentiles\n";
    append_format(out, "%-6s %6s  %-26s %10s %9s %10s %10s %10s %10s  %s\n", "group", "hosts",
                  "score", "median", "MAD", "minimum", "maximum", "p5", "p95",
                  "kind of machine and settings");
    for (std::size_t g = 0; g < analysis.groups.size(); ++g) {
        const fleet_group& group = analysis.groups[g];
        const std::string title = printable_text(group_title(group.key));
        for (const score_summary& s : group.scores) {
            append_format(out, "%-6s %6s  %-26s %10s %9s %10s %10s %10s %10s  %s\n",
                          std::to_string(g + 1).c_str(), std::to_string(group.members.size()).c_str(),
                          printable_text(score_title(s.build, s.configuration)).c_str(),
                          figure(s.median).c_str(), figure(s.mad).c_str(),
                          figure(s.minimum).c_str(), figure(s.maximum).c_str(),
                          figure(s.p5).c_str(), figure(s.p95).c_str(), title.c_str());
        }
    }
}

}  // namespace

std::string group_title(const group_key& key) {
    std::string title = key.cpu.empty() ? "unknown processor" : key.cpu;
    title += format_text(", %g of %g cores, ", key.cores_used, key.logical_cores);
    title += key.mode.empty() ? "unknown mode" : key.mode;
    if (key.time_per_kernel > 0)
        title += format_text(", %g s a kernel", key.time_per_kernel);
    title += ", " + (key.optimized_isa.empty() ? std::string("no Optimized level") : key.optimized_isa);
    title += ", version " + key.version;
    return title;
}

std::string score_title(const std::string& build, const std::string& configuration) {
    if (build.empty() && configuration.empty())
        return "Overall";
    return build + " " + configuration;
}

std::string format_fleet_console(const fleet_reading& reading, const fleet_analysis& analysis) {
    std::string out;
    append_groups(out, analysis);
    out += "\n";
    if (analysis.flags.empty()) {
        out += "Flagged hosts: none\n";
    } else {
        out += "Flagged hosts, most serious first\n";
        for (const fleet_flag& f : analysis.flags) {
            append_format(out, "%-15s %-20s %-9s %s", label(f.kind),
                          printable_text(f.host).c_str(), where(f).c_str(),
                          printable_text(flag_detail(f)).c_str());
            if (!f.file.empty())
                out += " [" + printable_text(f.file) + "]";
            out += "\n";
        }
    }
    std::size_t counts[6] = {};
    for (const fleet_flag& f : analysis.flags)
        ++counts[static_cast<int>(f.kind)];
    using std::to_string;
    out += "\nSummary: " + to_string(reading.hosts.size()) + " reports read, " +
           to_string(reading.skipped) + " files skipped, " + to_string(analysis.groups.size()) +
           " groups; flags: " + to_string(counts[0]) + " wrong results, " + to_string(counts[1]) +
           " slow, " + to_string(counts[2]) + " slow processors, " + to_string(counts[3]) +
           " noisy, " + to_string(counts[4]) + " missing, " + to_string(counts[5]) + " fast\n";
    return out;
}

std::string flag_text(const fleet_flag& flag) { return flag_detail(flag); }

const char* flag_label(flag_kind kind) { return label(kind); }
