// The kernel test: counts repetitions and series, restores what a kernel
// changed between its series, and after the last series records the kernel's
// checksum, flop count, gross and net time and rate.
#include <math.h>

#include <cstdint>
#include <cstring>

#include "kernels/lfk_suite.h"

#ifndef LFK_NAMESPACE
#error "LFK_NAMESPACE must name the build's namespace"
#endif

namespace LFK_NAMESPACE {
namespace {

// The conversion is exact, as a double holds every 32-bit whole number, so the only rounding in a
// checksum comes from the products and sums.
double weight(int m) {
    return static_cast<double>(m);
}

// Checksum of kernel k from what it left in the workspace. Every addition is
// L + (element × weight), in the order of the elements.
double checksum_of(const lfk_space* s, const lfk_params* p, int k) {
    // The bounds below follow the pass's loop length n, so a checksum only compares with one taken
    // at the same pass. A k without a case yields 0.0.
    const int n = p->n;
    double sum = 0.0;
    switch (k) {
        case 1:
        case 7:
            for (int i = 0; i < n; ++i)
                sum = sum + s->x[i] * weight(i + 1);
            break;
        case 2:
            for (int i = 0; i < 2 * n; ++i)
                sum = sum + s->x[i] * weight(i + 1);
            break;
        case 3:
            sum = s->xtra[XTRA_Q];
            break;
        case 4:
            // Three elements whatever the pass; n plays no part here.
            for (int i = 0; i < 3; ++i)
                sum = sum + s->v[i] * weight(i + 1);
            break;
        case 5:
        case 11:
            // Element 0 is left out, and element 1 carries weight 1.
            for (int i = 1; i < n; ++i)
                sum = sum + s->x[i] * weight(i);
            break;
        case 6:
        case 22:
            for (int i = 0; i < n; ++i)
                sum = sum + s->w[i] * weight(i + 1);
            break;
        case 8:
            for (int l = 0; l < 2; ++l) {
                for (int i = 0; i < 101; ++i) {
                    for (int j = 0; j < 5; ++j) {
                        // m is the element's 1-based position in planes of 101 rows by 5, so the
                        // second plane starts at 506. The test below keeps the first 10 * n
                        // positions: with n = 100 the last one taken is l = 1, i = 98, j = 4,
                        // which gives 505 + 490 + 4 + 1 = 1000. The three arrays share the weight,
                        // and their additions stay interleaved because another order could round
                        // differently.
                        const int m = 505 * l + 5 * i + j + 1;
                        if (m < 10 * n + 1) {
                            sum = sum + s->u1[l][i][j] * weight(m);
                            sum = sum + s->u2[l][i][j] * weight(m);
                            sum = sum + s->u3[l][i][j] * weight(m);
                        }
                    }
                }
            }
            break;
        case 9:
        case 10:
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < 25; ++j) {
                    // Positions count full rows of 25, but only the first 15 * n enter the sum.
                    // With n = 101 that is 1515, reached at i = 60, j = 14; later rows add
                    // nothing.
                    const int m = 25 * i + j + 1;
                    if (m < 15 * n + 1)
                        sum = sum + s->px[i][j] * weight(m);
                }
            }
            break;
        case 12:
            for (int i = 0; i < n - 1; ++i)
                sum = sum + s->x[i] * weight(i + 1);
            break;
        case 13:
            for (int i = 0; i < 2 * n; ++i)
                for (int j = 0; j < 4; ++j)
                    sum = sum + s->p[i][j] * weight(4 * i + j + 1);
            // 8 * n elements of h make whole rows of 64: 8 rows for n = 64, 4 for n = 32, 1 for n
            // = 8.
            for (int i = 0; i < (8 * n) / 64; ++i) {
                for (int j = 0; j < 64; ++j) {
                    const int m = 64 * i + j + 1;
                    if (m < 8 * n + 1)
                        sum = sum + s->h[i][j] * weight(m);
                }
            }
            break;
        case 14:
            for (int i = 0; i < n; ++i)
                sum = sum + (s->xx[i] + s->vx[i]) * weight(i + 1);
            // The 67 cells of rh are a fixed count, independent of n, and their weights start
            // again from 1.
            for (int i = 0; i < 67; ++i)
                sum = sum + s->rh[i] * weight(i + 1);
            break;
        case 15:
        case 18:
        case 23:
            for (int j = 0; j < 7; ++j) {
                for (int i = 0; i < 101; ++i) {
                    // The row stride stays 101 even when n is smaller, so the cut falls inside a
                    // row. With n = 100 the limit is 700, reached at j = 6, i = 93 (606 + 93 + 1).
                    const int m = 101 * j + i + 1;
                    if (m >= 7 * n + 1)
                        continue;
                    if (k == 15)
                        sum = sum + (s->vs[j][i] + s->vy[j][i]) * weight(m);
                    else if (k == 18)
                        sum = sum + (s->zz[j][i] + s->zr[j][i]) * weight(m);
                    else
                        sum = sum + s->za[j][i] * weight(m);
                }
            }
            break;
        case 16:
            // The cast on the first operand makes the whole chain of additions 64-bit; the result
            // becomes a double only at the end.
            sum = static_cast<double>(static_cast<std::int64_t>(p->k16_far_probes) + p->k16_probes +
                                      p->k16_zone_value + p->k16_section);
            break;
        case 17:
            sum = s->xtra[XTRA_XNM];
            for (int i = 0; i < n; ++i)
                sum = sum + (s->vxne[i] + s->vxnd[i]) * weight(i + 1);
            break;
        case 19:
            sum = s->xtra[XTRA_STB5];
            for (int i = 0; i < n; ++i)
                sum = sum + s->b5[i] * weight(i + 1);
            break;
        case 20:
            // Starts at xx[1] and includes xx[n]; xx[0] is not part of the sum.
            for (int i = 1; i <= n; ++i)
                sum = sum + s->xx[i] * weight(i);
            break;
        case 21:
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < 25; ++j)
                    sum = sum + s->px[i][j] * weight(25 * i + j + 1);
            break;
        case 24:
            sum = static_cast<double>(p->k24_min_index);
            break;
        default:
            break;
    }
    return sum;
}

