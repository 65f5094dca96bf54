// Groups and flags: the runs of one kind of machine and settings are
// summarised with robust statistics, and each host is judged against its
// group by its robust z and its distance from the group median together, so
// that a very tight group does not flag differences nobody would act on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "fleet/fleet.h"
#include "stats/stats.h"

using stats::median;
using stats::median_absolute_deviation;
using stats::percentile;

namespace {

using score_id = std::pair<std::string, std::string>;  // build, configuration

const host_score* find_score(const host_record& host, const score_id& id) {
    for (const host_score& s : host.scores)
        if (s.build == id.first && s.configuration == id.second)
            return &s;
    return nullptr;
}

score_summary summarise(const std::vector<host_record>& hosts, const fleet_group& group,
                        const score_id& id) {
    score_summary summary;
    summary.build = id.first;
    summary.configuration = id.second;
    std::vector<double> values, clocks;
    std::vector<std::vector<double>> kernel_values;
    for (std::size_t member : group.members) {
        const host_score* s = find_score(hosts[member], id);
        if (s == nullptr)
            continue;
        if (std::isfinite(s->score))
            values.push_back(s->score);
        if (std::isfinite(s->clock_mhz))
            clocks.push_back(s->clock_mhz);
        if (kernel_values.size() < s->rates.size())
            kernel_values.resize(s->rates.size());
        for (std::size_t k = 0; k < s->rates.size(); ++k)
            if (std::isfinite(s->rates[k]))
                kernel_values[k].push_back(s->rates[k]);
    }
    summary.count = values.size();
    if (!values.empty()) {
        summary.median = median(values);
        summary.mad = median_absolute_deviation(values);
        summary.minimum = *std::min_element(values.begin(), values.end());
        summary.maximum = *std::max_element(values.begin(), values.end());
        summary.p5 = percentile(values, 0.05);
        summary.p95 = percentile(values, 0.95);
        summary.q1 = percentile(values, 0.25);
        summary.q3 = percentile(values, 0.75);
    } else {
        summary.median = summary.mad = summary.minimum = summary.maximum = summary.p5 =
            summary.p95 = summary.q1 = summary.q3 = std::nan("");
    }
    for (const std::vector<double>& k : kernel_values)
        summary.kernel_medians.push_back(k.empty() ? std::nan("") : median(k));
    if (!clocks.empty())
        summary.clock_median = median(clocks);
    return summary;
}

std::vector<fleet_group> make_groups(const std::vector<host_record>& hosts) {
    std::map<group_key, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < hosts.size(); ++i)
        if (hosts[i].has_run)
            members[hosts[i].key].push_back(i);
    std::vector<fleet_group> groups;
    for (auto& [key, list] : members) {
        fleet_group group;
        group.key = key;
        group.members = std::move(list);
        // The overall result, then every build's measured configurations in
        // the order the reports list them.
        std::vector<score_id> ids{{"", ""}};
        for (std::size_t member : group.members)
            for (const host_score& s : hosts[member].scores)
                if (std::find(ids.begin(), ids.end(), score_id{s.build, s.configuration}) == ids.end())
                    ids.emplace_back(s.build, s.configuration);
        for (const score_id& id : ids)
            group.scores.push_back(summarise(hosts, group, id));
        std::vector<double> clocks;
        for (std::size_t member : group.members)
            if (const double clock = host_clock(hosts[member]); std::isfinite(clock))
                clocks.push_back(clock);
        group.clocked_hosts = clocks.size();
        if (!clocks.empty()) {
            group.clock_median = median(clocks);
            group.clock_mad = median_absolute_deviation(clocks);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// The cause of a slow score from the clocks, where the host's report and
// its group have them: a clock as far below the group's as the minimum
// deficit is the cause; a clock within it is not, and the score is slow for
// another reason. Empty without clocks.
std::string cause_from_clock(const host_score& score, const score_summary& summary,
                             const fleet_rule& rule) {
    if (!std::isfinite(score.clock_mhz) || !(summary.clock_median > 0))
        return "";
    const double below = 100 * (summary.clock_median - score.clock_mhz) / summary.clock_median;
    if (below >= rule.min_deficit_percent) {
        char text[64];
        std::snprintf(text, sizeof text, "clock %.0f%% below the group", below);
        return text;
    }
    return "clock as the group's: not the clock (memory, placement or a neighbour)";
}

// The kernels furthest below the group's medians, and what they point to:
// the clocks where they are known; otherwise all kernels alike slower is
// the clock, a few much slower is memory.
void explain_slowness(const host_score& score, const score_summary& summary, const fleet_rule& rule,
                      fleet_flag& flag) {
    flag.cause = cause_from_clock(score, summary, rule);
    std::vector<std::pair<double, int>> ratios;
    for (std::size_t k = 0; k < score.rates.size() && k < summary.kernel_medians.size(); ++k)
        if (std::isfinite(score.rates[k]) && summary.kernel_medians[k] > 0)
            ratios.emplace_back(score.rates[k] / summary.kernel_medians[k], static_cast<int>(k + 1));
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    const double threshold = 1.0 - rule.min_deficit_percent / 100.0;
    std::size_t below = 0;
    for (const auto& r : ratios)
        if (r.first < threshold)
            ++below;
    for (std::size_t i = 0; i < ratios.size() && i < 3 && ratios[i].first < 1.0; ++i)
        flag.slowest_kernels.push_back(ratios[i].second);
    if (!flag.cause.empty())
        return;
    if (below * 4 >= ratios.size() * 3)
        flag.cause = "all kernels alike: points to the clock (frequency, power or cooling)";
    else
        flag.cause = "a few kernels: points to memory (placement, speed or channels)";
}

}  // namespace

double host_clock(const host_record& host) {
    std::vector<double> clocks;
    for (const host_score& s : host.scores)
        if (std::isfinite(s.clock_mhz))
            clocks.push_back(s.clock_mhz);
    return clocks.empty() ? std::nan("") : median(clocks);
}

namespace {

void judge_scores(const std::vector<host_record>& hosts, const std::vector<fleet_group>& groups,
                  const fleet_rule& rule, std::vector<fleet_flag>& flags) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t member : groups[g].members) {
            const host_record& host = hosts[member];
            for (const score_summary& summary : groups[g].scores) {
                const host_score* s = find_score(host, {summary.build, summary.configuration});
                if (s == nullptr)
                    continue;
                const stats::outlier_judgement j = stats::judge_against_group(
                    s->score, summary.median, summary.mad, summary.count, rule.outlier());
                if (!j.slow && !j.fast)
                    continue;
                fleet_flag flag;
                flag.kind = j.slow ? flag_kind::slow : flag_kind::fast;
                flag.host = host.host;
                flag.file = host.file;
                flag.group = g;
                flag.record = member;
                flag.build = summary.build;
                flag.configuration = summary.configuration;
                flag.score = s->score;
                flag.median = summary.median;
                flag.z = j.z;
                flag.deficit_percent = j.deficit_percent;
                if (j.slow && !summary.build.empty())
                    explain_slowness(*s, summary, rule, flag);
                flags.push_back(std::move(flag));
            }
        }
    }
}

