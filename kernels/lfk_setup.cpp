// Per-kernel setup, the suite's clock, and the workspace initialization.
#include <cstring>

#include "kernels/lfk_suite.h"
#include "platform/platform.h"

#ifndef LFK_NAMESPACE
#error "LFK_NAMESPACE must name the build's namespace"
#endif

namespace LFK_NAMESPACE {
namespace {

// Loop length, repetitions per series before the pass multiplier, and flops
// per iteration, indexed [pass][kernel]; column 0 belongs to no kernel.
constexpr std::int32_t nloops[PASS_COUNT][LFK_COLUMNS] = {
    {0,  1001, 101, 1001, 1001, 1001, 64,  995,  100, 101, 101, 1001, 1000,
     64, 1001, 101, 75,   101,  100,  101, 1000, 101, 101, 100, 1001},
    {0,  101, 101, 101, 101, 101, 32,  101, 100, 101, 101, 101, 100,
     32, 101, 101, 40,  101, 100, 101, 100, 50,  101, 100, 101},
    {0, 27, 15, 27, 27, 27, 8,  21, 14, 15, 15, 27, 26,
     8, 27, 15, 15, 15, 14, 15, 26, 20, 15, 14, 27},
};
constexpr std::int32_t lpass[PASS_COUNT][LFK_COLUMNS] = {
    {0, 7, 67, 9, 14, 10, 3, 4, 10, 36, 34, 11, 12, 36, 2, 1, 25, 35, 2, 39, 1, 1, 11, 8, 5},
    {0, 40, 40, 53, 70, 55, 7, 22, 6, 21, 19, 64, 68, 41, 10, 1, 27, 20, 1, 23, 8, 1, 7, 5, 31},
    {0, 28, 46, 37, 38, 40, 21, 20, 9, 26, 25, 46, 48, 31, 8, 1, 14, 26, 2, 28, 7, 1, 8, 7, 23},
};
constexpr double number_flops[LFK_COLUMNS] = {0, 5,  4,  2,  2, 2,  2, 16, 36, 17, 9,  1, 1,
                                              7, 11, 33, 10, 9, 44, 6, 26, 2,  17, 11, 1};

constexpr std::int32_t seed[PASS_COUNT] = {256, 12491249, 1499352848};

// The deterministic recurrence that fills the floating-point arrays. Every
// step is one double operation in a fixed order, so both builds produce the
// same bits.
struct fill_sequence {
    double step;
    double value;
    double offset;
};

void fill_reset(fill_sequence* f) {
    f->step = 0.0012345;
    f->value = 1.0 + f->step;
    f->offset = 1.1 * f->step;
}

double fill_next(fill_sequence* f) {
    const double tenth = 1.0 / 10.0;
    f->value = (1.0 - f->step) * f->value + f->step;
    f->step = -f->step;
    return (f->value - f->offset) * tenth;
}

}  // namespace

double lfk_timer(const lfk_params* params) {
    // A scripted clock (tests) counts milliseconds; the real one is the
    // platform's nanosecond clock, fine enough for kernels of a millisecond.
    const lfk_clock& clock = params->clock;
    if (clock.tick != nullptr)
        return static_cast<double>(clock.tick(clock.user)) / 1000.0;
    return platform::monotonic_seconds();
}

void lfk_report_progress(const kernel_progress* progress, int k, int pass) {
    if (progress != nullptr && progress->fn != nullptr)
        progress->fn(progress->user, k, pass);
}

void lfk_setup(lfk_space* space, lfk_params* params, int k, const kernel_progress* progress) {
    const int pass = params->pass;
    params->n = nloops[pass][k];
    params->k16_length = nloops[pass][16];
    params->flops_per_iter = number_flops[k];
    params->reps = lpass[pass][k] * params->pass_mult;
    params->rep_count = 0;
    lfk_report_progress(progress, k, pass);
    lfk_init(space, params, k);
    params->start_time = lfk_timer(params);
}

void lfk_random_indices(lfk_space* space, const lfk_params* params) {
    const double span = 1000.0;  // the longest loop length less one
    const double modulus = 2147483647.0;
    const int fallback_spacing = static_cast<int>(1.00001 * (1000.0 / 1001.0));
    double t = static_cast<double>(seed[params->pass]);
    for (int k = 0; k <= 1000; ++k) {
        // Every quantity here is a whole number a double holds exactly, so t
        // is the exact remainder of the Park-Miller step.
        const double prod = t * 16807.0;
        t = prod - static_cast<double>(static_cast<std::int32_t>(prod / modulus)) * modulus;
        space->ix[k] = 1 + static_cast<std::int32_t>(t * span / modulus);
        if (space->ix[k] < 1 || space->ix[k] > 1001)
            space->ix[k] = 1 + k + fallback_spacing;
    }
}

void lfk_init(lfk_space* s, lfk_params* params, int k) {
    fill_sequence fs;

    // Step 1: the one-dimensional arrays, interleaved element by element.
    fill_reset(&fs);
    for (int m = 0; m < 2048; ++m) {
        if (m < 101) {
            s->du1[m] = fill_next(&fs);
            s->du2[m] = fill_next(&fs);
            s->du3[m] = fill_next(&fs);
            s->vsp[m] = fill_next(&fs);
            s->vstp[m] = fill_next(&fs);
            s->vxne[m] = fill_next(&fs);
            s->vxnd[m] = fill_next(&fs);
            s->ve3[m] = fill_next(&fs);
            s->vlr[m] = fill_next(&fs);
            s->vlin[m] = fill_next(&fs);
            s->b5[m] = fill_next(&fs);
            s->sa[m] = fill_next(&fs);
            s->sb[m] = fill_next(&fs);
        }
        if (m < 300) {
            s->plan[m] = fill_next(&fs);
            s->d[m] = fill_next(&fs);
        }
        if (m < 1001) {
            s->u[m] = fill_next(&fs);
            s->v[m] = fill_next(&fs);
            s->w[m] = fill_next(&fs);
            s->x[m] = fill_next(&fs);
            s->y[m] = fill_next(&fs);
            s->g[m] = fill_next(&fs);
            s->grd[m] = fill_next(&fs);
            s->dex[m] = fill_next(&fs);
            s->xi[m] = fill_next(&fs);
            s->ex[m] = fill_next(&fs);
            s->ex1[m] = fill_next(&fs);
            s->dex1[m] = fill_next(&fs);
            s->vx[m] = fill_next(&fs);
            s->xx[m] = fill_next(&fs);
            s->rx[m] = fill_next(&fs);
            s->z[m] = fill_next(&fs);
        }
        s->rh[m] = fill_next(&fs);
    }

    // Step 2: the two-dimensional arrays. p only advances the sequence here;
    // step 4 overwrites it.
    fill_reset(&fs);
    for (int i = 0; i < 512; ++i)
        for (int j = 0; j < 4; ++j)
            s->p[i][j] = fill_next(&fs);
    for (int i = 0; i < 101; ++i) {
        for (int j = 0; j < 25; ++j) {
            s->px[i][j] = fill_next(&fs);
            s->cx[i][j] = fill_next(&fs);
            s->vy[j][i] = fill_next(&fs);
        }
        for (int j = 0; j < 7; ++j) {
            s->vh[j][i] = fill_next(&fs);
            s->vf[j][i] = fill_next(&fs);
            s->vg[j][i] = fill_next(&fs);
            s->vs[j][i] = fill_next(&fs);
            s->za[j][i] = fill_next(&fs);
            s->zp[j][i] = fill_next(&fs);
            s->zq[j][i] = fill_next(&fs);
            s->zr[j][i] = fill_next(&fs);
            s->zm[j][i] = fill_next(&fs);
            s->zb[j][i] = fill_next(&fs);
            s->zu[j][i] = fill_next(&fs);
            s->zv[j][i] = fill_next(&fs);
            s->zz[j][i] = fill_next(&fs);
        }
        for (int j = 0; j < 2; ++j) {
            for (int l = 0; l < 5; ++l) {
                s->u1[j][i][l] = fill_next(&fs);
                s->u2[j][i][l] = fill_next(&fs);
                s->u3[j][i][l] = fill_next(&fs);
            }
        }
    }
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            s->b[j][i] = fill_next(&fs);
            s->c[j][i] = fill_next(&fs);
            s->h[j][i] = fill_next(&fs);
        }
    }

    // Step 3: the named scalars.
    fill_reset(&fs);
    for (int slot = 1; slot < 40; ++slot)
        s->xtra[slot] = fill_next(&fs);

    // Step 4: the particles, column by column.
    double coordinate = 1.0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 512; ++i) {
            s->p[i][j] = coordinate;
            coordinate = coordinate + 0.5;
        }
    }

    // Step 5.
    for (int i = 0; i < 96; ++i) {
        s->e[i] = 1;
        s->f[i] = 1;
    }

    // Steps 6 and 7.
    lfk_random_indices(s, params);
    for (int i = 0; i <= 1000; ++i) {
        s->dex[i] = -100.0 * s->dex[i];
        s->grd[i] = static_cast<double>(s->ix[i]);
    }

    // Step 8.
    s->xtra[XTRA_FLX] = 0.001;

    // Step 9: kernel 16's table d.
    s->d[0] = 1.01980486428764;
    for (int i = 1; i < 300; ++i)
        s->d[i] = s->d[i - 1] + 0.0001 / s->d[i - 1];

    // Step 10: kernel 16's plan and zone tables, four blocks of the pass's length.
    const int len = params->k16_length;
    const double r16 = s->d[len - 1];
    for (int block = 0; block < 4; ++block) {
        for (int i = 1; i <= len; ++i) {
            s->plan[block * len + i - 1] =
                r16 * ((static_cast<double>(i) + 1.0) / static_cast<double>(i));
            s->zone[block * len + i - 1] = 2 * i;
        }
    }
    s->zone[2 * len] = len;

    // Steps 11 to 14: what kernels 16, 22 and 24 need of their own.
    const int n = params->n;
    if (k == 16) {
        s->xtra[XTRA_R] = s->d[n - 1];
        s->xtra[XTRA_S] = s->d[n - 2];
        s->xtra[XTRA_T] = s->d[n - 3];
        params->k16_probes = 0;
        params->k16_far_probes = 0;
    }
    s->xtra[XTRA_EXPMAX] = 20.0;
    if (k == 22)
        s->u[n - 1] = (0.99 * s->xtra[XTRA_EXPMAX]) * s->v[n - 1];
    if (k == 24)
        s->x[n / 2] = -1.0e10;

    // Step 15: the saved copies, after the adjustments above.
    lfk_save_copies(s);
}

void lfk_save_copies(lfk_space* s) {
    std::memcpy(s->x0, s->x, sizeof s->x0);
    std::memcpy(s->w0, s->w, sizeof s->w0);
    std::memcpy(s->px0, s->px, sizeof s->px0);
    std::memcpy(s->p0, s->p, sizeof s->p0);
    std::memcpy(s->h0, s->h, sizeof s->h0);
    std::memcpy(s->rh0, s->rh, sizeof s->rh0);
    std::memcpy(s->vxne0, s->vxne, sizeof s->vxne0);
    std::memcpy(s->zr0, s->zr, sizeof s->zr0);
    std::memcpy(s->zu0, s->zu, sizeof s->zu0);
    std::memcpy(s->zv0, s->zv, sizeof s->zv0);
    std::memcpy(s->zz0, s->zz, sizeof s->zz0);
    std::memcpy(s->za0, s->za, sizeof s->za0);
    s->stb50 = s->xtra[XTRA_STB5];
    s->xx0 = s->xx[0];
}

}  // namespace LFK_NAMESPACE
