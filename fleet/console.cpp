// The console: the groups table, then the flagged hosts, each line readable
// on its own (a line taken out by grep still says which group or host it is
// about), then a summary.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fleet/fleet.h"
#include "support/escape.h"
#include "support/format.h"

namespace {

// Turns a finished reading and analysis into the console's text, judging no host itself. A flag's
// words come from finding_text, which picks a wording by the flag's kind, and flag_detail adds the
// slowest kernels to them. Verbose output prints that for every flag, while the short form gathers
// a host's flags and lets host_line choose the one to show. The code leans on the order of
// analysis.flags, most serious first and a screen's findings side by side. Groups are numbered
// from 1 in the text and from 0 in the data. Text from the reports stays raw in the helpers and
// goes through printable_text where a line is put together.
std::string figure(double value) {
    if (!std::isfinite(value))
        return "-";
    // Values that are not finite have returned by now, so neither formatter has to deal with NaN
    // or infinity.
    if (too_long_in_full(value))
        return format_large(value);
    return format_text("%.1f", value);
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A deficit counts downwards from the median, so its sign is turned for the reader: a deficit of
// 12.3 prints as "-12.3%", and one of -8, a fast score, as "+8.0%".
std::string signed_percent(double deficit) { return format_text("%+.1f%%", -deficit); }

std::string kernels_text(const std::vector<int>& kernels) {
    std::string text;
    for (int k : kernels)
        text += (text.empty() ? "" : ", ") + std::to_string(k);
    return text;
}

// The index plus one is the number in the first column of the groups table, so a reader can go
// from a flag to its group. A missing host has no group.
std::string where(const fleet_flag& flag) {
    return flag.group ? "group " + std::to_string(*flag.group + 1) : std::string("no group");
}

// The screen's times start as NaN and stay so when unknown, which would otherwise be printed as a
// number of seconds.
std::string seconds_text(double seconds) {
    return std::isfinite(seconds) ? format_text("%g s", seconds) : std::string("an unknown time");
}

std::string levels_text(const std::vector<std::string>& levels) {
    std::string text;
    for (const std::string& level : levels)
        text += (text.empty() ? "" : ", ") + level;
    return text;
}

std::string whole_text(const maybe_number& n) {
    return n ? format_text("%.0f", *n) : std::string("?");
}

// Where a miscompare ran: its processor and the processor's place.
std::string processor_text(const screen_miscompare& m) {
    if (!m.processor)
        return "unresolved miscompare (no one processor to blame)";
    std::string text = "processor " + whole_text(m.processor);
    // One known part is enough to print all three, with "?" for the others: package 0 and core 3
    // without a thread give "(package 0, core 3, thread ?)".
    if (m.package || m.core || m.thread)
        text += " (package " + whole_text(m.package) + ", core " + whole_text(m.core) +
                ", thread " + whole_text(m.thread) + ")";
    return text;
}

// Needs f.screen to be set, as it is read without a test; wrong_text tests it first, and a
// screen_incomplete flag has to carry it. There are three forms: a verdict alone, a FAIL that
// lists nothing, and a miscompare with its details.
std::string screen_text(const fleet_flag& f) {
    const screen_flag& s = *f.screen;
    if (f.kind == flag_kind::screen_incomplete) {
        std::string text = "screen: verdict " + s.status;
        // An interrupted screen reads, for example, "screen: verdict UNKNOWN, interrupted after 12
        // s of 60 s: not known to compute right; " and then the screen's own line.
        if (s.interrupted)
            text += ", interrupted after " + seconds_text(s.elapsed_seconds) + " of " +
                    seconds_text(s.duration_seconds);
        return text + ": not known to compute right; " + s.line;
    }
    // Has to come before the miscompare is dereferenced below.
    if (!s.miscompare)
        return "screen: verdict FAIL with no miscompare listed: " + s.line;
    const screen_miscompare& m = *s.miscompare;
    std::string text = "screen: " + processor_text(m) + ", level " + m.isa + ", kernel " +
                       whole_text(m.kernel) + ", pass " + whole_text(m.pass) + ", round " +
                       whole_text(m.round) + ", repetition " + whole_text(m.repetition);
    if (m.seconds_to_fail)
        text += ", after " + seconds_text(*m.seconds_to_fail);
    // An empty expected value stands for the whole trio: without it the actual value and the XOR
    // mask are not printed either.
    text += m.expected.empty()
                ? ": the wrong value was not recovered (right when run again)"
                : ": expected " + m.expected + ", actual " + m.actual + " (XOR " + m.xor_mask + ")";
    // on_processor includes the miscompare described here, so three in all read "3 miscompares on
    // this processor". Unresolved ones are counted together and drop the last words, having no
    // processor to name.
    text += s.unresolved ? "; " + plural(s.on_processor, "unresolved miscompare", "unresolved miscompares")
                         : "; " + plural(s.on_processor, "miscompare", "miscompares") +
                               " on this processor";
    // These are the levels of all the miscompares just counted, while the level earlier in the
    // line is that of this one alone.
    text += " at " + levels_text(s.levels);
    if (!m.reproduce.empty())
        text += "; reproduce: " + m.reproduce;
    if (f.more_wrong > 0)
        text += "; and " + plural(f.more_wrong, "more miscompare", "more miscompares") +
                " the report counts but does not list";
    return text;
}

// Tries the sources in turn: a screen's finding, then a report that says it failed without listing
// a checksum, then the kept checksum. The order matters, since a screen's flag without a checksum
// would otherwise be described as a failed validation.
std::string wrong_text(const fleet_flag& f) {
    if (f.screen)
        return screen_text(f);
    if (!f.wrong)
        return "the report says its validation failed: possible silent data corruption";
    const wrong_checksum& w = *f.wrong;
    std::string text = score_title(w.build, w.configuration);
    // Processor and thread 0 are real ones and -1 means unknown, hence the test for zero or more.
    // Repetitions count from 1, so below it is 0 that means a single run and is left out.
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
    if (f.more_wrong > 0)
        text += "; and " + std::to_string(f.more_wrong) + " more wrong results in this report";
    return text;
}

// A MAD of 0 leaves nothing to divide the distance by, and the score comes out infinite. The
// reason says more than "z inf" would, and it serves both signs.
std::string z_text(double z) {
    if (std::isinf(z))
        return "the group's MAD is 0";
    return format_text("z %.1f", z);
}

// Gives an empty string when there are no kernels, so callers can append it untested. The cause is
// printed with the kernels or not at all.
std::string slowest_text(const fleet_flag& f) {
    if (f.slowest_kernels.empty())
        return "";
    return "; slowest kernels " + kernels_text(f.slowest_kernels) + ": " + f.cause;
}

// A finding without the kernels that explain it.
std::string finding_text(const fleet_flag& f) {
    // A new flag_kind needs a case here, or its findings fall through to the empty string at the
    // end and the line shows a label with no explanation.
    switch (f.kind) {
        case flag_kind::wrong_results:
            return wrong_text(f);
        case flag_kind::slow:
        case flag_kind::fast:
            return score_title(f.build, f.configuration) + " " + figure(f.score) +
                   ", group median " + figure(f.median) + " (" + signed_percent(f.deficit_percent) +
                   ", " + z_text(f.z) + ")";
        // Needs f.processor to be set. The figures are taken from it and not from the flag's own
        // score and median, because it also knows whether the median was the group's or the
        // siblings'. An unplaced processor (-1) is left out, but the thread is printed in any
        // case.
        case flag_kind::slow_processor: {
            const slow_processor& p = *f.processor;
            return score_title(f.build, f.configuration) +
                   (p.processor >= 0 ? format_text(", processor %d", p.processor) : "") +
                   format_text(" (thread %d): ", p.thread) + figure(p.value) +
                   (p.against_group ? " against the group's processors' median "
                                    : " against its siblings' median ") +
                   figure(p.median) + " (" + signed_percent(p.deficit_percent) + ", " +
                   z_text(p.z) + ")";
        }
        case flag_kind::noisy:
            return score_title(f.build, f.configuration) +
                   format_text(" varies by %.1f%% (coefficient of variation) over its repetitions",
                               f.cv_percent);
        case flag_kind::missing:
            return "expected, but no report came";
        case flag_kind::screen_incomplete:
            return screen_text(f);
    }
    return "";
}

std::string flag_detail(const fleet_flag& f) { return finding_text(f) + slowest_text(f); }

// Sets the order of the "also" part of a host's line and of the summary's counts. A kind left out
// of this list would still compile but would be missing from both.
constexpr flag_kind ALL_KINDS[] = {flag_kind::wrong_results, flag_kind::slow,
                                   flag_kind::slow_processor, flag_kind::noisy,
                                   flag_kind::missing,       flag_kind::screen_incomplete,
                                   flag_kind::fast};

// What the "and N more" of a host's line counts.
const char* unit(flag_kind kind, std::size_t count) {
    // Noisy, slow and fast findings are all about a score, so they share the default. Wrong
    // results do not get here, as they are printed one by one.
    switch (kind) {
        case flag_kind::slow_processor: return count == 1 ? "processor" : "processors";
        case flag_kind::missing: return count == 1 ? "finding" : "findings";
        case flag_kind::screen_incomplete: return count == 1 ? "screen" : "screens";
        default: return count == 1 ? "score" : "scores";
    }
}

// A kind of finding in a sentence: "slow score(s)", "slow processor(s)", ...
const char* kind_words(flag_kind kind, bool many) {
    switch (kind) {
        case flag_kind::wrong_results: return many ? "wrong results" : "wrong result";
        case flag_kind::slow: return many ? "slow scores" : "slow score";
        case flag_kind::slow_processor: return many ? "slow processors" : "slow processor";
        case flag_kind::noisy: return many ? "noisy scores" : "noisy score";
        case flag_kind::missing: return "missing";
        case flag_kind::screen_incomplete: return many ? "incomplete screens" : "incomplete screen";
        case flag_kind::fast: return many ? "fast scores" : "fast score";
    }
    return "";
}

// How far out a finding is, to pick a host's worst: the distance from the
// median for a speed, the spread for a noisy score.
double severity(const fleet_flag& f) {
    if (f.kind == flag_kind::noisy)
        return f.cv_percent;
    // A fast score has a negative deficit, so the size is compared without its sign. Findings that
    // carry no deficit count as 0 and tie, which leaves the first one in place.
    return std::fabs(f.deficit_percent);
}

// One host's findings (wrong results aside) in one line: the most serious
// kind's worst finding, how many more of that kind, and what else.
std::string host_line(const std::vector<const fleet_flag*>& findings) {
    // The list must not be empty. Its first finding sets the kind for the whole line, because the
    // flags come most serious first; the loop below may swap the finding but not the kind.
    const fleet_flag* worst = findings.front();
    std::size_t same = 0;
    // With slow scores 12%, 30% and 30% below the median, the second is shown, since a tie keeps
    // the earlier one. The count includes the finding shown, so the line says "and 2 more scores".
    for (const fleet_flag* f : findings) {
        if (f->kind != worst->kind)
            continue;
        ++same;
        if (severity(*f) > severity(*worst))
            worst = f;
    }
    std::string text = finding_text(*worst);
    if (same > 1)
        text += ", and " + std::to_string(same - 1) + " more " + unit(worst->kind, same - 1);
    std::string also;
    // Goes by the order of ALL_KINDS, not by how many there are: a slow host with two noisy scores
    // and one slow processor gets "; also 1 slow processor, 2 noisy scores".
    for (flag_kind kind : ALL_KINDS) {
        if (kind == worst->kind || kind == flag_kind::wrong_results)
            continue;
        std::size_t count = 0;
        for (const fleet_flag* f : findings)
            count += f->kind == kind ? 1 : 0;
        if (count > 0)
            also += (also.empty() ? "" : ", ") + plural(count, kind_words(kind, false), kind_words(kind, true));
    }
    if (!also.empty())
        text += "; also " + also;
    // The kernels of the worst finding that has them (the overall result has none).
    const fleet_flag* explained = nullptr;
    // Looks again among the findings of the worst one's kind, so the kernels may belong to another
    // score than the one named at the start of the line. If none has kernels, nothing is added.
    for (const fleet_flag* f : findings) {
        if (f->kind == worst->kind && !f->slowest_kernels.empty() &&
            (explained == nullptr || severity(*f) > severity(*explained)))
            explained = f;
    }
    return text + (explained ? slowest_text(*explained) : "");
}

// The longest label, "SLOW PROCESSOR", has 14 characters and the console's column is 15 wide; a
// longer label would push the rest of its line to the right.
const char* label(flag_kind kind) {
    switch (kind) {
        case flag_kind::wrong_results: return "WRONG RESULTS";
        case flag_kind::slow: return "SLOW";
        case flag_kind::slow_processor: return "SLOW PROCESSOR";
        case flag_kind::noisy: return "NOISY";
        case flag_kind::missing: return "MISSING";
        case flag_kind::screen_incomplete: return "INCOMPLETE";
        case flag_kind::fast: return "FAST (info)";
    }
    return "";
}

// Whether flag i is a screen's miscompare on the processor of an earlier
// one of the same screen (the unresolved ones count as one processor).
bool same_screen_processor(const std::vector<fleet_flag>& flags, std::size_t i) {
    const fleet_flag& f = flags[i];
    // Flags without a listed miscompare are not repeats of anything, so they keep their own line.
    if (!f.screen || !f.screen->miscompare)
        return false;
    // A screen's findings stand together, in the order its report lists them.
    for (std::size_t b = i; b-- > 0;) {
        const fleet_flag& before = flags[b];
        // The first flag of another kind, host or file ends the search, as this screen's findings
        // cannot go on beyond it. This holds only while the analysis keeps them together.
        if (before.kind != f.kind || !before.screen || !before.screen->miscompare ||
            before.host != f.host || before.file != f.file)
            return false;
        if (before.screen->unresolved == f.screen->unresolved &&
            before.screen->miscompare->processor == f.screen->miscompare->processor)
            return true;
    }
    return false;
}

// The screens read: how many hosts, and how they came out; nothing when no
// report was a screen's.
std::string screens_line(const fleet_reading& reading) {
    const screen_tally t = tally_screens(reading);
    // The empty string lets the caller append the result untested; otherwise the line brings its
    // own newline.
    if (t.hosts == 0)
        return "";
    return "Screens: " + plural(t.hosts, "host", "hosts") + " screened: " +
           std::to_string(t.failed) + " failed (" +
           plural(t.processors, "processor", "processors") + " computed wrong results, " +
           plural(t.unresolved, "unresolved miscompare", "unresolved miscompares") + "), " +
           std::to_string(t.incomplete) + " incomplete, " + std::to_string(t.passed) + " passed\n";
}

void append_groups(std::string& out, const fleet_analysis& analysis) {
    out += "Groups: each score's median, MAD, minimum, maximum and 5th and 95th percentiles\n";
    // The heading and the rows below use the same widths, so change both together. The title
    // stands last and has no width, since it can be long and would push other columns aside.
    append_format(out, "%-6s %6s  %-26s %10s %9s %10s %10s %10s %10s  %s\n", "group", "hosts",
                  "score", "median", "MAD", "minimum", "maximum", "p5", "p95",
                  "kind of machine and settings");
    for (std::size_t g = 0; g < analysis.groups.size(); ++g) {
        const fleet_group& group = analysis.groups[g];
        // Made once per group and repeated on each of its rows, so that a single row still says
        // which machines it is about.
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

// Empty text fields get words of their own, such as "unknown mode", while an unknown time per
// kernel is left out. An unknown number of logical cores shows as 0.
std::string group_title(const group_key& key) {
    std::string title = key.cpu.empty() ? "unknown processor" : key.cpu;
    title += format_text(", %lld of %lld cores, ", static_cast<long long>(key.cores_used),
                         static_cast<long long>(key.logical_cores));
    title += key.mode.empty() ? "unknown mode" : key.mode;
    if (key.time_per_kernel > 0)
        title += format_text(", %g s a kernel", key.time_per_kernel);
    title += ", " + (key.optimized_isa.empty() ? std::string("no Optimized level") : key.optimized_isa);
    title += ", version " + key.version;
    return title;
}

std::string score_title(const std::string& build, const std::string& configuration) {
    // Both have to be empty, which is how the overall result is marked.
    if (build.empty() && configuration.empty())
        return "Overall";
    return build + " " + configuration;
}

std::string format_fleet_console(const fleet_reading& reading, const fleet_analysis& analysis,
                                 bool verbose) {
    std::string out;
    append_groups(out, analysis);
    out += "\n";
    // Writes one flag line. Label, host, group and file come from the flag, but the detail is
    // passed in, so a host's summed-up line has the same columns as a single finding. A missing
    // host has no file and gets no brackets.
    const auto line = [&out](const fleet_flag& f, const std::string& detail, bool with_file) {
        append_format(out, "%-15s %-20s %-9s %s", label(f.kind), printable_text(f.host).c_str(),
                      where(f).c_str(), printable_text(detail).c_str());
        if (with_file && !f.file.empty())
            out += " [" + printable_text(f.file) + "]";
        out += "\n";
    };
    if (analysis.flags.empty()) {
        out += "Flagged hosts: none\n";
    } else if (verbose) {
        out += "Flagged hosts, most serious first, every finding\n";
        for (const fleet_flag& f : analysis.flags)
            line(f, flag_detail(f), true);
    } else {
        // Wrong results one a line, as they come; then one line a host, in the
        // order of its most serious finding.
        out += "Flagged hosts, most serious first (one line a host; -v for every finding)\n";
        // The map sorts by name, so this list remembers the order in which hosts first appeared,
        // which is that of their most serious remaining finding. The map's pointers lead into
        // analysis.flags, which must not change meanwhile.
        std::vector<std::string> order;
        std::map<std::string, std::vector<const fleet_flag*>> by_host;
        for (std::size_t i = 0; i < analysis.flags.size(); ++i) {
            const fleet_flag& f = analysis.flags[i];
            if (f.kind == flag_kind::wrong_results) {
                // A screen's processor once, by its first miscompare: the
                // count and levels on the line say how many more (-v: each).
                if (!same_screen_processor(analysis.flags, i))
                    line(f, flag_detail(f), true);
                // Wrong results stay out of by_host. A host that is also slow therefore gets its
                // wrong results first and a host line further down.
                continue;
            }
            auto& findings = by_host[f.host];
            if (findings.empty())
                order.push_back(f.host);
            findings.push_back(&f);
        }
        for (const std::string& host : order) {
            const std::vector<const fleet_flag*>& findings = by_host[host];
            // The first finding has the same kind as the one host_line picks, so the label fits
            // the text. The file shown is the first finding's.
            line(*findings.front(), host_line(findings), true);
        }
    }
    // Hosts, not findings: a host slow in seven scores is one slow host.
    std::string counts;
    for (flag_kind kind : ALL_KINDS) {
        if (kind == flag_kind::screen_incomplete)
            continue;  // on the screens' own line
        // The set drops repeated names. A kind nobody was flagged for is still printed with 0, so
        // the summary has the same parts on every run.
        std::set<std::string> hosts;
        for (const fleet_flag& f : analysis.flags)
            if (f.kind == kind)
                hosts.insert(f.host);
        std::string name = flag_kind_name(kind);
        for (char& c : name)
            c = c == '_' ? ' ' : c;
        counts += (counts.empty() ? "" : ", ") + std::to_string(hosts.size()) + " " + name;
    }
    // Reports are counted before those of one host are merged, so there can be more reports than
    // hosts.
    out += "\nSummary: " + plural(reading.reports, "report", "reports") + " read, " +
           plural(reading.hosts.size(), "host", "hosts") + ", " +
           plural(reading.skipped, "file", "files") + " skipped, " +
           plural(analysis.groups.size(), "group", "groups") + "; hosts flagged: " + counts + "\n";
    out += screens_line(reading);
    return out;
}

// Gives callers outside the wording of the verbose console. The text is not escaped yet: the
// console does that in its line function, and another caller has to do it for its own format.
std::string flag_text(const fleet_flag& flag) { return flag_detail(flag); }

const char* flag_label(flag_kind kind) { return label(kind); }
