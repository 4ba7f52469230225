#pragma once

namespace sv::avx2
{
/** The fast tanh in place over the whole groups of eight among n values, on AVX2; returns how many
    it did (the rest is the caller's). Bit for bit what FastMath's lanes give. Call it only where
    `available` (MathPolicy.h) is true. */
int tanh (float* x, int n) noexcept;
} // namespace sv::avx2
