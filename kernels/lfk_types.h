// Records of the kernel suite: the workspace the 24 kernels work on, the
// parameter block that carries one worker's measurement state, and the check
// block. They are plain data with no member functions, so the one definition
// serves both builds of the suite; every function that works on them lives in
// the build's own namespace (see lfk_suite.h).
#pragma once

#include <cstdint>

#include "kernels/kernel_job.h"

// Where the suite reads its clock. A null `tick` means the platform's
// high-resolution clock; a test puts its own millisecond tick here to drive
// the calibration.
struct lfk_clock {
    std::uint64_t (*tick)(void* user);
    void* user;
};

// Tables are indexed [pass][kernel]: PASS_COUNT rows, and a column for each
// kernel number 0 to 24, column 0 belonging to no kernel.
constexpr int LFK_COLUMNS = KERNEL_COUNT + 1;

// Slots of lfk_space::xtra, the named scalars of the kernels.
enum lfk_xtra_slot : int {
    XTRA_A11 = 1,
    XTRA_A12 = 2,
    XTRA_A13 = 3,
    XTRA_A21 = 4,
    XTRA_A22 = 5,
    XTRA_A23 = 6,
    XTRA_A31 = 7,
    XTRA_A32 = 8,
    XTRA_A33 = 9,
    XTRA_C0 = 12,
    XTRA_DK = 15,
    XTRA_DM22 = 16,
    XTRA_DM23 = 17,
    XTRA_DM24 = 18,
    XTRA_DM25 = 19,
    XTRA_DM26 = 20,
    XTRA_DM27 = 21,
    XTRA_DM28 = 22,
    XTRA_EXPMAX = 26,
    XTRA_FLX = 27,
    XTRA_Q = 28,
    XTRA_R = 30,
    XTRA_S = 32,
    XTRA_SIG = 34,
    XTRA_STB5 = 35,
    XTRA_T = 36,
    XTRA_XNM = 39,
};

// The data of the 24 kernels. Row-major; the integer arrays ix, ir, zone, e and
// f hold 1-based values. Allocated zeroed once per worker and never cleared
// again: what the initialization does not write keeps its earlier value.
struct lfk_space {
    double u[1001];
    double v[1001];
    double w[1001];
    double x[1001];
    double y[1001];
    double z[1024];  // only z[0..1000] are filled; kernel 1 reads the zero tail
    double g[1001];
    double du1[101], du2[101], du3[101];
    double grd[1001];
    double dex[1001];
    double xi[1001];
    double ex[1001];
    double ex1[1001], dex1[1001];
    double vx[1001];
    double xx[1001];
    double rx[1001];
    double rh[2048];
    double vsp[101], vstp[101];
    double vxne[101];
    double vxnd[101];
    double ve3[101];
    double vlr[101], vlin[101];
    double b5[101];
    double plan[300];
    double d[300];
    double sa[101], sb[101];
    double p[512][4];
    double px[101][25];
    double cx[101][25];
    double vy[25][101];
    double vh[7][101], vf[7][101], vg[7][101];
    double vs[7][101];
    double za[7][101];
    double zp[7][101], zq[7][101];
    double zr[7][101];
    double zm[7][101];
    double zb[7][101];
    double zu[7][101], zv[7][101], zz[7][101];
    double b[64][64];
    double c[64][64];
    double h[64][64];
    double u1[2][101][5], u2[2][101][5], u3[2][101][5];
    double xtra[40];
    std::int32_t e[96], f[96];
    std::int32_t ix[1001];
    std::int32_t ir[1001];
    std::int32_t zone[301];
    // Saved copies, taken by the initialization, from which the kernel test
    // restores what a kernel changes in place between its series.
    double x0[1001];
    double w0[1001];
    double px0[101][25];
    double p0[512][4];
    double h0[64][64];
    double rh0[2048];
    double vxne0[101];
    double zr0[7][101], zu0[7][101], zv0[7][101], zz0[7][101], za0[7][101];
    double stb50;
    double xx0;
};

// One worker's measurement state. Tables are indexed [pass][kernel].
struct lfk_params {
    std::int32_t n;          // loop length of the current kernel
    std::int32_t reps;       // repetitions per series (overhead measurement: test calls per try)
    std::int32_t pass_mult;  // pass multiplier
    double flops_per_iter;
    double checksum[PASS_COUNT][LFK_COLUMNS];
    double kernel_time[PASS_COUNT][LFK_COLUMNS];   // net seconds: test calls taken out
    double kernel_gross[PASS_COUNT][LFK_COLUMNS];  // seconds as the clock read them
    double kernel_rate[PASS_COUNT][LFK_COLUMNS];
    double kernel_flops[PASS_COUNT][LFK_COLUMNS];
    double test_overhead;       // seconds per kernel-test call
    std::int32_t rep_count;     // repetitions done in the current series
    std::int32_t series_count;  // series of the current kernel completed so far
    std::int32_t calib_state;   // try counter of the calibration loop: -20 up to 0
    std::int32_t nseries[PASS_COUNT][LFK_COLUMNS];
    std::int32_t k16_probes;
    std::int32_t k16_far_probes;
    std::int32_t k16_section;
    std::int32_t k16_zone_value;
    std::int32_t pass;
    std::int32_t k16_length;  // kernel 16's loop length in the current pass
    std::int32_t k24_min_index;
    double start_time;
    lfk_clock clock;  // the tick source; zeroed means the platform's tick
};

struct lfk_check {
    double target_time;  // seconds the timed run of each kernel is to last
};

// What the checksum run hands back: per pass and kernel, the checksum and the
// flop count of that pass (column 0 unused).
struct lfk_checksum_table {
    double checksum[PASS_COUNT][LFK_COLUMNS];
    double flops[PASS_COUNT][LFK_COLUMNS];
};
