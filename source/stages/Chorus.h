#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"

#include <algorithm>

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

    /** How far the right sweep runs ahead of the left, radians. */
    static constexpr float quarterCycle = 1.5707963f;

    /** The longest run of samples processed together (see process). */
    static constexpr int maxRun = 64;
    /** Samples per run: short enough that no tap of a run reaches a place the same run writes
        later (the longest delay, 20 ms, plus the run stays inside the line). Set in prepare. */
    int runLength = 1;

    /** amount is the smoothed chorus mix: 0 passes the input exactly. */
    template <class Math = ExactMath> Stereo process (float wL, float wR, float amount) noexcept
    {
        process<Math> (&wL, &wR, &amount, 1);
        return { wL, wR };
    }

    /** numSamples in place, with the smoothed chorus mix per sample. A run is written first, then
        its taps are read: every tap is at least 4 ms back, so this is the same arithmetic as one
        sample at a time. */
    template <class Math = ExactMath>
    void process (float* left, float* right, const float* amount, int numSamples) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            const int m = std::min (runLength, numSamples - done);
            float* wL = left + done;
            float* wR = right + done;

            int w = lineL.writeIndex;
            for (int j = 0; j < m; ++j)
            {
                phase += phaseIncrement;
                if (phase > twoPi)
                    phase -= twoPi;
                const float position = static_cast<float> (w);
                positionL[j] = position - (baseSamples + depthSamples * Math::sin (phase));
                positionR[j] = position - (baseSamples + depthSamples * Math::sin (phase + quarterCycle));
                if (++w == lineL.length)
                    w = 0;
            }
            lineL.copyRun (wL, m);
            lineR.copyRun (wR, m);
            lineL.readRun (positionL, tapL, m);
            lineR.readRun (positionR, tapR, m);

            for (int j = 0; j < m; ++j)
            {
                const float a = amount[done + j];
                wL[j] = wL[j] + a * (tapL[j] - wL[j]);
                wR[j] = wR[j] + a * (tapR[j] - wR[j]);
            }
            done += m;
        }
    }

private:
    float positionL[maxRun] {}, positionR[maxRun] {}, tapL[maxRun] {}, tapR[maxRun] {};
};
} // namespace sv
