#include "report/report.h"

namespace {

constexpr report_format FORMATS[] = {
    {".html", format_html_report},
    {".txt", format_text_report},
    {".json", format_json_report},
};

}  // namespace

std::span<const report_format> report_formats() {
    return FORMATS;
}
