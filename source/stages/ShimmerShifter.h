#pragma once

#include "CircularLine.h"

namespace sv
{
/** Octave-up pitch shifter for the reverb's shimmer: records the reverb's mono output and plays it
    through two heads that run at twice the recording speed, half a window apart, crossfaded by
    triangular windows that sum to 1. */
struct ShimmerShifter
{
    CircularLine line;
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
        line.write (feedSample);

        headOffset += 1.0f - pitchRatio;
        if (headOffset >= h)
            headOffset -= h;
        else if (headOffset < 0.0f)
            headOffset += h;

        float offsetB = headOffset + 0.5f * h;
        if (offsetB >= h)
            offsetB -= h;

        const float a = line.read (headOffset);
        const float b = line.read (offsetB);
        const float wA = triangularWindow (headOffset, h);
        const float wB = triangularWindow (offsetB, h);
        line.advance();

        return a * wA + b * wB;
    }
};
} // namespace sv
