// The kernel sequence and the 24 Livermore Loops kernels. Every formula keeps
// the grouping it is written with: one double rounding per operation, left to
// right, no fused multiply-add (the build adds -ffp-contract=off), so both
// builds compute the same bits.
#include <math.h>

#include <cstdint>

#include "kernels/lfk_suite.h"

#ifndef LFK_NAMESPACE
#error "LFK_NAMESPACE must name the build's namespace"
#endif

namespace LFK_NAMESPACE {
namespace {

// When either argument is NaN the comparison is false and b comes back, so the order of the
// arguments matters for such input.
double max_of(double a, double b) {
    return a > b ? a : b;
}

// Kernel 13's particle coordinates grow with every repetition; a plain int32
// conversion would become undefined once they leave its range. Going through
// 64 bits keeps every in-range result and is defined far beyond; the & 63
// only looks at the low bits, which are the same in the 32- and 64-bit values.
std::int32_t cell_of(double coordinate) {
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // takes this branch and yields cell 0 instead of reaching the cast.
    if (!(coordinate > -9.0e18 && coordinate < 9.0e18))
        return 0;
    // The cast truncates toward zero and the mask then wraps the value into 0 to 63: 70.4 becomes
    // 70 and then 6, while -1.5 becomes -1 and then 63.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(coordinate) & 63);
}

// Each kernel: its one-time statements, then its body followed by the kernel
// test, repeated while the test's repetition count is below reps.

void kernel_1(lfk_space* s, lfk_params* p, lfk_check* c) {
    // The loop length is read once, before the repetitions, so it must already be in params when
    // the kernel is entered. Nothing in the kernel's own statements moves rep_count; lfk_test has
    // to, or the loop would not end.
    const int n = p->n;
    do {
        const double q = s->xtra[XTRA_Q], r = s->xtra[XTRA_R], t = s->xtra[XTRA_T];
        // The last step reads z[n + 10], so z must hold at least n + 11 values.
        for (int k = 0; k < n; ++k)
            s->x[k] = q + s->y[k] * (r * s->z[k + 10] + t * s->z[k + 11]);
        lfk_test(s, p, c, 1);
    } while (p->rep_count < p->reps);
}

void kernel_2(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    double* x = s->x;
    const double* v = s->v;
    do {
        int ii = n;
        int ipntp = 0;
        // Every round halves the length and appends its results behind the values it reads. With n
        // = 8 the first round reads x[0] to x[8] and writes x[9] to x[12], the second writes x[13]
        // and x[14], the third x[15], and a last one with an empty inner loop ends it. The writes
        // stay below index 2n.
        do {
            const int ipnt = ipntp;
            ipntp = ipntp + ii;
            ii = ii / 2;
            int i = ipntp;
            // The highest element read is x[ipntp] and the lowest one written is x[ipntp + 1], so
            // no step of a round depends on another step of the same round.
            for (int k = ipnt + 1; k < ipntp; k += 2) {
                i = i + 1;
                x[i] = x[k] - v[k] * x[k - 1] - v[k + 1] * x[k + 1];
            }
        } while (ii > 0);
        lfk_test(s, p, c, 2);
    } while (p->rep_count < p->reps);
}

void kernel_3(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        double q = 0.0;
        for (int k = 0; k < n; ++k)
            q = q + s->z[k] * s->x[k];
        // Storing the sum keeps it beyond the local variable. Kernels 1 and 7 read this same slot
        // as a coefficient, so their value has to be put back before they run.
        s->xtra[XTRA_Q] = q;
        lfk_test(s, p, c, 3);
    } while (p->rep_count < p->reps);
}

void kernel_4(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    double* x = s->x;
    const double* y = s->y;
    do {
        // Three bands, k = 6, 406 and 806, whatever n is; n limits just the inner loop. For these
        // lw starts at 0, 400 and 800.
        for (int k = 6; k < 1001; k += 400) {
            int lw = k - 6;
            double temp = x[k - 1];
            for (int j = 4; j < n; j += 5) {
                temp = temp - x[lw] * y[j];
                lw = lw + 1;
            }
            // Written after the inner loop on purpose: in the first band lw reaches 5, which is
            // x[k - 1] itself, once j gets to 29, and that step must read the element's old value.
            x[k - 1] = y[4] * temp;
        }
        lfk_test(s, p, c, 4);
    } while (p->rep_count < p->reps);
}

void kernel_5(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        // Each x[i] needs the x[i - 1] computed just before it, so the steps must run in ascending
        // order. x[0] is read as the seed and is not written here.
        for (int i = 1; i < n; ++i)
            s->x[i] = s->z[i] * (s->y[i] - s->x[i - 1]);
        lfk_test(s, p, c, 5);
    } while (p->rep_count < p->reps);
}

