/*
 * Pairs each report file extension with its kind and formatter function.
 */
#include "report/report.h"

namespace {

constexpr report_format FORMATS[] = {
    {".html", report_kind::page, format_html_report},
    {".txt", report_kind::text, format_text_report},
    {".json", report_kind::json, format_json_report},
};

}  // namespace

std::span<const report_format> report_formats() {
    // The span views a static array, so callers may keep it.
    return FORMATS;
}
