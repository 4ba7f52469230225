#pragma once

namespace sv::avx2
{
/** The fast tanh in place over the whole groups of eight among n values, on AVX2; returns how many
    it did (the rest is the caller's). Bit for bit what FastMath's lanes give. Call it only where
    `available` is true. */
int tanh (float* x, int n) noexcept;

/** True when the processor and the operating system run AVX2. Read once, at load time. */
inline const bool available = []
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}();
} // namespace sv::avx2