void kernel_6(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    double* w = s->w;
    do {
        for (int i = 1; i < n; ++i) {
            w[i] = 0.01;
            // Sums over the finished elements below i, nearest first: for i = 3 it reads w[2],
            // w[1] and w[0]. The additions must keep this order for the rounding to stay the same,
            // and w[0] must be set beforehand.
            for (int k = 0; k < i; ++k)
                w[i] = w[i] + s->b[k][i] * w[(i - k) - 1];
        }
        lfk_test(s, p, c, 6);
    } while (p->rep_count < p->reps);
}

void kernel_7(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    const double* u = s->u;
    do {
        const double q = s->xtra[XTRA_Q], r = s->xtra[XTRA_R], t = s->xtra[XTRA_T];
        for (int k = 0; k < n; ++k) {
            // Reads u up to index n + 5, so that array needs six values beyond the loop length.
            // The nested brackets fix the order of roundings and must not be multiplied out.
            s->x[k] = (u[k] + r * (s->z[k] + r * s->y[k])) +
                      t * ((u[k + 3] + r * (u[k + 2] + r * u[k + 1])) +
                           t * (u[k + 6] + q * (u[k + 5] + q * u[k + 4])));
        }
        lfk_test(s, p, c, 7);
    } while (p->rep_count < p->reps);
}

void kernel_8(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    // Layer 0 is read and layer 1 written, and the two are not swapped between repetitions, so a
    // repetition does not build on the layer the previous one wrote.
    const int nl1 = 0;
    const int nl2 = 1;
    do {
        const double* xt = s->xtra;
        const double a11 = xt[XTRA_A11], a12 = xt[XTRA_A12], a13 = xt[XTRA_A13];
        const double a21 = xt[XTRA_A21], a22 = xt[XTRA_A22], a23 = xt[XTRA_A23];
        const double a31 = xt[XTRA_A31], a32 = xt[XTRA_A32], a33 = xt[XTRA_A33];
        const double sig = xt[XTRA_SIG];
        for (int kx = 1; kx <= 2; ++kx) {
            for (int ky = 1; ky < n; ++ky) {
                // Differences between the neighbours on both sides in ky. All three are needed
                // before the updates below, since each update combines all of them. With ky up to
                // n - 1 this reads row n, and kx of 1 and 2 reaches columns 0 to 3.
                s->du1[ky] = s->u1[nl1][ky + 1][kx] - s->u1[nl1][ky - 1][kx];
                s->du2[ky] = s->u2[nl1][ky + 1][kx] - s->u2[nl1][ky - 1][kx];
                s->du3[ky] = s->u3[nl1][ky + 1][kx] - s->u3[nl1][ky - 1][kx];
                s->u1[nl2][ky][kx] = s->u1[nl1][ky][kx] + a11 * s->du1[ky] + a12 * s->du2[ky] +
                                     a13 * s->du3[ky] +
                                     sig * (s->u1[nl1][ky][kx + 1] - 2.0 * s->u1[nl1][ky][kx] +
                                            s->u1[nl1][ky][kx - 1]);
                s->u2[nl2][ky][kx] = s->u2[nl1][ky][kx] + a21 * s->du1[ky] + a22 * s->du2[ky] +
                                     a23 * s->du3[ky] +
                                     sig * (s->u2[nl1][ky][kx + 1] - 2.0 * s->u2[nl1][ky][kx] +
                                            s->u2[nl1][ky][kx - 1]);
                s->u3[nl2][ky][kx] = s->u3[nl1][ky][kx] + a31 * s->du1[ky] + a32 * s->du2[ky] +
                                     a33 * s->du3[ky] +
                                     sig * (s->u3[nl1][ky][kx + 1] - 2.0 * s->u3[nl1][ky][kx] +
                                            s->u3[nl1][ky][kx - 1]);
            }
        }
        lfk_test(s, p, c, 8);
    } while (p->rep_count < p->reps);
}

