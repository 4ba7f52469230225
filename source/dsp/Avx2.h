#pragma once

// Kernels built for AVX2 (in Avx2.cpp, the one file compiled for it). Each does the whole groups
// of eight among n values and returns how many it did; the rest is the caller's. Bit for bit what
// the baseline's lanes give. Call them only where `avx2::available` (MathPolicy.h) is true. On
// other processors there are none: `available` is false when compiling, and these do nothing.
namespace sv::avx2
{
#if defined(__x86_64__) || defined(__i386__)
/** The fast tanh in place. */
int tanh (float* x, int n) noexcept;

/** readFractional (buffer, length, positions[j]) into out[j]. */
int readRun (const float* buffer, int length, const float* positions, float* out, int n) noexcept;
#else
inline int tanh (float*, int) noexcept { return 0; }
inline int readRun (const float*, int, const float*, float*, int) noexcept { return 0; }
#endif
} // namespace sv::avx2
