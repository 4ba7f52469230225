// The kernels on eight lanes of AVX2. This file alone is compiled for AVX2 (without FMA, so every
// product and sum rounds as in the baseline lanes). It instantiates the kernels' templates on the
// native 256-bit lane type, which the baseline code never uses, and every function it inlines is
// always inlined, so none of its code can stand in for a baseline function at link time. Called
// only on processors that have AVX2.

#include "Avx2.h"
#include "Interpolation.h"
#include "TanhKernel.h"

namespace sv::avx2
{
namespace
{
    namespace stdx = std::experimental;
    using V = stdx::native_simd<float>;
    static_assert (V::size() == 8, "this file is compiled for AVX2");
} // namespace

int tanh (float* x, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        tanhKernel::tanh (V (x + i, stdx::element_aligned)).copy_to (x + i, stdx::element_aligned);
    return i;
}

int readRun (const float* buffer, int length, const float* positions, float* out, int n) noexcept
{
    return readFractionalLanes<V> (buffer, length, positions, out, n);
}
} // namespace sv::avx2