void kernel_9(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        const double* xt = s->xtra;
        const double c0 = xt[XTRA_C0];
        const double dm22 = xt[XTRA_DM22], dm23 = xt[XTRA_DM23], dm24 = xt[XTRA_DM24];
        const double dm25 = xt[XTRA_DM25], dm26 = xt[XTRA_DM26], dm27 = xt[XTRA_DM27];
        const double dm28 = xt[XTRA_DM28];
        for (int i = 0; i < n; ++i) {
            double* px = s->px[i];
            // Column 0 is the sole target and is not among the columns read, so rows are
            // independent and repeating the step gives the same result. The terms are added from
            // column 12 downwards; another order could round differently.
            px[0] = dm28 * px[12] + dm27 * px[11] + dm26 * px[10] + dm25 * px[9] + dm24 * px[8] +
                    dm23 * px[7] + dm22 * px[6] + c0 * (px[4] + px[5]) + px[2];
        }
        lfk_test(s, p, c, 9);
    } while (p->rep_count < p->reps);
}

void kernel_10(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        for (int i = 0; i < n; ++i) {
            double* px = s->px[i];
            double carry = s->cx[i][4];
            // Turns the row into successive differences, saving the old px[j] in next before it is
            // overwritten. With a carry of 10 and old values 3 and 2 in columns 4 and 5, those
            // columns become 10 and 7 and the carry goes on as 5.
            for (int j = 4; j <= 12; ++j) {
                const double next = carry - px[j];
                px[j] = carry;
                carry = next;
            }
            px[13] = carry;
        }
        lfk_test(s, p, c, 10);
    } while (p->rep_count < p->reps);
}

void kernel_11(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        // Restarting from y[0] makes every repetition build the same running sum: y of 1, 2, 3
        // gives x of 1, 3, 6.
        s->x[0] = s->y[0];
        for (int k = 1; k < n; ++k)
            s->x[k] = s->x[k - 1] + s->y[k];
        lfk_test(s, p, c, 11);
    } while (p->rep_count < p->reps);
}

void kernel_12(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        // The last step reads y[n], one element past the loop length.
        for (int k = 0; k < n; ++k)
            s->x[k] = s->y[k + 1] - s->y[k];
        lfk_test(s, p, c, 12);
    } while (p->rep_count < p->reps);
}

void kernel_13(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        for (int ip = 0; ip < n; ++ip) {
            double* pp = s->p[ip];
            // Both indices lie in 0 to 63, so b and c need 64 rows and 64 columns.
            const std::int32_t i1 = cell_of(pp[0]);
            const std::int32_t j1 = cell_of(pp[1]);
            pp[2] = pp[2] + s->b[j1][i1];
            pp[3] = pp[3] + s->c[j1][i1];
            // The position moves by the increment just updated above, not by the old one, so these
            // lines cannot change places with the two before them.
            pp[0] = pp[0] + pp[2];
            pp[1] = pp[1] + pp[3];
            // Taken from the moved position before y and z shift it again. The result is -1 to 62,
            // which makes the table index below 31 to 94: a coordinate of 70.4 gives 5 and reads
            // y[37].
            std::int32_t i2 = cell_of(pp[0]) - 1;
            std::int32_t j2 = cell_of(pp[1]) - 1;
            pp[0] = pp[0] + s->y[i2 + 32];
            pp[1] = pp[1] + s->z[j2 + 32];
            // The offset from e must lift an i2 of -1 to at least 0, and f must do the same for
            // j2, because both then index h directly.
            i2 = i2 + s->e[i2 + 32];
            j2 = j2 + s->f[j2 + 32];
            // Several particles can fall on the same cell and each must count, so these updates
            // cannot be done as independent parallel writes. The kernel does not clear h, and the
            // counts add up over the repetitions.
            s->h[j2][i2] = s->h[j2][i2] + 1.0;
        }
        lfk_test(s, p, c, 13);
    } while (p->rep_count < p->reps);
}

