#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"

#include <array>

namespace sv
{
/** Stereo delay with four seconds of memory: a forward read blended with two overlapping,
    triangle-windowed reverse heads; tone low-pass and grit soft clip in the feedback path only.
    The wet signal is added to the input as a send. */
struct DelayStage
{
    /** A reverse head: position within its segment and the write index its segment began at. */
    struct ReverseHead
    {
        float counter = 0.0f;
        float anchor = 0.0f;
    };

    /** Beats per `delayDiv` choice: 1/8, 1/8., 1/8T, 1/4, 1/4., 1/2. */
    static constexpr std::array<double, 6> divisionBeats{0.5, 0.75, 1.0 / 3.0, 1.0, 1.5, 2.0};
    static constexpr float minDelaySamples = 256.0f;

    CircularLine lineL;
    CircularLine lineR;
    double sampleRate = 44100.0;
    float delaySamples = 12000.0f;
    float feedback = 0.4f;
    float reverseAmount = 0.0f;
    float gritDrive = 1.0f;
    OnePole toneL;
    OnePole toneR;
    ReverseHead headA;
    ReverseHead headB;
    bool headsStarted = false;

    void prepare (double newSampleRate);

    /** Delay time in milliseconds: from the tempo when synced, else `delayTime` as given. */
    double timeMilliseconds (double samplesPerBeat, bool synced, float delayDiv, float delayTime) const noexcept;

    /** Once per block. samplesPerBeat from the host tempo; delayDiv is used only when delaySync is
        above 0.5 and delayTime only otherwise. delayFb in [0, 1.05], delayReverse and delayGrit in
        [0, 1], delayTone in Hz. */
    void update (double samplesPerBeat, float delaySync, float delayDiv, float delayTime, float delayFb,
                 float delayReverse, float delayGrit, float delayTone);

    /** amount is the smoothed delay send level. */
    template <class Math = ExactMath> Stereo process (float inL, float inR, float amount) noexcept
    {
        const float d = delaySamples;
        const float w = lineL.writePosition();

        if (!headsStarted)
        {
            headB.counter = 0.5f * d;
            headsStarted = true;
        }

        const float fwdL = lineL.read (d);
        const float fwdR = lineR.read (d);

        float revL = 0.0f;
        float revR = 0.0f;
        for (auto* head : {&headA, &headB})
        {
            head->counter += 1.0f;
            if (head->counter >= d)
            {
                head->counter -= d;
                head->anchor = w;
            }
            const float position = head->anchor - head->counter;
            const float window = triangularWindow (head->counter, d);
            revL += lineL.readAt (position) * window;
            revR += lineR.readAt (position) * window;
        }

        const float dL = fwdL + (revL - fwdL) * reverseAmount;
        const float dR = fwdR + (revR - fwdR) * reverseAmount;

        const float tL = toneL.process (dL);
        const float tR = toneR.process (dR);
        const auto grit = Math::tanh (std::array<float, 2>{gritDrive * tL, gritDrive * tR});
        const float gL = grit[0] / gritDrive;
        const float gR = grit[1] / gritDrive;
        lineL.write (sanitize (inL + feedback * gL));
        lineR.write (sanitize (inR + feedback * gR));
        lineL.advance();
        lineR.advance();

        return {inL + amount * dL, inR + amount * dR};
    }
};
} // namespace sv
