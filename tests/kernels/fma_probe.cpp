// Compiled with FMA instructions on: the object whose fused multiply-add the
// kernels' object-code check must find, so that the check is known to work.
double fma_probe(double a, double b, double c) {
    return __builtin_fma(a, b, c);
}