// The median and MAD of a set of figures, and how many there were.
struct spread_of {
    double median = 0, mad = 0;
    std::size_t count = 0;
};

spread_of spread(const std::vector<double>& values) {
    return {median(values), median_absolute_deviation(values), values.size()};
}

fleet_flag processor_flag(const host_record& host, std::size_t member, std::size_t group,
                          const thread_figure& t, const stats::outlier_judgement& j,
                          bool against_group) {
    slow_processor p;
    p.build = t.build;
    p.configuration = t.configuration;
    p.processor = t.processor;
    p.thread = t.thread;
    p.value = t.value;
    p.median = j.median;
    p.z = j.z;
    p.deficit_percent = j.deficit_percent;
    p.against_group = against_group;
    fleet_flag flag;
    flag.kind = flag_kind::slow_processor;
    flag.host = host.host;
    flag.file = host.file;
    flag.group = group;
    flag.record = member;
    flag.build = t.build;
    flag.configuration = t.configuration;
    flag.score = t.value;
    flag.median = j.median;
    flag.z = j.z;
    flag.deficit_percent = j.deficit_percent;
    flag.processor = p;
    return flag;
}

// Every processor against the same configuration's processors across its
// group, so that a host of any size can be judged: on a 2-thread host neither
// thread can tell which of them is the odd one, but the group can. Its
// siblings on the host are a second opinion where there are enough of them;
// either finding flags it (against the group only where the host's own score
// is not slow in that configuration). Single-thread configurations are the host's own
// score, judged as such.
void judge_processors(const std::vector<host_record>& hosts, const std::vector<fleet_group>& groups,
                      const fleet_rule& rule, std::vector<fleet_flag>& flags) {
    // A host already slow in a configuration has every processor slow there
    // against the group: that is the host's finding, not its processors'.
    std::set<std::pair<std::size_t, score_id>> slow_scores;
    for (const fleet_flag& f : flags)
        if (f.kind == flag_kind::slow && f.record)
            slow_scores.insert({*f.record, {f.build, f.configuration}});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::map<score_id, std::vector<double>> pooled;
        for (std::size_t member : groups[g].members)
            for (const thread_figure& t : hosts[member].threads)
                pooled[{t.build, t.configuration}].push_back(t.value);
        std::map<score_id, spread_of> across;
        for (const auto& [id, values] : pooled)
            across[id] = spread(values);
        for (std::size_t member : groups[g].members) {
            const host_record& host = hosts[member];
            std::map<score_id, std::vector<double>> own;
            for (const thread_figure& t : host.threads)
                own[{t.build, t.configuration}].push_back(t.value);
            std::map<score_id, spread_of> siblings;
            for (const auto& [id, values] : own)
                siblings[id] = spread(values);
            for (const thread_figure& t : host.threads) {
                const score_id id{t.build, t.configuration};
                const spread_of& mine = siblings[id];
                if (mine.count < 2)
                    continue;
                const spread_of& all = across[id];
                const stats::outlier_judgement in_group =
                    stats::judge_against_group(t.value, all.median, all.mad, all.count, rule.outlier());
                const stats::outlier_judgement on_host = stats::judge_against_group(
                    t.value, mine.median, mine.mad, mine.count, rule.outlier());
                if (in_group.slow && slow_scores.count({member, id}) == 0)
                    flags.push_back(processor_flag(host, member, g, t, in_group, true));
                else if (on_host.slow)
                    flags.push_back(processor_flag(host, member, g, t, on_host, false));
            }
        }
    }
}

