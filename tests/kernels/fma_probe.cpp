// Compiled with fused multiply-adds on: the object whose fused multiply-add
// the kernels' object-code check must find, so that the check is known to
// work. With KESTRIVAL_FMA_PROBE_LOOP, a loop that the vectorizer turns into
// vector fused multiply-adds and nothing else of the kind.
#if defined(KESTRIVAL_FMA_PROBE_LOOP)
void fma_probe_loop(double* __restrict y, const double* __restrict a, const double* __restrict b,
                    int n) {
    for (int i = 0; i < n; ++i)
        y[i] += a[i] * b[i];
}
#else
double fma_probe(double a, double b, double c) {
    return __builtin_fma(a, b, c);
}
#endif