// Floating-point operations of kernel k's last series. The counts are formed
// in 64 bits: a long target time makes reps large enough to overflow 32.
double flops_of(const lfk_params* p, int k) {
    const std::int64_t n = p->n;
    const std::int64_t r = p->reps;
    std::int64_t count = 0;
    switch (k) {
        case 1:
        case 3:
        case 7:
        case 9:
        case 10:
        case 12:
        case 13:
        case 14:
        case 17:
        case 19:
        case 20:
        case 22:
            // For kernel 1 at pass 0 with a pass multiplier of 1, this is 1001 * 7 = 7007
            // iterations, which the return line turns into 7007 * 5 = 35035 operations.
            count = n * r;
            break;
        case 2:
            count = (n - 4) * r;
            break;
        case 4:
            // The integer division counts steps of five: n = 1001 gives 996 / 5 + 1 = 200 steps,
            // times 3 is 600. For n = 101 it is 20 steps and 60.
            count = (((n - 5) / 5 + 1) * 3) * r;
            break;
        case 5:
        case 11:
        case 24:
            count = (n - 1) * r;
            break;
        case 6:
            // The halving truncates before the multiplication. With n = 64 it is 64 * 31 = 1984,
            // whereas multiplying first would give 2016.
            count = (n * ((n - 1) / 2)) * r;
            break;
        case 8:
            count = (2 * n - 2) * r;
            break;
        case 15:
        case 18:
        case 23:
            count = ((n - 1) * 5) * r;
            break;
        case 21:
            count = (n * 625) * r;
            break;
        case 16:
            // Counted from the search itself, without flops_per_iter or reps.
            return static_cast<double>(2 * static_cast<std::int64_t>(p->k16_probes) +
                                       10 * static_cast<std::int64_t>(p->k16_far_probes));
        default:
            return 0.0;
    }
    return p->flops_per_iter * static_cast<double>(count);
}

