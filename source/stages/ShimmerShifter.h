#pragma once

#include "dsp/DelayLine.h"

namespace sv
{
/** Octave-up pitch shifter for the reverb's shimmer: records the reverb's mono output and plays it
    through two heads that run at twice the recording speed, half a window apart, crossfaded by
    triangular windows that sum to 1. */
class ShimmerShifter
{
public:
    /** Buffer of max(0.1 s, 2048) samples; the window H is half of it. */
    void prepare (double sampleRate);

    /** Records x (the reverb's mono output of the previous sample) and returns the shifted
        sample. */
    float process (float x) noexcept
    {
        const float h = windowLength;
        line.write (x);
        moveHeads();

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

    /** The largest sample the buffer holds. */
    float residue() const noexcept { return line.peak(); }

    /** n samples on without recording: the heads move, the buffer moves on. The offset is a
        multiple of 0.5 below 2^22, so n steps of -1 and at most one wrap (n below the window) are
        exact at once. */
    void rest (int n) noexcept
    {
        if (n < windowLength)
        {
            headOffset -= static_cast<float> (n) * (pitchRatio - 1.0f);
            if (headOffset < 0.0f)
                headOffset += windowLength;
        }
        else
            for (int i = 0; i < n; ++i)
                moveHeads();
        line.skip (n);
    }

    /** The window H, samples. */
    float window() const noexcept { return windowLength; }

private:
    void moveHeads() noexcept
    {
        const float h = windowLength;
        headOffset += 1.0f - pitchRatio;
        if (headOffset >= h)
            headOffset -= h;
        else if (headOffset < 0.0f)
            headOffset += h;
    }

    static constexpr float pitchRatio = 2.0f;
    DelayLine line;
    float headOffset = 0.0f;
    float windowLength = 1024.0f;
};
} // namespace sv
