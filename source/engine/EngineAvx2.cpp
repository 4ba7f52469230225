// The chain's block loop built for processors with AVX2. The rest of this file is built for the
// baseline instruction set like every other, so the stage code it shares with Engine.cpp is the
// same code in both; only processChunksAvx2 carries AVX2 instructions, with every call it makes
// inlined into it (gnu::flatten). What cannot be inlined (the C library, the AVX2 kernels, the
// delay line's reads) is called as it is. No FMA: every product and sum rounds as in the baseline
// build, so both give the same bits.

#include "ChainEngine.h"

namespace sv::chain
{
template <class Math>
void ChainEngine<Math>::processChunksAvx2 (float* left, float* right, int numSamples, float motionDepth) noexcept
{
    processChunksInline (left, right, numSamples, motionDepth);
}

template void ChainEngine<FastMath>::processChunksAvx2 (float*, float*, int, float) noexcept;
template void ChainEngine<ExactMath>::processChunksAvx2 (float*, float*, int, float) noexcept;
} // namespace sv::chain
