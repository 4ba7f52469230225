// The fast tanh on eight lanes of AVX2. This file alone is compiled for AVX2 (without FMA, so every
// product and sum rounds as in the baseline lanes). It instantiates the one tanh kernel on the
// native 256-bit lane type, which the baseline code never uses, so none of its code can stand in
// for a baseline function at link time. Called only on processors that have AVX2.

#include "TanhAvx2.h"
#include "TanhKernel.h"

namespace sv::avx2
{
int tanh (float* x, int n) noexcept
{
    using V = tanhKernel::stdx::native_simd<float>;
    static_assert (V::size() == 8, "this file is compiled for AVX2");
    int i = 0;
    for (; i + 8 <= n; i += 8)
        tanhKernel::tanh (V (x + i, tanhKernel::stdx::element_aligned))
            .copy_to (x + i, tanhKernel::stdx::element_aligned);
    return i;
}
} // namespace sv::avx2
