// Reading many reports quickly: a reader that walks each report's text once,
// without building a document tree, and keeps only the parts a summary of
// many runs uses. It refuses exactly the reports read_report refuses, with
// the same reasons, and reads the parts it keeps to the same values.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "results/reader.h"

class report_stream_reader {
public:
    report_stream_reader();
    ~report_stream_reader();
    report_stream_reader(const report_stream_reader&) = delete;
    report_stream_reader& operator=(const report_stream_reader&) = delete;

    // Reads the report at path. The run holds what a summary of many runs
    // uses, and the same values read_report gives there:
    //   name, version, compiler, cpu, host, the scheduler's "node", mode,
    //   cores_used, logical_cores, time_per_kernel, optimized_isa,
    //   overall_result and overall_spread, repetition_count;
    //   every build's and configuration's name, score, score_spread and
    //   copy_of, their threads, time_per_kernel and wall_seconds, every
    //   kernel's number and rate, every thread's number, processor, start
    //   and rates;
    //   the validation's verdict and failures;
    //   every repetition's builds, configurations, scores and kernel rates;
    //   a screen's part whole.
    // The rest (titles, kernel spreads, notes, dates, the system's other
    // texts) is checked but not kept. A report the fast walk cannot vouch
    // for (a fault, or something rare such as a byte-order mark or a key
    // given twice) is read again by parse_report, whose reason or run stands.
    report_reading read(const std::string& path);

    // The same for a report's text, named file_name in messages.
    report_reading parse(const std::string& text, const std::string& file_name);

    // How many reports so far the fast walk left to parse_report: refused
    // ones, and the rare ones it does not vouch for.
    std::size_t left_to_full_reader() const { return left_; }

private:
    struct parts;  // the parser and the text, kept from report to report
    std::unique_ptr<parts> parts_;
    std::size_t left_ = 0;

    report_reading read_held(const std::string& file_name);
};
