#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"

namespace sv
{
/** Single-voice stereo chorus without feedback: one swept tap per channel, the right tap a quarter
    cycle ahead of the left. */
struct StereoChorus
{
    CircularLine lineL;
    CircularLine lineR;
    double sampleRate = 44100.0;
    float phase = 0.0f;
    float phaseIncrement = 0.0f;
    float depthSamples = 0.0f;
    float baseSamples = 0.0f;

    /** Sizes both lines to 50 ms plus 8 samples and clears them. */
    void prepare (double newSampleRate);
    /** chorusRate in Hz (clamped to [0.01, 8]), chorusDepth in [0, 1]. */
    void update (float chorusRate, float chorusDepth);

    /** amount is the smoothed chorus mix: 0 passes the input exactly. */
    template <class Math = ExactMath>
    Stereo process (float wL, float wR, float amount) noexcept
    {
        lineL.write (wL);
        lineR.write (wR);

        phase += phaseIncrement;
        if (phase > twoPi)
            phase -= twoPi;

        const float delayL = baseSamples + depthSamples * Math::sin (phase);
        const float delayR = baseSamples + depthSamples * Math::sin (phase + 1.5707963f);
        const float tapL = lineL.read (delayL);
        const float tapR = lineR.read (delayR);
        lineL.advance();
        lineR.advance();

        return { wL + amount * (tapL - wL), wR + amount * (tapR - wR) };
    }
};
} // namespace sv