void kernel_14(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        const double flx = s->xtra[XTRA_FLX];
        for (int k = 0; k < n; ++k) {
            // Position and velocity start from zero in each repetition, so the second loop does
            // not inherit the values the previous repetition left.
            s->vx[k] = 0.0;
            s->xx[k] = 0.0;
            // The truncated grid value is a 1-based index, hence the - 1 on the lookups below; grd
            // must therefore be at least 1 and stay within the two tables.
            s->ix[k] = static_cast<std::int32_t>(s->grd[k]);
            s->xi[k] = static_cast<double>(s->ix[k]);
            s->ex1[k] = s->ex[s->ix[k] - 1];
            s->dex1[k] = s->dex[s->ix[k] - 1];
        }
        for (int k = 0; k < n; ++k) {
            s->vx[k] = s->vx[k] + s->ex1[k] + (s->xx[k] - s->xi[k]) * s->dex1[k];
            s->xx[k] = s->xx[k] + s->vx[k] + flx;
            // Splits the position into whole part and fraction, then wraps the whole part into 1
            // to 2048. For 2050.25 the fraction is 0.25, 2050 & 2047 is 2, ir becomes 3 and the
            // position 3.25. The fraction must be taken before ir is wrapped.
            s->ir[k] = static_cast<std::int32_t>(s->xx[k]);
            s->rx[k] = s->xx[k] - static_cast<double>(s->ir[k]);
            s->ir[k] = (s->ir[k] & 2047) + 1;
            s->xx[k] = s->rx[k] + static_cast<double>(s->ir[k]);
        }
        for (int k = 0; k < n; ++k) {
            // Shares one unit between two neighbouring cells by the fraction: ir = 3 and rx = 0.25
            // add 0.75 to rh[2] and 0.25 to rh[3]. With ir up to 2048, rh needs 2049 elements.
            // Particles may share a cell, so the updates must not be split up independently.
            s->rh[s->ir[k] - 1] = s->rh[s->ir[k] - 1] + (1.0 - s->rx[k]);
            s->rh[s->ir[k]] = s->rh[s->ir[k]] + s->rx[k];
        }
        lfk_test(s, p, c, 14);
    } while (p->rep_count < p->reps);
}

void kernel_15(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    // References rather than copies, so the last values of r, ss and t remain in xtra after the
    // kernel.
    double& r = s->xtra[XTRA_R];
    double& ss = s->xtra[XTRA_S];
    double& t = s->xtra[XTRA_T];
    do {
        const int ng = 7;
        const int nz = n;
        const double ar = 0.053;
        const double br = 0.073;
        for (int j = 1; j < ng; ++j) {
            for (int k = 1; k < nz; ++k) {
                // The last row, j = 6, has no row above it to compare with: vy is set to zero
                // there and vs is left as it was.
                if (j + 1 >= ng) {
                    s->vy[j][k] = 0.0;
                    continue;
                }
                t = s->vh[j + 1][k] > s->vh[j][k] ? ar : br;
                // The divisor ss becomes the larger of the two neighbouring vf values, and r is
                // taken from the same side as that value.
                if (s->vf[j][k - 1] > s->vf[j][k]) {
                    r = max_of(s->vh[j][k - 1], s->vh[j + 1][k - 1]);
                    ss = s->vf[j][k - 1];
                } else {
                    r = max_of(s->vh[j][k], s->vh[j + 1][k]);
                    ss = s->vf[j][k];
                }
                s->vy[j][k] = sqrt(s->vg[j][k] * s->vg[j][k] + r * r) * t / ss;
                // The last column has no k + 1 neighbour within the loop length, so vs is zeroed
                // there, after vy has been computed normally.
                if (k + 1 >= nz) {
                    s->vs[j][k] = 0.0;
                    continue;
                }
                // Same choice as above but between rows j - 1 and j; here the chosen side also
                // decides whether t is br or ar, replacing the t used for vy.
                if (s->vf[j - 1][k] > s->vf[j][k]) {
                    r = max_of(s->vg[j - 1][k], s->vg[j - 1][k + 1]);
                    ss = s->vf[j - 1][k];
                    t = br;
                } else {
                    r = max_of(s->vg[j][k], s->vg[j][k + 1]);
                    ss = s->vf[j][k];
                    t = ar;
                }
                s->vs[j][k] = sqrt(s->vh[j][k] * s->vh[j][k] + r * r) * t / ss;
            }
        }
        lfk_test(s, p, c, 15);
    } while (p->rep_count < p->reps);
}

