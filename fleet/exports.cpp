// The exports: a CSV of every host's scores for spreadsheets, and the JSON
// reference of groups and flags that `kestrival --health --reference` reads.
// The JSON's fields are an agreement with that reader: change them only
// together, and raise "schema" when an old reader would misread the new.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "fleet/fleet.h"
#include "stats/stats.h"

using stats::robust_z;
#include "support/format.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int FLEET_EXPORT_SCHEMA = 1;

json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// A count as a whole number, as reports write it.
json count(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return json(static_cast<long long>(value));
    return number(value);
}

json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json group_json(const fleet_group& group) {
    const group_key& key = group.key;
    json out{{"cpu", key.cpu},
             {"logical_cores", count(key.logical_cores)},
             {"cores_used", count(key.cores_used)},
             {"mode", key.mode},
             {"time_per_kernel", key.time_per_kernel > 0 ? number(key.time_per_kernel) : json(nullptr)},
             {"optimized_isa", text_or_null(key.optimized_isa)},
             {"version", key.version},
             {"count", group.members.size()}};
    json scores = json::array();
    json kernels = json::array();
    for (const score_summary& s : group.scores) {
        scores.push_back({{"build", text_or_null(s.build)},
                          {"configuration", text_or_null(s.configuration)},
                          {"median", number(s.median)},
                          {"mad", number(s.mad)},
                          {"minimum", number(s.minimum)},
                          {"maximum", number(s.maximum)},
                          {"p5", number(s.p5)},
                          {"p95", number(s.p95)}});
        if (s.build.empty())
            continue;
        json rates = json::array();
        for (double r : s.kernel_medians)
            rates.push_back(number(r));
        kernels.push_back(
            {{"build", s.build}, {"configuration", s.configuration}, {"rates", std::move(rates)}});
    }
    out["scores"] = std::move(scores);
    out["kernel_medians"] = std::move(kernels);
    return out;
}

json flag_json(const fleet_flag& f) {
    json out{{"kind", flag_kind_name(f.kind)},
             {"host", f.host},
             {"group", f.group ? json(*f.group) : json(nullptr)}};
    if (!f.file.empty())
        out["file"] = f.file;
    if (f.kind != flag_kind::missing) {
        out["build"] = text_or_null(f.build);
        out["configuration"] = text_or_null(f.configuration);
    }
    if (f.kind == flag_kind::slow || f.kind == flag_kind::fast ||
        f.kind == flag_kind::slow_processor) {
        out["score"] = number(f.score);
        out["median"] = number(f.median);
        out["z"] = number(f.z);
        out["deficit_percent"] = number(f.deficit_percent);
    }
    if (f.kind == flag_kind::slow) {
        out["slowest_kernels"] = f.slowest_kernels;
        out["cause"] = f.cause;
    }
    if (f.processor) {
        out["processor"] = f.processor->processor >= 0 ? json(f.processor->processor) : json(nullptr);
        out["thread"] = f.processor->thread;
    }
    if (f.kind == flag_kind::noisy) {
        out["score"] = number(f.score);
        out["cv_percent"] = number(f.cv_percent);
    }
    if (f.wrong) {
        const wrong_result& w = *f.wrong;
        out["processor"] = w.processor >= 0 ? json(w.processor) : json(nullptr);
        out["thread"] = w.thread >= 0 ? json(w.thread) : json(nullptr);
        out["level"] = text_or_null(w.level);
        out["kernel"] = w.kernel;
        out["pass"] = w.pass;
        out["repetition"] = w.repetition > 0 ? json(w.repetition) : json(nullptr);
        out["checksum"] = w.checksum;
        out["expected"] = w.expected;
    }
    return out;
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string csv_number(double value) {
    return std::isfinite(value) ? format_text("%.6g", value) : std::string();
}

}  // namespace

std::string format_fleet_json(const fleet_reading& reading, const fleet_analysis& analysis,
                              const fleet_rule& rule) {
    json out{{"schema", FLEET_EXPORT_SCHEMA},
             {"program", "kestrival-fleet"},
             {"version", KESTRIVAL_VERSION},
             {"rule",
              {{"mad_k", rule.mad_k},
               {"min_deficit_percent", rule.min_deficit_percent},
               {"max_cv_percent", rule.max_cv_percent}}},
             {"reports_read", reading.hosts.size()},
             {"skipped_files", reading.skipped}};
    json groups = json::array();
    for (const fleet_group& g : analysis.groups)
        groups.push_back(group_json(g));
    out["groups"] = std::move(groups);
    json flags = json::array();
    for (const fleet_flag& f : analysis.flags)
        flags.push_back(flag_json(f));
    out["flags"] = std::move(flags);
    // Names come from reports and file systems: replace, never fail, on bad UTF-8.
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string format_fleet_csv(const fleet_reading& reading, const fleet_analysis& analysis) {
    std::string out =
        "host,file,group,cpu,build,configuration,score,group_median,robust_z,percent_from_median\n";
    for (std::size_t g = 0; g < analysis.groups.size(); ++g) {
        const fleet_group& group = analysis.groups[g];
        for (std::size_t member : group.members) {
            const host_record& host = reading.hosts[member];
            for (const score_summary& s : group.scores) {
                for (const host_score& score : host.scores) {
                    if (score.build != s.build || score.configuration != s.configuration)
                        continue;
                    const double z = robust_z(score.score, s.median, s.mad);
                    out += csv_field(host.host) + "," + csv_field(host.file) + "," +
                           std::to_string(g + 1) + "," + csv_field(group.key.cpu) + "," +
                           csv_field(s.build.empty() ? "Overall" : s.build) + "," +
                           csv_field(s.configuration) + "," + csv_number(score.score) + "," +
                           csv_number(s.median) + "," + csv_number(z) + "," +
                           csv_number(100.0 * (score.score / s.median - 1.0)) + "\n";
                }
            }
        }
    }
    return out;
}
