// The processor screen's case: one kernel at one pass on one round's data,
// repeated one repetition at a time, every repetition's outputs reduced to a
// 64-bit value and compared with the agreeing ones. The kernels and the
// kernel test run exactly as in a timed run; the checking happens between
// the calls, so a benchmark's timed loops carry none of it.
#include <math.h>

#include <cstdint>
#include <cstring>

#include "kernels/lfk_suite.h"
#include "platform/platform.h"

#ifndef LFK_NAMESPACE
#error "LFK_NAMESPACE must name the build's namespace"
#endif

namespace LFK_NAMESPACE {
namespace {

// One stretch of a kernel's outputs: count doubles, stride apart.
struct region {
    const double* first;
    int count;
    int stride;
};

constexpr int MOST_REGIONS = 8;

struct outputs {
    region part[MOST_REGIONS];
    int parts = 0;
    // Integer results (kernels 16 and 24) as doubles, refreshed after each
    // repetition: every one is a whole number well inside 2^53.
    double whole[4];
    int wholes = 0;

    void add(const double* first, int count, int stride = 1) {
        part[parts++] = region{first, count, stride};
    }
};

// What kernel k writes, as far as anything reads it afterwards.
outputs outputs_of(const lfk_space* s, const lfk_params* p, int k) {
    const int n = p->n;
    outputs o;
    switch (k) {
        case 1:
        case 5:
        case 7:
        case 11:
        case 12:
            o.add(s->x, n);
            break;
        case 2:
            o.add(s->x, 2 * n);
            break;
        case 3:
            o.add(&s->xtra[XTRA_Q], 1);
            break;
        case 4:
            o.add(&s->x[5], 3, 400);
            break;
        case 6:
            o.add(s->w, n);
            break;
        case 8:
            o.add(&s->u1[1][0][0], 505);
            o.add(&s->u2[1][0][0], 505);
            o.add(&s->u3[1][0][0], 505);
            break;
        case 9:
            o.add(&s->px[0][0], n, 25);
            break;
        case 10:
        case 21:
            o.add(&s->px[0][0], 25 * n);
            break;
        case 13:
            o.add(&s->p[0][0], 4 * n);
            o.add(&s->h[0][0], 64 * 64);
            break;
        case 14:
            o.add(s->vx, n);
            o.add(s->xx, n);
            o.add(s->rx, n);
            o.add(s->rh, 2048);
            break;
        case 15:
            o.add(&s->vy[0][0], 7 * 101);
            o.add(&s->vs[0][0], 7 * 101);
            o.add(&s->xtra[XTRA_R], 7);
            break;
        case 16:
            o.wholes = 4;
            break;
        case 17:
            o.add(s->vxne, n);
            o.add(s->vxnd, n);
            o.add(s->ve3, n);
            o.add(&s->xtra[XTRA_XNM], 1);
            break;
        case 18:
            o.add(&s->za[0][0], 7 * 101);
            o.add(&s->zb[0][0], 7 * 101);
            o.add(&s->zu[0][0], 7 * 101);
            o.add(&s->zv[0][0], 7 * 101);
            o.add(&s->zr[0][0], 7 * 101);
            o.add(&s->zz[0][0], 7 * 101);
            break;
        case 19:
            o.add(s->b5, n);
            o.add(&s->xtra[XTRA_STB5], 1);
            break;
        case 20:
            o.add(s->x, n);
            o.add(s->xx, n + 1);
            break;
        case 22:
            o.add(s->y, n);
            o.add(s->w, n);
            break;
        case 23:
            o.add(&s->za[0][0], 7 * 101);
            break;
        case 24:
            o.wholes = 1;
            break;
        default:
            break;
    }
    if (o.wholes > 0)
        o.add(o.whole, o.wholes);
    return o;
}

// The output element the test seam's fault flips: the first one kernel k
// writes in every repetition, so that the fault lasts one repetition, as a
// processor's wrong result does, and is not left behind in the data.
int seam_element(int k, int n) {
    switch (k) {
        case 2:
            return n + 1;
        case 5:
        case 6:
            return 1;
        case 8:
            return 6;  // u1[1][1][1]
        case 10:
            return 4;  // px[0][4]
        case 15:
        case 18:
        case 23:
            return 102;  // row 1, column 1
        case 17:
            return n - 1;
        default:
            return 0;
    }
}

double* element_at(const outputs& o, int index) {
    for (int r = 0; r < o.parts; ++r) {
        if (index < o.part[r].count)
            return const_cast<double*>(o.part[r].first + index * o.part[r].stride);
        index -= o.part[r].count;
    }
    return const_cast<double*>(o.part[0].first);
}

void refresh_wholes(outputs* o, const lfk_params* p, int k) {
    if (k == 16) {
        o->whole[0] = static_cast<double>(p->k16_probes);
        o->whole[1] = static_cast<double>(p->k16_far_probes);
        o->whole[2] = static_cast<double>(p->k16_zone_value);
        o->whole[3] = static_cast<double>(p->k16_section);
    } else if (k == 24) {
        o->whole[0] = static_cast<double>(p->k24_min_index);
    }
}

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The sum, modulo 2^64, of the outputs' bit patterns. Any one flipped bit
// changes it (by plus or minus a power of two), and the additions may come in
// any order, so the compiler vectorizes them.
std::uint64_t value_of(const outputs& o) {
    std::uint64_t sum = 0;
    for (int r = 0; r < o.parts; ++r) {
        const region& part = o.part[r];
        if (part.stride == 1) {
            for (int i = 0; i < part.count; ++i)
                sum += bits_of(part.first[i]);
        } else {
            for (int i = 0; i < part.count; ++i)
                sum += bits_of(part.first[i * part.stride]);
        }
    }
    return sum;
}

void copy_of(const outputs& o, std::vector<double>* into) {
    into->clear();
    for (int r = 0; r < o.parts; ++r)
        for (int i = 0; i < o.part[r].count; ++i)
            into->push_back(o.part[r].first[i * o.part[r].stride]);
}

// The first element whose bits differ; -1 when none does.
int first_difference(const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (bits_of(a[i]) != bits_of(b[i]))
            return static_cast<int>(i);
    return a.size() == b.size() ? -1 : static_cast<int>(a.size() < b.size() ? a.size() : b.size());
}

bool all_finite(const std::vector<double>& values) {
    for (double v : values)
        if (!isfinite(v))
            return false;
    return true;
}

// A well-mixed 64-bit number from its input (the SplitMix64 finalizer).
std::uint64_t mixed(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Scales every element by a factor within 1 +- 2^-10, drawn from the seed,
// the round, the array and the element: other operands' bit patterns reach
// the arithmetic units, while every value stays within a thousandth of the
// standard one, where the kernels expect it. Integer arithmetic and one
// rounded multiplication each, so every build and level computes the same.
void perturb(double* values, int count, std::uint64_t stream) {
    for (int i = 0; i < count; ++i) {
        const std::uint64_t h = mixed(stream ^ (static_cast<std::uint64_t>(i) * 0xd6e8feb86659fd93ULL));
        const double unit = static_cast<double>(h >> 11) * 0x1.0p-53;  // [0, 1)
        const double factor = 1.0 + (unit - 0.5) * 0x1.0p-9;
        values[i] = values[i] * factor;
    }
}

template <class T>
double* flat(T& array) {
    return reinterpret_cast<double*>(&array);
}

}  // namespace

// The data of a perturbed round. Left as they are: the integer index arrays,
// kernel 14's grd, ex and dex (its cell numbers come from them, and the
// standard values keep every cell inside rh), kernel 16's search tables
// (plan, d, zone), the particles' coordinates (p, whose cells index other
// arrays) and the named scalars; z's zero tail stays zero.
void lfk_screen_perturb(lfk_space* s, std::uint64_t seed, std::uint32_t round) {
    const std::uint64_t base = mixed(mixed(seed) ^ (static_cast<std::uint64_t>(round) << 1));
    struct array {
        double* first;
        int count;
    };
    const array arrays[] = {
        {s->u, 1001},           {s->v, 1001},           {s->w, 1001},
        {s->x, 1001},           {s->y, 1001},           {s->z, 1001},
        {s->g, 1001},           {s->du1, 101},          {s->du2, 101},
        {s->du3, 101},          {s->xi, 1001},
        {s->ex1, 1001},         {s->dex1, 1001},
        {s->vx, 1001},          {s->xx, 1001},          {s->rx, 1001},
        {s->rh, 2048},          {s->vsp, 101},          {s->vstp, 101},
        {s->vxne, 101},         {s->vxnd, 101},         {s->ve3, 101},
        {s->vlr, 101},          {s->vlin, 101},         {s->b5, 101},
        {s->sa, 101},           {s->sb, 101},           {flat(s->px), 101 * 25},
        {flat(s->cx), 101 * 25}, {flat(s->vy), 25 * 101}, {flat(s->vh), 7 * 101},
        {flat(s->vf), 7 * 101}, {flat(s->vg), 7 * 101}, {flat(s->vs), 7 * 101},
        {flat(s->za), 7 * 101}, {flat(s->zp), 7 * 101}, {flat(s->zq), 7 * 101},
        {flat(s->zr), 7 * 101}, {flat(s->zm), 7 * 101}, {flat(s->zb), 7 * 101},
        {flat(s->zu), 7 * 101}, {flat(s->zv), 7 * 101}, {flat(s->zz), 7 * 101},
        {flat(s->b), 64 * 64},  {flat(s->c), 64 * 64},  {flat(s->h), 64 * 64},
        {flat(s->u1), 2 * 101 * 5}, {flat(s->u2), 2 * 101 * 5}, {flat(s->u3), 2 * 101 * 5},
    };
    std::uint64_t stream = base;
    for (const array& a : arrays) {
        stream = mixed(stream);
        perturb(a.first, a.count, stream);
    }
}

void lfk_screen_case_run(lfk_screen_work* work, lfk_screen_case* c) {
    lfk_space* space = work->space.get();
    lfk_params* params = work->params.get();
    lfk_check* check = work->check.get();
    const int k = c->kernel;
    const int pass = c->pass;
    params->clock = lfk_clock{nullptr, nullptr};
    params->pass = pass;
    params->pass_mult = c->pass_mult;
    params->test_overhead = 0;
    lfk_setup(space, params, k, nullptr);
    if (c->round > 0) {
        lfk_screen_perturb(space, c->seed, c->round);
        // The kernels' own adjustments of their data after the fill.
        const int n = params->n;
        if (k == 22)
            space->u[n - 1] = (0.99 * space->xtra[XTRA_EXPMAX]) * space->v[n - 1];
        if (k == 24)
            space->x[n / 2] = -1.0e10;
        lfk_save_copies(space);
    }
    c->planned = c->repetitions > 0 ? c->repetitions : params->reps;
    c->done = 0;
    c->miscompare_count = 0;
    c->miscompares.clear();
    c->finite = true;
    outputs o = outputs_of(space, params, k);

    std::uint64_t reference = 0;
    std::uint64_t suspect = 0;
    bool suspected = false;  // the last repetition disagreed and waits for the next
    const auto keep = [&](std::int64_t repetition, const std::vector<double>& expected,
                          const std::vector<double>& actual) {
        c->miscompare_count = c->miscompare_count + 1;
        if (c->miscompares.size() >= LFK_SCREEN_KEPT)
            return;
        const int at = first_difference(expected, actual);
        lfk_screen_miscompare m;
        m.repetition = repetition;
        m.element = at < 0 ? 0 : at;
        m.expected = at >= 0 && static_cast<std::size_t>(at) < expected.size() ? expected[at] : 0;
        m.actual = at >= 0 && static_cast<std::size_t>(at) < actual.size() ? actual[at] : 0;
        m.seconds = platform::monotonic_seconds();
        c->miscompares.push_back(m);
    };

    for (std::int64_t rep = 0; rep < c->planned; ++rep) {
        if (c->stop != nullptr && c->stop->load(std::memory_order_relaxed))
            break;
        if (c->deadline > 0 && platform::monotonic_seconds() >= c->deadline)
            break;
        params->reps = 1;
        params->rep_count = 0;
        params->series_count = 0;
        params->nseries[pass][k] = 1;
        params->start_time = 0;
        lfk_measure_kernel(space, params, check, k);
        refresh_wholes(&o, params, k);
        // The test seam's fault: only a program built with the seam can ask
        // for one (engine/screen.h); every other passes none.
        if (c->fault != nullptr && c->fault->kernel == k && c->fault->pass == pass &&
            c->fault->round == c->round &&
            (c->fault->repetition < 0 || c->fault->repetition == rep)) {
            double* target = element_at(o, seam_element(k, params->n));
            const std::uint64_t bits =
                bits_of(*target) ^ (std::uint64_t{1} << (c->fault->bit & 63));
            std::memcpy(target, &bits, sizeof bits);
        }
        c->done = rep + 1;
        if (c->check) {
            const std::uint64_t value = value_of(o);
            if (rep == 0) {
                reference = value;
                copy_of(o, &work->reference);
                c->finite = all_finite(work->reference);
            } else if (suspected) {
                // The repetition before disagreed: this one says whether it
                // was that one (this agrees with the reference) or the first
                // (this agrees with it, and only the first stood against).
                if (value == reference) {
                    keep(rep - 1, work->reference, work->suspect);
                    suspected = false;
                } else if (value == suspect && rep == 2) {
                    keep(0, work->suspect, work->reference);
                    reference = suspect;
                    work->reference.swap(work->suspect);
                    suspected = false;
                } else {
                    keep(rep - 1, work->reference, work->suspect);
                    suspect = value;
                    copy_of(o, &work->suspect);
                }
            } else if (value != reference) {
                suspected = true;
                suspect = value;
                copy_of(o, &work->suspect);
            }
        }
        lfk_restore(space, params, k);
    }
    // The last repetition disagreed and none came after it: the reference is
    // what the earlier ones agreed on.
    if (suspected)
        keep(c->done - 1, work->reference, work->suspect);
    c->value = reference;
    if (c->outputs != nullptr)
        *c->outputs = work->reference;
}

}  // namespace LFK_NAMESPACE