// Puts back what kernel k changes in place, so that its next series starts
// from the same data as the first.
void restore(lfk_space* s, lfk_params* p, int k) {
    // The copies read here are those lfk_save_copies took at the end of lfk_init, so they include
    // that function's per-kernel adjustments. A kernel without a case gets only the common steps
    // after the switch.
    const int n = p->n;
    switch (k) {
        case 2:
        case 5:
            for (int i = 0; i < n; ++i)
                s->x[i] = s->x0[i];
            break;
        case 4:
            s->x[5] = s->x0[5];
            s->x[405] = s->x0[405];
            s->x[805] = s->x0[805];
            break;
        case 6:
            for (int i = 0; i < n; ++i)
                s->w[i] = s->w0[i];
            break;
        case 10:
            for (int i = 0; i < n; ++i)
                for (int j = 4; j <= 12; ++j)
                    s->px[i][j] = s->px0[i][j];
            break;
        case 13:
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < 4; ++j)
                    s->p[i][j] = s->p0[i][j];
            std::memcpy(s->h, s->h0, sizeof s->h);
            break;
        case 14:
            for (int i = 0; i < n; ++i) {
                // ir holds 1-based cell numbers, and both the cell and its neighbour above are put
                // back. This relies on ir still being as the kernel left it. Repeated cells do no
                // harm, since each copy comes from rh0.
                const int cell = s->ir[i];
                s->rh[cell - 1] = s->rh0[cell - 1];
                s->rh[cell] = s->rh0[cell];
            }
            break;
        case 17:
            for (int i = 0; i < n; ++i)
                s->vxne[i] = s->vxne0[i];
            break;
        case 18:
            for (int j = 1; j <= 5; ++j) {
                for (int i = 1; i < n; ++i) {
                    s->zr[j][i] = s->zr0[j][i];
                    s->zu[j][i] = s->zu0[j][i];
                    s->zv[j][i] = s->zv0[j][i];
                    s->zz[j][i] = s->zz0[j][i];
                }
            }
            break;
        case 21:
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < 25; ++j)
                    s->px[i][j] = s->px0[i][j];
            break;
        case 23:
            for (int j = 1; j <= 5; ++j)
                for (int i = 1; i < n; ++i)
                    s->za[j][i] = s->za0[j][i];
            break;
        default:
            break;
    }
    // These run for every kernel. Zeroing the probe counters is what keeps kernel 16's flop count
    // to the last series, as flops_of reads them directly.
    p->k16_probes = 0;
    p->k16_far_probes = 0;
    s->xtra[XTRA_STB5] = s->stb50;
    s->xx[0] = s->xx0;
}

}  // namespace

// Gives callers outside this file the same restore that runs between series. It leaves rep_count
// and series_count alone.
void lfk_restore(lfk_space* space, lfk_params* params, int k) {
    restore(space, params, k);
}

// Each call counts one repetition, and every path returns 0. With reps = 7 and nseries = 3, calls
// 7 and 14 restore the data and call 21 records the results. lfk_setup must have run first, as it
// sets reps, rep_count and start_time; it does not touch series_count, which has to be 0 when a
// kernel begins.
int lfk_test(lfk_space* space, lfk_params* params, lfk_check* check, int k) {
    (void)check;
    params->rep_count = params->rep_count + 1;
    if (params->rep_count < params->reps)
        return 0;

    const int pass = params->pass;
    params->series_count = params->series_count + 1;
    // The test is for equality, so nseries must be at least 1 for the results to be recorded.
    if (params->series_count != params->nseries[pass][k]) {
        params->rep_count = 0;
        restore(space, params, k);
        return 0;
    }

    // No restore precedes this, because the checksum needs the arrays as the last series left
    // them.
    params->checksum[pass][k] = checksum_of(space, params, k);
    const double flops = flops_of(params, k);

    const std::int32_t series = params->nseries[pass][k];
    // Back to zero for the next kernel, since lfk_setup does not reset it.
    params->series_count = 0;
    // reps × series in 64 bits, for the same reason as the flop counts.
    const std::int64_t calls = static_cast<std::int64_t>(params->reps) * series;
    // start_time is read once, in lfk_setup, so gross spans all the series and the restores
    // between them.
    const double gross = lfk_timer(params) - params->start_time;
    // test_overhead is the cost of one call in seconds, taken off once per repetition of every
    // series.
    const double net = gross - static_cast<double>(calls) * params->test_overhead;
    params->kernel_gross[pass][k] = gross;
    params->kernel_time[pass][k] = net;
    // flops covers one series, so it is scaled up: 35035 operations over 3 series are stored as
    // 105105. The rate below divides this by a million and by the net seconds.
    params->kernel_flops[pass][k] = flops * static_cast<double>(series);
    // A net time that is not positive measured nothing (the clock did not
    // move, or the cost of the test calls came out too high): no number is
    // better than a negative or infinite one.
    params->kernel_rate[pass][k] =
        net > 0.0 ? params->kernel_flops[pass][k] / 1000000.0 / net : NAN;
    return 0;
}

}  // namespace LFK_NAMESPACE
