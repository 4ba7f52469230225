#pragma once

#include "DspHelpers.h"

namespace sv
{
/** Octave-up pitch shifter for the reverb's shimmer: records the reverb's mono output and plays it
    through two heads that run at twice the recording speed, half a window apart, crossfaded by
    triangular windows that sum to 1. */
struct ShimmerShifter
{
    std::vector<float> shimmerBuffer;
    int shimmerLength = 2048;
    int shimmerWrite = 0;
    float headOffset = 0.0f;
    float windowLength = 1024.0f;
    float pitchRatio = 2.0f;
    /** The reverb's mono output of the previous sample, recorded at the next call of process. */
    float feedSample = 0.0f;

    /** Buffer of max(0.1 s, 2048) samples; the window H is half of it. */
    void prepare (double sampleRate);

    float process() noexcept
    {
        const float h = windowLength;
        const int w = shimmerWrite;
        shimmerBuffer[static_cast<size_t> (w)] = feedSample;

        headOffset += 1.0f - pitchRatio;
        if (headOffset >= h)
            headOffset -= h;
        else if (headOffset < 0.0f)
            headOffset += h;

        float offsetB = headOffset + 0.5f * h;
        if (offsetB >= h)
            offsetB -= h;

        const float write = static_cast<float> (w);
        const float a = readFractional (shimmerBuffer.data(), shimmerLength, write - headOffset);
        const float b = readFractional (shimmerBuffer.data(), shimmerLength, write - offsetB);
        const float wA = 1.0f - std::abs (2.0f * headOffset / h - 1.0f);
        const float wB = 1.0f - std::abs (2.0f * offsetB / h - 1.0f);

        if (++shimmerWrite == shimmerLength)
            shimmerWrite = 0;

        return a * wA + b * wB;
    }
};
} // namespace sv
