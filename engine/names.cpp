/*
 * Holds the display texts of modes, configurations, builds and kernels, and picks the decimals a
 * number is printed with. The tables are indexed by the matching constants, so their entries must
 * stay in that order. The lookup functions replace a value outside their table with a default,
 * while code that indexes a table directly must check the range itself.
 */
#include "engine/bench.h"

const char* const mode_names[MODE_COUNT] = {"Manual", "Full", "Workstation"};

const char* const config_names[CONFIG_COUNT] = {"Manual", "Single core", "Multi core", "Quad core",
                                                "Workstation"};

const char* const variant_names[VARIANT_COUNT] = {"Non optimized", "Optimized"};

// The empty entry 0 lets kernel numbers, which start at 1, index the table directly; the progress
// text uses it for a kernel number out of range.
const char* const kernel_titles[KERNEL_COUNT + 1] = {
    "",
    "Hydro fragment",
    "ICCG excerpt (Incomplete Cholesky Conjugate Gradient)",
    "Inner product",
    "Banded linear equations",
    "Tri-diagonal elimination, below diagonal",
    "General linear recurrence equations",
    "Equation of state fragment",
    "ADI integration",
    "Integrate predictors",
    "Difference predictors",
    "First sum",
    "First difference",
    "2-D PIC (Particle In Cell)",
    "1-D PIC (Particle In Cell)",
    "Casual Fortran.  Development version",
    "Monte Carlo search loop",
    "Implicit, conditional computation",
    "2-D explicit hydrodynamics fragment",
    "General linear recurrence equations",
    "Discrete ordinates transport, conditional recurrence on xx",
    "Matrix*matrix product",
    "Planckian distribution",
    "2-D implicit hydrodynamics fragment",
    "Find location of first minimum in array",
};

// Strict comparisons: 100 gets one decimal, 10 two, 1 three; NaN falls through to 3.
int decimals_for(double value) {
    // The sign counts: -250 fails every test and gets three decimals.
    if (value > 100)
        return 0;
    if (value > 10)
        return 1;
    if (value > 1)
        return 2;
    return 3;
}

const char* mode_name(std::int32_t mode) {
    return mode_names[mode >= 0 && mode < MODE_COUNT ? mode : MODE_FULL];
}

const char* config_name(std::int32_t kind) {
    return config_names[kind >= 0 && kind < CONFIG_COUNT ? kind : CONFIG_MANUAL];
}

const char* variant_name(std::int32_t variant) {
    return variant_names[variant == VARIANT_OPTIMIZED ? VARIANT_OPTIMIZED : VARIANT_NON_OPTIMIZED];
}
