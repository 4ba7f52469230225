#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"

#include <algorithm>
#include <array>

namespace sv
{
/** One plucked-string loop: a delay line with a one-pole low-pass and a soft saturator. */
struct ResonatorString
{
    CircularLine line;
    float loopLength = 100.0f;
    float feedback = 0.99f;
    float gainL = 0.7f;
    float gainR = 0.7f;
    /** The damping low-pass inside the loop. */
    OnePole damping;
};

/** Six sympathetic strings tuned to a major chord over two octaves on the chosen root, all excited
    by the mono input, even strings panned left and odd strings right. Returns the wet output only;
    the block driver adds it as a send. */
struct SympatheticResonator
{
    static constexpr int numStrings = 6;
    static constexpr std::array<int, numStrings> intervals { 0, 7, 12, 16, 19, 24 };
    static constexpr std::array<float, numStrings> detune { -1.0f, 0.6f, -0.4f, 0.8f, -0.7f, 0.5f };
    static constexpr float leftGain = 0.972370f;  // cos (0.15 pi/2)
    static constexpr float rightGain = 0.233445f; // sin (0.15 pi/2)
    /** The mono excitation is this much of the stereo sum. */
    static constexpr float excitationGain = 0.25f;
    /** Into each loop's saturator and back out (1 / 0.7), so small signals loop at unity. */
    static constexpr float saturatorDrive = 0.7f;
    static constexpr float saturatorRestore = 1.4286f;
    /** The six strings' sum is halved. */
    static constexpr float outputGain = 0.5f;

    std::array<ResonatorString, numStrings> strings;
    double sampleRate = 44100.0;

    /** Line length per string in samples: 1/30 s plus 4, so no string tunes below 30 Hz. */
    int lineLength() const noexcept { return strings[0].line.length; }

    void prepare (double newSampleRate);
    /** resRoot as a choice index (0 = "C", note 40), resDecay in [0, 1], resDamp in Hz
        ([400, 16000]), resSpread in [0, 1]. Retuning never clears the strings. */
    void update (float resRoot, float resDecay, float resDamp, float resSpread);

    /** The longest run of samples processed loop by loop (see process). */
    static constexpr int maxRun = 64;
    /** Samples per run: every string reads at least loopLength samples back, so a run shorter than
        the shortest loop by one reads nothing it writes itself. Set with the tuning. */
    int runLength = 1;

    template <class Math = ExactMath> Stereo process (float sL, float sR) noexcept
    {
        Stereo out;
        process<Math> (&sL, &sR, &out.l, &out.r, 1);
        return out;
    }

    /** The strings' output (wet only) for numSamples of input. Within a run the six loops read
        and filter every sample first, then all their saturators run as lanes, then they write:
        the same arithmetic as one sample at a time, since no read in a run sees that run's
        writes. */
    template <class Math = ExactMath>
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            const int m = std::min (runLength, numSamples - done);
            for (int j = 0; j < m; ++j)
                excitation[j] = excitationGain * (inL[done + j] + inR[done + j]);

            for (int i = 0; i < numStrings; ++i)
            {
                const auto& line = strings[static_cast<size_t> (i)].line;
                int w = line.writeIndex;
                for (int j = 0; j < m; ++j)
                {
                    position[j] = static_cast<float> (w) - strings[static_cast<size_t> (i)].loopLength;
                    if (++w == line.length)
                        w = 0;
                }
                line.readRun (position, filtered_[i], m);
            }
            // Sample by sample across the strings, so the six damping filters' recursions overlap.
            for (int j = 0; j < m; ++j)
            {
                for (int i = 0; i < numStrings; ++i)
                {
                    auto& s = strings[static_cast<size_t> (i)];
                    const float filtered = s.damping.process (filtered_[i][j]);
                    filtered_[i][j] = filtered;
                    drive[i * maxRun + j] = saturatorDrive * (excitation[j] + s.feedback * filtered);
                }
            }
            for (int i = 0; i < numStrings; ++i)
                Math::tanh (drive + i * maxRun, m);
            for (int i = 0; i < numStrings; ++i)
                strings[static_cast<size_t> (i)].line.writeRun (drive + i * maxRun, saturatorRestore, m);
            for (int j = 0; j < m; ++j)
            {
                float sumL = 0.0f;
                float sumR = 0.0f;
                for (int i = 0; i < numStrings; ++i)
                {
                    sumL += filtered_[i][j] * strings[static_cast<size_t> (i)].gainL;
                    sumR += filtered_[i][j] * strings[static_cast<size_t> (i)].gainR;
                }
                outL[done + j] = sanitize (outputGain * sumL);
                outR[done + j] = sanitize (outputGain * sumR);
            }
            done += m;
        }
    }

private:
    void updateRunLength() noexcept;

    float excitation[maxRun] {};
    float position[maxRun] {};
    float filtered_[numStrings][maxRun] {};
    float drive[numStrings * maxRun] {};
};
} // namespace sv
