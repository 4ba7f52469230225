#pragma once

namespace sv::avx2
{
// Kernels built for AVX2 (in Avx2.cpp, the one file compiled for it). Each does the whole groups
// of eight among n values and returns how many it did; the rest is the caller's. Bit for bit what
// the baseline's lanes give. Call them only where `available` (MathPolicy.h) is true.

/** The fast tanh in place. */
int tanh (float* x, int n) noexcept;

/** readFractional (buffer, length, positions[j]) into out[j]. */
int readRun (const float* buffer, int length, const float* positions, float* out, int n) noexcept;
} // namespace sv::avx2