// The outcome of one probe of kernel 16's search.
enum probe_step { NEXT_PROBE, NEXT_SECTION, END_SEARCH };

void kernel_16(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    const int ii = n / 3;
    const int lb = ii + ii;
    // Cleared once before the repetitions, so both counters hold totals over all of them.
    p->k16_probes = 0;
    p->k16_far_probes = 0;
    const std::int32_t* zone = s->zone;
    const double* plan = s->plan;
    const double* d = s->d;
    do {
        const double r = s->xtra[XTRA_R], ss = s->xtra[XTRA_S], t = s->xtra[XTRA_T];
        p->k16_section = 1;
        const int i1 = 1;
        for (;;) {
            // Each section takes 2n entries of zone behind zone[0], two per probe. With n = 75,
            // section 2 starts at j2 = 151, and its first probe reads zone[152] for the index and
            // zone[151] for the sign.
            const int j2 = (n + n) * (p->k16_section - 1) + 1;
            probe_step step = END_SEARCH;
            for (int k = 1; k <= n; ++k) {
                p->k16_probes = p->k16_probes + 1;
                const int j4 = j2 + k + k;
                const int j5 = zone[j4 - 1];
                p->k16_zone_value = j5;
                double tmp;
                if (j5 < n) {
                    // Splits indices below n into thirds, each compared with its own target. With
                    // n = 75, ii is 25 and lb is 50: 1 to 24 use t, 25 to 49 use ss and 50 to 74
                    // use r.
                    if (j5 + lb < n)
                        tmp = plan[j5 - 1] - t;
                    else if (j5 + ii < n)
                        tmp = plan[j5 - 1] - ss;
                    else
                        tmp = plan[j5 - 1] - r;
                } else if (j5 == n) {
                    step = END_SEARCH;
                    break;
                } else {
                    p->k16_far_probes = p->k16_far_probes + 1;
                    tmp = d[j5 - 1] -
                          (d[j5 - 2] * (t - d[j5 - 3]) * (t - d[j5 - 3]) +
                           (ss - d[j5 - 4]) * (ss - d[j5 - 4]) + (r - d[j5 - 5]) * (r - d[j5 - 5]));
                }
                const int before = zone[j4 - 2];
                // The sign stored before the index steers the search: the same sign as tmp goes on
                // to the next probe, the opposite sign to the next section, and a zero on either
                // side ends the search.
                if (tmp < 0.0)
                    step = before < 0 ? NEXT_PROBE : before == 0 ? END_SEARCH : NEXT_SECTION;
                else if (tmp > 0.0)
                    step = before > 0 ? NEXT_PROBE : before == 0 ? END_SEARCH : NEXT_SECTION;
                else
                    step = END_SEARCH;
                if (step != NEXT_PROBE)
                    break;
                step = END_SEARCH;  // a section whose probes run out ends the search
            }
            if (step != NEXT_SECTION)
                break;
            p->k16_section = p->k16_section + 1;
            // zone[0] holds the number of sections. Past the last one the search wraps to section
            // 1, and arriving there again ends it, so the outer loop cannot cycle forever.
            if (p->k16_section > zone[0])
                p->k16_section = 1;
            if (p->k16_section == i1)
                break;
        }
        lfk_test(s, p, c, 16);
    } while (p->rep_count < p->reps);
}

