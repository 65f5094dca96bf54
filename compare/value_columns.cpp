// The one definition of a value table's columns, which the console table and
// the page both lay out.
#include <string>

#include "compare/views.h"

// The length of noise_columns sets the number of runs. With three runs and noise set only for the
// last, the columns are value; value, ratio; value, ratio, interval, verdict: seven in all.
std::vector<value_column> value_columns(const comparison& rows) {
    std::vector<value_column> columns;
    const std::size_t runs = rows.noise_columns.size();
    for (std::size_t run = 0; run < runs; ++run) {
        columns.push_back({value_column::kind::value, run});
        // The first run gets a value column alone, so its entry in noise_columns is not consulted.
        if (run == 0)
            continue;
        columns.push_back({value_column::kind::ratio, run});
        if (rows.noise_columns[run]) {
            columns.push_back({value_column::kind::interval, run});
            columns.push_back({value_column::kind::verdict, run});
        }
    }
    return columns;
}

std::string column_heading(const value_column& column, const std::vector<run_report>& runs) {
    switch (column.type) {
        case value_column::kind::value:
            return column.run < runs.size() ? runs[column.run].name : std::string();
        case value_column::kind::ratio:
            return "ratio";
        case value_column::kind::interval:
            return "95% CI";
        case value_column::kind::verdict:
            break;
    }
    return "verdict";
}

// The cells hold pointers into the row and its configuration, so both must outlive the result. The
// copy marks come from the configuration, which makes its kernel rows show them too.
value_cells cells_of(const kernel_row& row, const configuration_rows& configuration) {
    return {&row.rate, &row.derived.ratio, &row.derived.verdict, &configuration.copy_of};
}

value_cells cells_of(const configuration_rows& configuration) {
    return {&configuration.score, &configuration.derived.ratio, &configuration.derived.verdict,
            &configuration.copy_of};
}

// A null copy list means a build's values are never replaced by the copy mark.
value_cells cells_of(const build_rows& build) {
    return {&build.score, &build.derived.ratio, &build.derived.verdict, nullptr};
}

// Only the ratio list is set, so cell_text leaves the value, interval and verdict cells of this
// row blank.
value_cells geometric_mean_cells(const configuration_rows& configuration) {
    return {nullptr, &configuration.geometric_mean, nullptr, nullptr};
}

namespace {

// Null stands for both an absent list and a run past its end. Callers that treat these differently
// must test the list itself.
template <typename T>
const T* entry(const std::vector<T>* list, std::size_t run) {
    return list != nullptr && run < list->size() ? &(*list)[run] : nullptr;
}

}  // namespace

noise_verdict cell_verdict(const value_column& column, const value_cells& cells) {
    const noise_verdict* verdict = entry(cells.verdicts, column.run);
    return verdict != nullptr ? *verdict : std::nullopt;
}

// An absent list gives a blank cell, while a list with no usable entry for the run gives a dash.
std::string cell_text(const value_column& column, const value_cells& cells) {
    switch (column.type) {
        case value_column::kind::value: {
            if (cells.values == nullptr)
                return "";
            const std::string* origin = entry(cells.copy_of, column.run);
            // The copy mark wins over the value, so a copied configuration shows it even where a
            // number is present.
            if (origin != nullptr && !origin->empty())
                return COPY_MARK;
            const maybe_number* value = entry(cells.values, column.run);
            return format_value(value != nullptr ? *value : std::nullopt);
        }
        case value_column::kind::ratio: {
            const maybe_number* ratio = entry(cells.ratios, column.run);
            return cells.ratios == nullptr ? "" : format_ratio(ratio ? *ratio : std::nullopt);
        }
        case value_column::kind::interval:
            return cells.verdicts == nullptr ? "" : interval_text(cell_verdict(column, cells));
        case value_column::kind::verdict:
            break;
    }
    return cells.verdicts == nullptr ? "" : verdict_text(cell_verdict(column, cells));
}
