#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"

#include <algorithm>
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
    static constexpr std::array<double, 6> divisionBeats { 0.5, 0.75, 1.0 / 3.0, 1.0, 1.5, 2.0 };
    /** The shortest delay, samples (the heads need a segment of some length). */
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

    /** The longest run of samples whose feedback saturators run as lanes (see process). */
    static constexpr int maxRun = 64;

    /** amount is the smoothed delay send level. */
    template <class Math = ExactMath> Stereo process (float inL, float inR, float amount) noexcept
    {
        float l = inL;
        float r = inR;
        process<Math> (&l, &r, &amount, 1);
        return { l, r };
    }

    /** numSamples in place, with the smoothed send level per sample. Within a run every sample
        is read and filtered first, then the grit saturators run as lanes, then the writes: the
        same arithmetic as one sample at a time. The forward read is at least 256 samples back;
        a reverse head reads twice its counter back, so a run ends before a head starts a new
        segment (from then on it reads what was just written). */
    template <class Math = ExactMath>
    void process (float* left, float* right, const float* amount, int numSamples) noexcept
    {
        const float d = delaySamples;
        if (! headsStarted)
        {
            headB.counter = 0.5f * d;
            headsStarted = true;
        }

        for (int done = 0; done < numSamples;)
        {
            int m = std::min (maxRun, numSamples - done);
            for (const auto* head : { &headA, &headB })
            {
                float c = head->counter;
                for (int j = 0; j < m; ++j)
                {
                    c += 1.0f;
                    if (c >= d)
                    {
                        if (j > 0)
                            m = j;
                        break;
                    }
                }
            }

            int index = lineL.writeIndex;
            for (int j = 0; j < m; ++j)
            {
                const float w = static_cast<float> (index);
                forward[j] = w - d;
                for (int h = 0; h < 2; ++h)
                {
                    auto& head = h == 0 ? headA : headB;
                    head.counter += 1.0f;
                    if (head.counter >= d)
                    {
                        head.counter -= d;
                        head.anchor = w;
                    }
                    reverse[h][j] = head.anchor - head.counter;
                    window[h][j] = triangularWindow (head.counter, d);
                }
                if (++index == lineL.length)
                    index = 0;
            }

            // The taps of both channels: forward, head A, head B.
            for (int c = 0; c < 2; ++c)
            {
                const auto& line = c == 0 ? lineL : lineR;
                line.readRun (forward, tap[c][0], m);
                line.readRun (reverse[0], tap[c][1], m);
                line.readRun (reverse[1], tap[c][2], m);
            }

            for (int j = 0; j < m; ++j)
            {
                const float fwdL = tap[0][0][j];
                const float fwdR = tap[1][0][j];
                const float revL = tap[0][1][j] * window[0][j] + tap[0][2][j] * window[1][j];
                const float revR = tap[1][1][j] * window[0][j] + tap[1][2][j] * window[1][j];
                wetL[j] = fwdL + (revL - fwdL) * reverseAmount;
                wetR[j] = fwdR + (revR - fwdR) * reverseAmount;
                gritL[j] = gritDrive * toneL.process (wetL[j]);
                gritR[j] = gritDrive * toneR.process (wetR[j]);
            }

            Math::tanh (gritL, m);
            Math::tanh (gritR, m);

            float* inL = left + done;
            float* inR = right + done;
            for (int j = 0; j < m; ++j)
            {
                gritL[j] = inL[j] + feedback * (gritL[j] / gritDrive);
                gritR[j] = inR[j] + feedback * (gritR[j] / gritDrive);
                inL[j] = inL[j] + amount[done + j] * wetL[j];
                inR[j] = inR[j] + amount[done + j] * wetR[j];
            }
            lineL.writeRun (gritL, 1.0f, m);
            lineR.writeRun (gritR, 1.0f, m);
            done += m;
        }
    }

private:
    float wetL[maxRun] {}, wetR[maxRun] {}, gritL[maxRun] {}, gritR[maxRun] {};
    float forward[maxRun] {}, reverse[2][maxRun] {}, window[2][maxRun] {};
    float tap[2][3][maxRun] {};
};
} // namespace sv