void kernel_17(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    double& xnm = s->xtra[XTRA_XNM];
    do {
        // Walks down from n - 1 and stops on reaching 0, so element 0 is not processed. The stop
        // test comes after the step, so n must be at least 2.
        int i = n - 1;
        const int j = 0;
        const int ink = -1;
        const double scale = 5.0 / 3.0;
        xnm = 1.0 / 3.0;
        double e6 = 1.03 / 3.07;
        for (;;) {
            // Step B.
            const double e3 = xnm * s->vlr[i] + s->vlin[i];
            const double xnei = s->vxne[i];
            // Saves the value carried over from the previous element, so it must come before
            // either step replaces e6.
            s->vxnd[i] = e6;
            const double xnc = scale * e3;
            // If either value exceeds 5/3 of e3, step A takes a straight-line value from xnm;
            // otherwise the code below extrapolates. With e3 = 0.5 the limit is about 0.833, so
            // xnm = 0.4 extrapolates to 0.5 + 0.5 - 0.4 = 0.6.
            if (xnm > xnc || xnei > xnc) {
                // Step A.
                e6 = xnm * s->vsp[i] + s->vstp[i];
                s->vxne[i] = e6;
                xnm = e6;
                s->ve3[i] = e6;
                i = i + ink;
                if (i == j)
                    break;
                continue;
            }
            s->ve3[i] = e3;
            e6 = e3 + e3 - xnm;
            s->vxne[i] = e3 + e3 - xnei;
            xnm = e6;
            i = i + ink;
            if (i == j)
                break;
        }
        lfk_test(s, p, c, 17);
    } while (p->rep_count < p->reps);
}

void kernel_18(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        const double t = 0.0037;
        const double ss = 0.0041;
        s->xtra[XTRA_T] = t;
        s->xtra[XTRA_S] = ss;
        const int kn = 6;
        const int jn = n;
        auto& za = s->za;
        auto& zb = s->zb;
        auto& zp = s->zp;
        auto& zq = s->zq;
        auto& zr = s->zr;
        auto& zm = s->zm;
        auto& zu = s->zu;
        auto& zv = s->zv;
        auto& zz = s->zz;
        // The three sweeps must stay separate. The second reads za at j - 1 and zb at k + 1, so
        // the first has to be complete; it also reads neighbouring zr and zz, which the third then
        // overwrites.
        for (int k = 1; k < kn; ++k) {
            for (int j = 1; j < jn; ++j) {
                za[k][j] = (zp[k + 1][j - 1] + zq[k + 1][j - 1] - zp[k][j - 1] - zq[k][j - 1]) *
                           (zr[k][j] + zr[k][j - 1]) / (zm[k][j - 1] + zm[k + 1][j - 1]);
                zb[k][j] = (zp[k][j - 1] + zq[k][j - 1] - zp[k][j] - zq[k][j]) *
                           (zr[k][j] + zr[k - 1][j]) / (zm[k][j] + zm[k][j - 1]);
            }
        }
        for (int k = 1; k < kn; ++k) {
            for (int j = 1; j < jn; ++j) {
                zu[k][j] = zu[k][j] + ss * (za[k][j] * (zz[k][j] - zz[k][j + 1]) -
                                            za[k][j - 1] * (zz[k][j] - zz[k][j - 1]) -
                                            zb[k][j] * (zz[k][j] - zz[k - 1][j]) +
                                            zb[k + 1][j] * (zz[k][j] - zz[k + 1][j]));
                zv[k][j] = zv[k][j] + ss * (za[k][j] * (zr[k][j] - zr[k][j + 1]) -
                                            za[k][j - 1] * (zr[k][j] - zr[k][j - 1]) -
                                            zb[k][j] * (zr[k][j] - zr[k - 1][j]) +
                                            zb[k + 1][j] * (zr[k][j] - zr[k + 1][j]));
            }
        }
        for (int k = 1; k < kn; ++k) {
            for (int j = 1; j < jn; ++j) {
                // Moves the grid for the next repetition, whose first two sweeps read these new
                // values, so the results depend on the number of repetitions.
                zr[k][j] = zr[k][j] + t * zu[k][j];
                zz[k][j] = zz[k][j] + t * zv[k][j];
            }
        }
        lfk_test(s, p, c, 18);
    } while (p->rep_count < p->reps);
}