// The listed miscompares of a screen on processor (the unresolved ones for
// -1), and the levels they were at in the order found.
screen_flag on_processor(const std::vector<screen_miscompare>& list, const maybe_number& processor) {
    screen_flag out;
    for (const screen_miscompare& m : list) {
        if (m.processor != processor)
            continue;
        ++out.on_processor;
        if (std::find(out.levels.begin(), out.levels.end(), m.isa) == out.levels.end())
            out.levels.push_back(m.isa);
    }
    return out;
}

// A screen's findings: each miscompare it lists (a FAIL that lists none is
// one finding), and whether it finished and decided.
void judge_screen(const host_screen& screen, const fleet_flag& base, std::vector<fleet_flag>& flags) {
    screen_flag verdict;
    verdict.status = screen.status;
    verdict.line = screen.line;
    verdict.interrupted = screen.interrupted;
    verdict.elapsed_seconds = screen.elapsed_seconds;
    verdict.duration_seconds = screen.duration_seconds;
    fleet_flag flag = base;
    flag.file = screen.file;
    flag.kind = flag_kind::wrong_results;
    const std::size_t first = flags.size();
    for (const auto* list : {&screen.failures, &screen.unresolved}) {
        for (const screen_miscompare& m : *list) {
            screen_flag found = on_processor(*list, m.processor);
            found.miscompare = m;
            found.unresolved = list == &screen.unresolved;
            found.status = verdict.status;
            found.line = verdict.line;
            found.interrupted = verdict.interrupted;
            flag.screen = std::move(found);
            flags.push_back(flag);
        }
    }
    // The count is of the attributed ones, of which the report lists the
    // first; said on the first finding, which every listing shows.
    if (!screen.failures.empty())
        flags[first].more_wrong = screen.failure_count - screen.failures.size();
    if (screen.failures.empty() && screen.unresolved.empty() && screen.status == "FAIL") {
        flag.screen = verdict;
        flags.push_back(flag);
    }
    if (screen.status == "UNKNOWN" || screen.interrupted) {
        flag.kind = flag_kind::screen_incomplete;
        flag.screen = verdict;
        flag.more_wrong = 0;
        flags.push_back(flag);
    }
}

