// The fleet summary for Prometheus (--export-prometheus): per group the
// medians and MADs of its scores and clocks, how many hosts it has, and
// how many of them are flagged by kind, in the text exposition format, for
// a textfile collector on the machine that runs kestrival-fleet.
#include <cmath>
#include <set>
#include <string>

#include "fleet/fleet.h"
#include "support/prometheus_text.h"

using prometheus::family;
using prometheus::label;
using prometheus::metric_type;
using prometheus::sample;

namespace {

// The labels that name a group: its number as the console and the page show
// it, its processor and its Optimized build's level.
std::vector<label> group_labels(std::size_t index, const group_key& key) {
    return {{"group", std::to_string(index + 1)},
            {"cpu", key.cpu},
            {"level", key.optimized_isa.empty() ? "none" : key.optimized_isa}};
}

sample with(std::vector<label> labels, double value, std::vector<label> more = {}) {
    for (label& l : more)
        labels.push_back(std::move(l));
    return sample{std::move(labels), value};
}

// The flags a group's report is judged by, every kind present with 0 so that
// a query sees a kind that cleared. A missing host belongs to no group.
constexpr flag_kind GROUP_FLAGS[] = {flag_kind::wrong_results, flag_kind::slow,
                                     flag_kind::slow_processor, flag_kind::noisy, flag_kind::fast};

}  // namespace

std::string format_fleet_prometheus(const fleet_reading&, const fleet_analysis& analysis,
                                    const fleet_rule&) {
    family hosts{"kestrival_fleet_hosts",
                 "Hosts of a group (one kind of machine and settings).",
                 metric_type::gauge,
                 {}};
    family median{"kestrival_fleet_score_median_mflops",
                  "Median score of a group's hosts in MFLOPS, per build and configuration; "
                  "overall: the build's own score.",
                  metric_type::gauge,
                  {}};
    family mad{"kestrival_fleet_score_mad_mflops",
               "Median absolute deviation of a group's scores in MFLOPS, per build and "
               "configuration.",
               metric_type::gauge,
               {}};
    family clock_median{"kestrival_fleet_clock_median_hertz",
                        "Median effective clock of a group's hosts that have one.",
                        metric_type::gauge,
                        {}};
    family clock_mad{"kestrival_fleet_clock_mad_hertz",
                     "Median absolute deviation of a group's effective clocks.",
                     metric_type::gauge,
                     {}};
    family flagged{"kestrival_fleet_flagged_hosts",
                   "Hosts of a group flagged, per kind of finding (wrong_results, slow, "
                   "slow_processor, noisy, fast).",
                   metric_type::gauge,
                   {}};
    family missing{"kestrival_fleet_missing_hosts",
                   "Hosts expected (--expect-hosts) that sent no report.",
                   metric_type::gauge,
                   {}};

    for (std::size_t g = 0; g < analysis.groups.size(); ++g) {
        const fleet_group& group = analysis.groups[g];
        const std::vector<label> labels = group_labels(g, group.key);
        hosts.samples.push_back(with(labels, static_cast<double>(group.members.size())));
        for (const score_summary& s : group.scores) {
            const std::vector<label> score{
                {"build", s.build.empty() ? "non_optimized" : prometheus::label_word(s.build)},
                {"configuration",
                 s.build.empty() ? "overall" : prometheus::label_word(s.configuration)}};
            median.samples.push_back(with(labels, s.median, score));
            mad.samples.push_back(with(labels, s.mad, score));
        }
        if (group.clocked_hosts > 0) {
            clock_median.samples.push_back(with(labels, group.clock_median * 1e6));
            clock_mad.samples.push_back(with(labels, group.clock_mad * 1e6));
        }
        for (const flag_kind kind : GROUP_FLAGS) {
            std::set<std::string> flagged_hosts;
            for (const fleet_flag& f : analysis.flags) {
                if (f.kind == kind && f.group == g)
                    flagged_hosts.insert(f.host);
            }
            flagged.samples.push_back(with(labels, static_cast<double>(flagged_hosts.size()),
                                           {{"flag", flag_kind_name(kind)}}));
        }
    }
    std::set<std::string> missing_hosts;
    for (const fleet_flag& f : analysis.flags) {
        if (f.kind == flag_kind::missing)
            missing_hosts.insert(f.host);
    }
    missing.samples.push_back(sample{{}, static_cast<double>(missing_hosts.size())});
    return prometheus::exposition({hosts, median, mad, clock_median, clock_mad, flagged, missing});
}
