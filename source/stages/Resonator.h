#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"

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
    static constexpr std::array<int, numStrings> intervals{0, 7, 12, 16, 19, 24};
    static constexpr std::array<float, numStrings> detune{-1.0f, 0.6f, -0.4f, 0.8f, -0.7f, 0.5f};
    static constexpr float leftGain = 0.972370f;  // cos (0.15 pi/2)
    static constexpr float rightGain = 0.233445f; // sin (0.15 pi/2)

    std::array<ResonatorString, numStrings> strings;
    double sampleRate = 44100.0;

    /** Line length per string in samples: 1/30 s plus 4, so no string tunes below 30 Hz. */
    int lineLength() const noexcept { return strings[0].line.length; }

    void prepare (double newSampleRate);
    /** resRoot as a choice index (0 = "C", note 40), resDecay in [0, 1], resDamp in Hz
        ([400, 16000]), resSpread in [0, 1]. Retuning never clears the strings. */
    void update (float resRoot, float resDecay, float resDamp, float resSpread);

    template <class Math = ExactMath> Stereo process (float sL, float sR) noexcept
    {
        const float excitation = 0.25f * (sL + sR);

        // All six loops read and filter first, so their saturators run as one set of lanes.
        std::array<float, numStrings> drive;
        for (size_t i = 0; i < numStrings; ++i)
        {
            auto& s = strings[i];
            const float filtered = s.damping.process (s.line.read (s.loopLength));
            drive[i] = 0.7f * (excitation + s.feedback * filtered);
        }
        const auto saturated = Math::tanh (drive);

        float sumL = 0.0f;
        float sumR = 0.0f;
        for (size_t i = 0; i < numStrings; ++i)
        {
            auto& s = strings[i];
            s.line.write (sanitize (1.4286f * saturated[i]));
            s.line.advance();
            sumL += s.damping.state * s.gainL;
            sumR += s.damping.state * s.gainR;
        }

        return {sanitize (0.5f * sumL), sanitize (0.5f * sumR)};
    }
};
} // namespace sv