void kernel_19(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    const int kb5i = 0;
    double& stb5 = s->xtra[XTRA_STB5];
    do {
        // stb5 runs through the forward sweep, the backward sweep and on into the next repetition.
        // With sa = 1, sb = 0.5 and stb5 = 4, b5 becomes 3 and stb5 becomes -1.
        for (int k = 0; k < n; ++k) {
            s->b5[k + kb5i] = s->sa[k] + stb5 * s->sb[k];
            stb5 = s->b5[k + kb5i] - stb5;
        }
        // Counts i up from 1 to n so that k runs from n - 1 down to 0, overwriting the b5 values
        // of the forward sweep.
        for (int i = 1; i <= n; ++i) {
            const int k = n - i;
            s->b5[k + kb5i] = s->sa[k] + stb5 * s->sb[k];
            stb5 = s->b5[k + kb5i] - stb5;
        }
        lfk_test(s, p, c, 19);
    } while (p->rep_count < p->reps);
}

void kernel_20(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        const double dk = s->xtra[XTRA_DK], ss = s->xtra[XTRA_S], t = s->xtra[XTRA_T];
        double* xx = s->xx;
        for (int k = 0; k < n; ++k) {
            const double di = s->y[k] - s->g[k] / (xx[k] + dk);
            // The default 0.2 stands when di is zero, which avoids the division, and it is not
            // limited. Otherwise the quotient is capped at t first and then raised to at least ss,
            // so ss wins should the two limits cross.
            double dn = 0.2;
            if (di != 0.0) {
                dn = s->z[k] / di;
                if (dn > t)
                    dn = t;
                if (ss > dn)
                    dn = ss;
            }
            s->x[k] = ((s->w[k] + s->v[k] * dn) * xx[k] + s->u[k]) / (s->vx[k] + s->v[k] * dn);
            // The next step reads this element, so the loop is strictly serial and xx needs n + 1
            // values. It moves the fraction dn from xx[k] towards x[k]: from 2 towards 4 with dn =
            // 0.2 gives 2.4.
            xx[k + 1] = (s->x[k] - xx[k]) * dn + xx[k];
        }
        lfk_test(s, p, c, 20);
    } while (p->rep_count < p->reps);
}

void kernel_21(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    do {
        // Adds a matrix product onto px, which is not cleared, so repetitions accumulate. Every
        // element receives its terms in ascending k; a loop exchange that changed that order could
        // change the rounding.
        for (int k = 0; k < 25; ++k)
            for (int i = 0; i < 25; ++i)
                for (int j = 0; j < n; ++j)
                    s->px[j][i] = s->px[j][i] + s->vy[k][i] * s->cx[j][k];
        lfk_test(s, p, c, 21);
    } while (p->rep_count < p->reps);
}

void kernel_22(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    s->xtra[XTRA_EXPMAX] = 20.0;
    // Makes the last quotient about 0.99 * 20 = 19.8, keeping that exponent moderate. Once is
    // enough, because the loop changes neither u nor v.
    s->u[n - 1] = (0.99 * s->xtra[XTRA_EXPMAX]) * s->v[n - 1];
    do {
        for (int k = 0; k < n; ++k) {
            s->y[k] = s->u[k] / s->v[k];
            // A quotient of zero would make this divisor zero, so u as well as v must be nonzero.
            s->w[k] = s->x[k] / (exp(s->y[k]) - 1.0);
        }
        lfk_test(s, p, c, 22);
    } while (p->rep_count < p->reps);
}

