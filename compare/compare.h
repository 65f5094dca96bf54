// kestrival-compare: reads the JSON reports of kestrival runs (results/)
// and turns them into a console table and a page of charts. Every function
// is pure (text in, text out); the program's main does the I/O.
//   compare/model.h       the comparison model
//   compare/comparison.h  lining runs up and deriving ratios and verdicts
//   compare/views.h       the console output and the page
//   compare/charts.h      the page's charts
//   compare/options.h     the command line
#pragma once

#include "compare/charts.h"
#include "compare/comparison.h"
#include "compare/model.h"
#include "compare/options.h"
#include "compare/views.h"
#include "results/reader.h"
#include "results/run.h"
