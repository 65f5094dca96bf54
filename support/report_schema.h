// What marks a JSON report of this program: written by the report writer and
// checked by kestrival-compare, which reads only the layout it knows.
#pragma once

// The "program" field of every JSON report.
inline constexpr char REPORT_PROGRAM[] = "kestrival";

// The "schema" field: the JSON report's layout. It changes whenever a field
// that a reader relies on changes its name, type or meaning.
inline constexpr int REPORT_SCHEMA = 1;
