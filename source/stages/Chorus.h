#pragma once

#include "Settings.h"
#include "Stage.h"
#include "dsp/DelayLine.h"
#include "dsp/Lfo.h"

#include <algorithm>

namespace sv
{
/** Single-voice stereo chorus without feedback: one swept tap per channel, the right tap a quarter
    cycle ahead of the left. */
struct Chorus
{
    using Settings = ChorusSettings;
    static constexpr Mixing mixing = Mixing::crossfade;

    /** How far the right sweep runs ahead of the left, radians. */
    static constexpr float quarterCycle = 1.5707963f;

    /** Sizes both lines to 50 ms plus 8 samples and clears them. */
    void prepare (double newSampleRate);
    void update (const Settings& settings);

    /** The taps. A run is written first, then its taps are read: every tap is at least 4 ms back,
        and a run is short enough that no tap reaches a place the same run writes later. */
    template <class Math>
    [[gnu::always_inline]] inline void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        forEachRun (context.size, runLength,
                    [&] (int first, int m) SV_ALWAYS_INLINE { processRun (context, in, out, first, m); });
    }

    /** The largest sample the lines hold; a residue comes out at most as large. */
    float residue() const noexcept { return std::max (lineL.peak(), lineR.peak()); }
    static constexpr float residueGain() noexcept { return 1.0f; }
    /** n silent samples: the sweep turns, the lines move on. */
    void rest (int n) noexcept
    {
        sweep.advance (n);
        lineL.skip (n);
        lineR.skip (n);
    }

private:
    /** One run of m samples from `first` (see process). */
    template <class Math>
    [[gnu::always_inline]] inline void processRun (const Context<Math>&, Input in, Output out, int first,
                                                   int m) noexcept
    {
        // The sweep's phases first (at once where it can), then their sines as one run.
        sweep.advance (positionL, m);
        lineL.forEachWritePosition (m,
                                    [&] (int j, float position)
                                    {
                                        writeAt[j] = position;
                                        positionR[j] = positionL[j] + quarterCycle;
                                    });
        Math::sin (positionL, m);
        Math::sin (positionR, m);
        for (int j = 0; j < m; ++j)
        {
            positionL[j] = writeAt[j] - (baseSamples + depthSamples * positionL[j]);
            positionR[j] = writeAt[j] - (baseSamples + depthSamples * positionR[j]);
        }
        lineL.writeRun (in.left + first, m);
        lineR.writeRun (in.right + first, m);
        lineL.readRun (positionL, out.left + first, m);
        lineR.readRun (positionR, out.right + first, m);
    }

    double sampleRate = 44100.0;
    DelayLine lineL;
    DelayLine lineR;
    Lfo sweep;
    float depthSamples = 0.0f;
    float baseSamples = 0.0f;
    /** Samples per run (see process). Set in prepare. */
    int runLength = 1;
    float writeAt[maxRun] {}, positionL[maxRun] {}, positionR[maxRun] {};
};
} // namespace sv