void kernel_23(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    auto& za = s->za;
    do {
        for (int j = 1; j <= 5; ++j) {
            // Updates in place: the neighbours at j - 1 and k - 1 already have their new values
            // while those at j + 1 and k + 1 still have the old ones, so the sweep order is part
            // of the result.
            for (int k = 1; k < n; ++k) {
                const double qa = za[j + 1][k] * s->zr[j][k] + za[j - 1][k] * s->zb[j][k] +
                                  za[j][k + 1] * s->zu[j][k] + za[j][k - 1] * s->zv[j][k] +
                                  s->zz[j][k];
                // Moves 0.175 of the way towards qa: from 2 with qa = 4 the element becomes 2.35.
                za[j][k] = za[j][k] + 0.175 * (qa - za[j][k]);
            }
        }
        lfk_test(s, p, c, 23);
    } while (p->rep_count < p->reps);
}

void kernel_24(lfk_space* s, lfk_params* p, lfk_check* c) {
    const int n = p->n;
    // Plants a very low value in the middle, so the search has to replace its candidate at least
    // once when n is above 1 and the other values are ordinary.
    s->x[n / 2] = -1.0e10;
    do {
        int m = 0;
        // The strict comparison keeps the first of equal minima: 3, 1, 1 gives index 1.
        for (int k = 1; k < n; ++k)
            if (s->x[m] > s->x[k])
                m = k;
        // Without this store the result of the search would be unused and a compiler could drop
        // the loop. The index is 0-based.
        p->k24_min_index = m;
        lfk_test(s, p, c, 24);
    } while (p->rep_count < p->reps);
}

}  // namespace

// Maps the 1-based kernel number to its function, each of which runs its whole repetition loop
// before returning. The caller must have prepared space and params for that same kernel.
void lfk_measure_kernel(lfk_space* space, lfk_params* params, lfk_check* check, int k) {
    switch (k) {
        case 1:
            kernel_1(space, params, check);
            break;
        case 2:
            kernel_2(space, params, check);
            break;
        case 3:
            kernel_3(space, params, check);
            break;
        case 4:
            kernel_4(space, params, check);
            break;
        case 5:
            kernel_5(space, params, check);
            break;
        case 6:
            kernel_6(space, params, check);
            break;
        case 7:
            kernel_7(space, params, check);
            break;
        case 8:
            kernel_8(space, params, check);
            break;
        case 9:
            kernel_9(space, params, check);
            break;
        case 10:
            kernel_10(space, params, check);
            break;
        case 11:
            kernel_11(space, params, check);
            break;
        case 12:
            kernel_12(space, params, check);
            break;
        case 13:
            kernel_13(space, params, check);
            break;
        case 14:
            kernel_14(space, params, check);
            break;
        case 15:
            kernel_15(space, params, check);
            break;
        case 16:
            kernel_16(space, params, check);
            break;
        case 17:
            kernel_17(space, params, check);
            break;
        case 18:
            kernel_18(space, params, check);
            break;
        case 19:
            kernel_19(space, params, check);
            break;
        case 20:
            kernel_20(space, params, check);
            break;
        case 21:
            kernel_21(space, params, check);
            break;
        case 22:
            kernel_22(space, params, check);
            break;
        case 23:
            kernel_23(space, params, check);
            break;
        case 24:
            kernel_24(space, params, check);
            break;
        // A number outside 1 to 24 runs nothing and leaves space, params and check untouched.
        default:
            break;
    }
}

void lfk_kernels(lfk_space* space, lfk_params* params, lfk_check* check,
                 const kernel_progress* progress) {
    // Clears the row of the current pass, so params->pass must be a valid row before the call; the
    // rows of other passes keep their checksums.
    for (int k = 0; k < LFK_COLUMNS; ++k)
        params->checksum[params->pass][k] = 0.0;
    // The kernels share arrays such as x, px, za and xtra and overwrite them, so setup must come
    // before each measurement. The progress pair goes to lfk_setup and not to the kernels.
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        lfk_setup(space, params, k, progress);
        lfk_measure_kernel(space, params, check, k);
    }
}

}  // namespace LFK_NAMESPACE
