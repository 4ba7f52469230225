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

    /** m samples (at most maxRun): records in[j] (the reverb's mono output of the sample before)
        and gives the shifted sample out[j]. The run is recorded first, then read on lanes: a head
        reads half a sample back or more (its offset is a multiple of 0.5), or at an offset of 0
        the write position itself with the sample after it at weight 0, so what the run records
        after a sample changes nothing read for it. */
    void process (const float* in, float* out, int m) noexcept
    {
        const float h = windowLength;
        float offsetA = headOffset; // a local copy stays in a register
        line.forEachWritePosition (m,
                                   [&] (int j, float w)
                                   {
                                       offsetA = moved (offsetA, h);
                                       float offsetB = offsetA + 0.5f * h;
                                       if (offsetB >= h)
                                           offsetB -= h;
                                       offset[0][j] = offsetA;
                                       offset[1][j] = offsetB;
                                       position[0][j] = w - offsetA;
                                       position[1][j] = w - offsetB;
                                   });
        headOffset = offsetA;
        line.writeRun (in, m);
        line.readRun (position[0], tap[0], m);
        line.readRun (position[1], tap[1], m);
        for (int j = 0; j < m; ++j)
            out[j] = tap[0][j] * triangularWindow (offset[0][j], h) + tap[1][j] * triangularWindow (offset[1][j], h);
    }

    /** The largest sample the buffer holds. */
    float residue() const noexcept { return line.peak(); }

    /** n samples on without recording: the heads move, the buffer moves on. The offset is a
        multiple of 0.5 below 2^22, so n steps of -1 and at most one wrap (n below the window) are
        exact at once. */
    void rest (int n) noexcept
    {
        if (static_cast<float> (n) < windowLength)
        {
            headOffset -= static_cast<float> (n) * (pitchRatio - 1.0f);
            if (headOffset < 0.0f)
                headOffset += windowLength;
        }
        else
            for (int i = 0; i < n; ++i)
                headOffset = moved (headOffset, windowLength);
        line.skip (n);
    }

    /** The window H, samples. */
    float window() const noexcept { return windowLength; }

private:
    /** Head A's offset one sample on, in a window of h. */
    static float moved (float offset, float h) noexcept
    {
        offset += 1.0f - pitchRatio;
        if (offset >= h)
            offset -= h;
        else if (offset < 0.0f)
            offset += h;
        return offset;
    }

    static constexpr float pitchRatio = 2.0f;
    DelayLine line;
    /** A run's head offsets, read positions and taps, heads A and B. */
    float offset[2][maxRun] {}, position[2][maxRun] {}, tap[2][maxRun] {};
    float headOffset = 0.0f;
    float windowLength = 1024.0f;
};
} // namespace sv
