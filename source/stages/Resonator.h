#pragma once

#include "Settings.h"
#include "Stage.h"
#include "dsp/DelayLine.h"
#include "dsp/Filters.h"

#include <array>

namespace sv
{
/** Six sympathetic strings tuned to a major chord over two octaves on the chosen root, all excited
    by the mono input, even strings panned left and odd strings right. Its output is the strings
    alone, added as a send. */
struct Resonator
{
    using Settings = ResonatorSettings;
    static constexpr Mixing mixing = Mixing::send;

    static constexpr int numStrings = 6;
    static constexpr std::array<int, numStrings> intervals { 0, 7, 12, 16, 19, 24 };
    static constexpr std::array<float, numStrings> detune { -1.0f, 0.6f, -0.4f, 0.8f, -0.7f, 0.5f };
    static constexpr float leftGain = 0.972370f;  // cos (0.15 pi/2)
    static constexpr float rightGain = 0.233445f; // sin (0.15 pi/2)
    /** The mono excitation is this much of the stereo sum. */
    static constexpr float excitationGain = 0.25f;
    /** Each loop's saturator: 1.4286 tanh (0.7 x), a small-signal gain just above 1 (1.00002). */
    static constexpr Saturator saturator { 0.7f, 1.4286f };
    /** The six strings' sum is halved. */
    static constexpr float outputGain = 0.5f;

    void prepare (double newSampleRate);
    /** Retuning never clears the strings. */
    void update (const Settings& settings);

    /** Line length per string in samples: 1/30 s plus 4, so no string tunes below 30 Hz. */
    int lineLength() const noexcept { return strings[0].line.size(); }
    /** A string's loop length in samples (its period). */
    float loopLength (int string) const noexcept { return strings[static_cast<size_t> (string)].loopLength; }

    /** Within a run the six loops read and filter every sample first, then all their saturators
        run as lanes, then they write: no read in a run sees that run's writes. */
    template <class Math>
    [[gnu::always_inline]] inline void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        forEachRun (context.size, runLength,
                    [&] (int first, int m) SV_ALWAYS_INLINE { processRun (context, in, out, first, m); });
    }

    /** The largest sample any string holds, its filter's memory included. */
    float residue() const noexcept
    {
        float r = 0.0f;
        for (const auto& s : strings)
            r = std::max ({ r, s.line.peak(), s.damping.residue() });
        return r;
    }

    /** How large the output can grow from strings holding at most r and an input of at most x,
        per unit of the larger (see update). */
    float residueGain() const noexcept { return residueGainValue; }

    /** n silent samples: the strings move on. */
    void rest (int n) noexcept
    {
        for (auto& s : strings)
            s.line.skip (n);
    }

private:
    /** One run of m samples from `first` (see process). */
    template <class Math>
    [[gnu::always_inline]] inline void processRun (const Context<Math>&, Input in, Output out, int first,
                                                   int m) noexcept
    {
        for (int j = 0; j < m; ++j)
            excitation[j] = excitationGain * (in.left[first + j] + in.right[first + j]);

        for (int i = 0; i < numStrings; ++i)
        {
            const auto& s = strings[static_cast<size_t> (i)];
            s.line.forEachWritePosition (m, [&] (int j, float w) { position[j] = w - s.loopLength; });
            s.line.readRun (position, filtered[i], m);
        }
        // Sample by sample across the strings, so the six damping filters' recursions overlap (on
        // local copies, kept in registers).
        std::array<OnePole, numStrings> damping;
        for (size_t i = 0; i < numStrings; ++i)
            damping[i] = strings[i].damping;
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < numStrings; ++i)
            {
                const auto& s = strings[static_cast<size_t> (i)];
                filtered[i][j] = damping[static_cast<size_t> (i)].process (filtered[i][j]);
                loopIn[i][j] = excitation[j] + s.feedback * filtered[i][j];
            }
        for (size_t i = 0; i < numStrings; ++i)
            strings[i].damping = damping[i];
        for (int i = 0; i < numStrings; ++i)
            strings[static_cast<size_t> (i)].line.template writeSaturatedRun<Math> (loopIn[i], m, saturator);
        for (int j = 0; j < m; ++j)
        {
            float sumL = 0.0f;
            float sumR = 0.0f;
            for (int i = 0; i < numStrings; ++i)
            {
                sumL += filtered[i][j] * strings[static_cast<size_t> (i)].gainL;
                sumR += filtered[i][j] * strings[static_cast<size_t> (i)].gainR;
            }
            out.left[first + j] = sanitize (outputGain * sumL);
            out.right[first + j] = sanitize (outputGain * sumR);
        }
    }

    /** One plucked-string loop: a delay line with a one-pole low-pass and a soft saturator. */
    struct String
    {
        DelayLine line;
        float loopLength = 100.0f;
        float feedback = 0.99f;
        float gainL = 0.7f;
        float gainR = 0.7f;
        /** The damping low-pass inside the loop. */
        OnePole damping;
    };

    void updateRunLength() noexcept;

    double sampleRate = 44100.0;
    std::array<String, numStrings> strings;
    /** Samples per run: every string reads at least its loop length back, so a run shorter than
        the shortest loop by one reads nothing it writes itself. Set with the tuning. */
    int runLength = 1;
    float residueGainValue = 1.0f;
    float excitation[maxRun] {};
    float position[maxRun] {};
    float filtered[numStrings][maxRun] {};
    float loopIn[numStrings][maxRun] {};
};
} // namespace sv