void judge_host(const host_record& host, std::size_t index, std::optional<std::size_t> group,
                const fleet_rule& rule, std::vector<fleet_flag>& flags) {
    fleet_flag base;
    base.host = host.host;
    base.file = host.file;
    base.group = group;
    base.record = index;
    for (const wrong_checksum& w : host.wrong) {
        fleet_flag flag = base;
        flag.kind = flag_kind::wrong_results;
        flag.build = w.build;
        flag.configuration = w.configuration;
        flag.wrong = w;
        flags.push_back(std::move(flag));
    }
    if (!host.wrong.empty())
        flags.back().more_wrong = host.more_wrong;
    if (host.wrong.empty() && host.validation_failed) {
        fleet_flag flag = base;
        flag.kind = flag_kind::wrong_results;
        flags.push_back(std::move(flag));
    }
    for (const host_screen& screen : host.screens)
        judge_screen(screen, base, flags);
    for (const host_score& s : host.scores) {
        if (host.repetitions < 2 || s.cv < 0 || !(100.0 * s.cv > rule.max_cv_percent))
            continue;
        fleet_flag flag = base;
        flag.kind = flag_kind::noisy;
        flag.build = s.build;
        flag.configuration = s.configuration;
        flag.score = s.score;
        flag.cv_percent = 100.0 * s.cv;
        flags.push_back(std::move(flag));
    }
}

}  // namespace

const char* flag_kind_name(flag_kind kind) {
    switch (kind) {
        case flag_kind::wrong_results: return "wrong_results";
        case flag_kind::slow: return "slow";
        case flag_kind::slow_processor: return "slow_processor";
        case flag_kind::noisy: return "noisy";
        case flag_kind::missing: return "missing";
        case flag_kind::screen_incomplete: return "screen_incomplete";
        case flag_kind::fast: return "fast";
    }
    return "";
}

fleet_analysis analyse_fleet(const std::vector<host_record>& hosts, const fleet_rule& rule,
                             const std::vector<std::string>& expected_hosts) {
    fleet_analysis analysis;
    analysis.groups = make_groups(hosts);
    std::vector<std::optional<std::size_t>> group_of(hosts.size());
    for (std::size_t g = 0; g < analysis.groups.size(); ++g)
        for (std::size_t member : analysis.groups[g].members)
            group_of[member] = g;
    for (std::size_t i = 0; i < hosts.size(); ++i)
        judge_host(hosts[i], i, group_of[i], rule, analysis.flags);
    judge_scores(hosts, analysis.groups, rule, analysis.flags);
    judge_processors(hosts, analysis.groups, rule, analysis.flags);
    std::set<std::string> seen;
    for (const host_record& h : hosts)
        seen.insert(h.host);
    for (const std::string& name : expected_hosts) {
        if (seen.count(name) != 0)
            continue;
        fleet_flag flag;
        flag.kind = flag_kind::missing;
        flag.host = name;
        analysis.flags.push_back(std::move(flag));
        seen.insert(name);  // named twice in the list, reported once
    }
    // Most serious first; within a kind, by host, then as found.
    std::stable_sort(analysis.flags.begin(), analysis.flags.end(),
                     [](const fleet_flag& a, const fleet_flag& b) {
                         if (a.kind != b.kind)
                             return a.kind < b.kind;
                         return a.host < b.host;
                     });
    return analysis;
}

int fleet_status(const fleet_analysis& analysis) {
    int status = 0;
    for (const fleet_flag& f : analysis.flags) {
        if (f.kind == flag_kind::wrong_results)
            return 3;
        if (f.kind != flag_kind::fast)
            status = 1;
    }
    return status;
}

screen_tally tally_screens(const fleet_reading& reading) {
    screen_tally t;
    for (const host_record& host : reading.hosts) {
        if (host.screens.empty())
            continue;
        ++t.hosts;
        bool fail = false, unfinished = false;
        std::set<double> bad;
        for (const host_screen& screen : host.screens) {
            fail = fail || screen.status == "FAIL";
            unfinished = unfinished || screen.status == "UNKNOWN" || screen.interrupted;
            for (const screen_miscompare& m : screen.failures)
                if (m.processor)
                    bad.insert(*m.processor);
            t.unresolved += screen.unresolved.size();
        }
        t.processors += bad.size();
        t.failed += fail ? 1 : 0;
        t.incomplete += !fail && unfinished ? 1 : 0;
        t.passed += !fail && !unfinished ? 1 : 0;
    }
    return t;
}
